#!/usr/bin/python3
"""Prints the directory in which this interpreter looks for modules
installed under the prefix given, as its sysconfig schemes say: the
system's own for the interpreter's prefix (/usr), the local one for
/usr/local, the user's for the user base (~/.local); any other prefix gets
the plain prefix layout, which the interpreter searches only when told
(PYTHONPATH).

    install_dir.py PREFIX
"""
import os
import site
import sys
import sysconfig


def platlib(scheme):
    return sysconfig.get_path("platlib", scheme) if scheme in sysconfig.get_scheme_names() else None


def install_dir(prefix):
    prefix = os.path.realpath(prefix)
    if prefix == os.path.realpath(sys.base_prefix):
        return platlib("deb_system") or platlib("posix_prefix")
    default = platlib(sysconfig.get_default_scheme())
    if default and os.path.dirname(os.path.dirname(os.path.dirname(default))) == prefix:
        return default
    if site.getuserbase() and prefix == os.path.realpath(site.getuserbase()):
        return site.getusersitepackages()
    return sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})


if __name__ == "__main__":
    print(install_dir(sys.argv[1]))
