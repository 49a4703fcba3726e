# Type stub of the compiled part of splinelib.
from typing import Any, Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Errors = Literal["raise", "nan"]
_Number = Union[float, npt.NDArray[np.float64], None]

class LibraryError(ValueError):
    type: int
    code: int
    routine: str
    series: Any

class Spline:
    def __call__(self, xq: npt.ArrayLike, nu: int = 0) -> npt.NDArray[np.float64]: ...
    def __getitem__(self, key: Any) -> "Spline": ...
    def __copy__(self) -> "Spline": ...
    def __deepcopy__(self, memo: Any) -> "Spline": ...
    @staticmethod
    def from_pp(breaks: npt.ArrayLike, coefficients: npt.ArrayLike) -> "Spline": ...
    @property
    def degree(self) -> Optional[int]: ...
    @property
    def breaks(self) -> npt.NDArray[Any]: ...
    @property
    def coefficients(self) -> npt.NDArray[Any]: ...
    @property
    def rho(self) -> _Number: ...
    @property
    def score(self) -> _Number: ...
    @property
    def lam(self) -> _Number: ...
    @property
    def knots(self) -> Optional[npt.NDArray[Any]]: ...
    @property
    def bspline_coefficients(self) -> Optional[npt.NDArray[Any]]: ...
    @property
    def failed(self) -> Union[bool, npt.NDArray[np.bool_]]: ...
    @property
    def batch_shape(self) -> Tuple[int, ...]: ...

def dsplez(
    x: npt.ArrayLike,
    y: npt.ArrayLike,
    itype: int,
    ider: int,
    xvec: npt.ArrayLike,
    *,
    axis: int = 0,
    workers: Optional[int] = None,
    errors: _Errors = "raise",
) -> npt.NDArray[np.float64]: ...
def smoothing_spline(
    x: npt.ArrayLike, y: npt.ArrayLike, *, axis: int = 0, workers: Optional[int] = None, errors: _Errors = "raise"
) -> Spline: ...
def interpolating_spline(
    x: npt.ArrayLike,
    y: npt.ArrayLike,
    degree: int = 3,
    *,
    axis: int = 0,
    workers: Optional[int] = None,
    errors: _Errors = "raise",
) -> Spline: ...
def smooth_with_sigma(
    x: npt.ArrayLike,
    y: npt.ArrayLike,
    sigma: Union[float, npt.ArrayLike],
    *,
    exact_bound: bool = False,
    axis: int = 0,
    workers: Optional[int] = None,
    errors: _Errors = "raise",
) -> Spline: ...
def spectral_smooth(
    y: npt.ArrayLike,
    cut: int,
    filter: Literal["square", "parabolic"] = "square",
    rotate: bool = True,
    *,
    axis: int = 0,
    workers: Optional[int] = None,
) -> npt.NDArray[np.float64]: ...
