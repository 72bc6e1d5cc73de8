#!/usr/bin/python3
"""Runs tools/plot.py as its command line does and writes down where each
picture it saves has marks, for the runner's tests.

    drawn_points.py POINTS PLOT_PY ARGS...

PLOT_PY runs with ARGS (its stdout, stderr and exit code are its own); for
every picture it saves, POINTS gets one line per scattered mark, its file
name and the mark's place: "a.MaximaMatrix.png 0.5 0.5". A picture with no
marks has no line. What a PNG shows cannot be read back as places, so the
figure is looked at as it is saved.
"""
import importlib.util
import os
import sys

import matplotlib

matplotlib.use("Agg")
from matplotlib.collections import PathCollection  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402


def main(argv):
    points_path, script, args = argv[0], argv[1], argv[2:]
    lines = []
    save = Figure.savefig

    def recording_savefig(fig, fname, *a, **kw):
        name = os.path.basename(str(fname))
        for ax in fig.axes:
            for c in ax.collections:
                if isinstance(c, PathCollection):
                    lines.extend(f"{name} {x + 0.0:.12g} {y + 0.0:.12g}" for x, y in c.get_offsets())
        return save(fig, fname, *a, **kw)

    Figure.savefig = recording_savefig
    spec = importlib.util.spec_from_file_location("plot", script)
    plot = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(plot)
    try:
        return plot.main(args)
    finally:
        with open(points_path, "w") as f:
            f.writelines(line + "\n" for line in lines)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
