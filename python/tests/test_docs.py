"""The module documents itself: numpy-style docstrings whose examples run,
signatures with real parameter names, a type stub naming every public
name, finite data required."""
import ast
import doctest
import os

import numpy as np
import pytest

import splinelib
import splinelib._splinelib as compiled


def test_docstring_examples_run():
    # As numpy's own docstrings, the examples take numpy as np and the
    # package as imported.
    result = doctest.testmod(compiled, extraglobs={"np": np, "splinelib": splinelib},
                             optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0


def test_every_function_documents_parameters_returns_and_raises():
    assert splinelib.__version__
    for name in splinelib.__all__:
        obj = getattr(splinelib, name)
        if not callable(obj) or isinstance(obj, type) and issubclass(obj, Exception):
            continue
        doc = obj.__doc__ or ""
        assert "handle" not in doc.splitlines()[0], name
        for section in ("Parameters", "Returns", "Raises", "Examples") if not isinstance(obj, type) else ("Examples",):
            assert section + "\n" in doc, (name, section)


def test_the_stub_names_every_public_name():
    stub = os.path.join(os.path.dirname(compiled.__file__), "_splinelib.pyi")
    tree = ast.parse(open(stub).read())
    names = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    names |= {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    public = {name for name in dir(compiled) if not name.startswith("_")} | {"__version__"}
    assert public <= names, public - names


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf])
def test_data_that_are_not_finite_are_refused_by_name_and_index(bad):
    x = np.arange(8.0)
    y = np.sin(x)
    ybad = y.copy()
    ybad[5] = bad
    xbad = x.copy()
    xbad[3] = bad
    calls = [
        (lambda: splinelib.smoothing_spline(x, ybad), r"y\[5\]"),
        (lambda: splinelib.smoothing_spline(xbad, y), r"x\[3\]"),
        (lambda: splinelib.interpolating_spline(x, ybad), r"y\[5\]"),
        (lambda: splinelib.dsplez(xbad, y, 6, 0, x), r"x\[3\]"),
        (lambda: splinelib.smooth_with_sigma(x, ybad, 0.1), r"y\[5\]"),
        (lambda: splinelib.smooth_with_sigma(x, y, np.where(x == 2, bad, 0.1)), r"sigma\[2\]"),
        (lambda: splinelib.spectral_smooth(ybad, 2), r"y\[5\]"),
    ]
    for call, pattern in calls:
        with pytest.raises(ValueError, match=pattern):
            call()
