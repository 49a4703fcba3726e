"""Builds the compiled part of splinelib with the suite's own CMake build
(the module target only, tests and benchmarks left out) and puts it in the
package; the version is the suite's, from CMakeLists.txt."""
import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def suite_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(\S+ VERSION (\S+)", f.read()).group(1)


class cmake_build_ext(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DSUITE_PYTHON=ON",
                               "-DSUITE_TESTS=OFF", "-DSUITE_BENCH=OFF", "-DPython_EXECUTABLE=" + sys.executable])
        subprocess.check_call(["cmake", "--build", build, "--target", "_splinelib", "-j", str(os.cpu_count() or 2)])
        built = glob.glob(os.path.join(build, "python", "splinelib", "_splinelib*.so"))
        if len(built) != 1:
            raise RuntimeError("the CMake build left %d compiled modules, not one" % len(built))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=suite_version(),
    packages=["splinelib"],
    package_data={"splinelib": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("splinelib._splinelib", sources=[])],
    cmdclass={"build_ext": cmake_build_ext},
)
