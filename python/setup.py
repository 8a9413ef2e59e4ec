"""Records the source tree a package is built from, so that an installed
package finds the library built there (build/lib) when none is installed."""

from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py


class BuildPy(build_py):
    def run(self) -> None:
        super().run()
        tree = Path(__file__).resolve().parent.parent
        origin = Path(self.build_lib) / "sxconvert" / "_origin.py"
        origin.write_text(f"SOURCE_TREE = {str(tree)!r}\n", encoding="utf-8")


setup(cmdclass={"build_py": BuildPy})
