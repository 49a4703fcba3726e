# Type stub of the compiled part of splinelib.
from typing import Any, Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Errors = Literal["raise", "nan"]
_Extrapolate = Literal["polynomial", "linear", "constant", "nan", "raise"]
_Number = Union[float, npt.NDArray[np.float64], None]

class LibraryError(ValueError):
    type: int
    code: int
    routine: str
    series: Any

class Spline:
    def __call__(
        self, xq: npt.ArrayLike, nu: int = 0, extrapolate: Optional[_Extrapolate] = None
    ) -> npt.NDArray[np.float64]: ...
    def standard_error(
        self, xq: npt.ArrayLike, *, sigma: Optional[float] = None, extrapolate: Optional[_Extrapolate] = None
    ) -> npt.NDArray[np.float64]: ...
    def derivative(self, nu: int = 1) -> "Spline": ...
    def antiderivative(self, nu: int = 1) -> "Spline": ...
    def integrate(self, a: float, b: float, extrapolate: Optional[_Extrapolate] = None) -> _Number: ...
    def to_scipy(self) -> Any: ...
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
    def df(self) -> _Number: ...
    @property
    def rss(self) -> _Number: ...
    @property
    def sigma(self) -> _Number: ...
    @property
    def leverage(self) -> Optional[npt.NDArray[np.float64]]: ...
    @property
    def extrapolate(self) -> Optional[_Extrapolate]: ...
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
    x: npt.ArrayLike,
    y: npt.ArrayLike,
    w: Optional[npt.ArrayLike] = None,
    *,
    lam: Optional[float] = None,
    df: Optional[float] = None,
    method: Literal["gcv", "cv"] = "gcv",
    ties: Literal["merge", "error"] = "merge",
    tol: float = 0.0,
    nan_policy: Literal["raise", "omit"] = "raise",
    extrapolate: _Extrapolate = "polynomial",
    nknots: Optional[int] = None,
    axis: int = 0,
    workers: Optional[int] = None,
    errors: _Errors = "raise",
) -> Spline: ...
def interpolating_spline(
    x: npt.ArrayLike,
    y: npt.ArrayLike,
    degree: int = 3,
    *,
    extrapolate: _Extrapolate = "polynomial",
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
    extrapolate: _Extrapolate = "polynomial",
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
