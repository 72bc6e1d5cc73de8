#!/usr/bin/python3
"""Turns a folder written by `w38-run --csv DIR` into pictures.

    tools/plot.py DIR [--out FOLDER]

One PNG per table (every CSV of at least two rows and two columns: the
columns after the first drawn against the first, e.g. ArgMaxTable, yz) and
one per MaximaMatrix (the maxima found, coloured by value when there are two
maximised parameters). The files are named like the CSV files,
<block>.<variable>.png, and written to FOLDER (default: DIR); each path is
printed.
"""
import argparse
import csv
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_csv(path):
    """The header and the rows of a runner CSV file; an empty field is a missing value."""
    with open(path, newline="") as f:
        lines = list(csv.reader(f))
    if not lines:
        return [], []
    header, rows = lines[0], []
    for line in lines[1:]:
        if line:
            rows.append([float(v) if v != "" else math.nan for v in line])
    return header, rows


def plot_table(block, var, header, rows, out):
    fig, ax = plt.subplots(figsize=(7, 4.5))
    xs = [r[0] for r in rows]
    for c in range(1, len(header)):
        ax.plot(xs, [r[c] for r in rows], marker="." if len(rows) <= 60 else None, label=header[c])
    ax.set_xlabel(header[0])
    ax.set_ylabel(", ".join(header[1:]))
    ax.set_title(f"{block}: {var}")
    if len(header) > 2:
        ax.legend()
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    plt.close(fig)


def plot_maxima(block, header, rows, out):
    fig, ax = plt.subplots(figsize=(7, 4.5))
    if len(header) >= 3:
        points = ax.scatter([r[0] for r in rows], [r[1] for r in rows], c=[r[-1] for r in rows],
                            cmap="viridis")
        fig.colorbar(points, ax=ax, label=header[-1])
        ax.set_xlabel(header[0])
        ax.set_ylabel(header[1])
    else:
        ax.scatter([r[0] for r in rows], [r[-1] for r in rows])
        ax.set_xlabel(header[0])
        ax.set_ylabel(header[-1])
    if rows:
        ax.annotate("best", (rows[0][0], rows[0][1] if len(header) >= 3 else rows[0][-1]))
    ax.set_title(f"{block}: maxima ({len(rows)})")
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    plt.close(fig)


def main(argv):
    parser = argparse.ArgumentParser(description="Pictures of a w38-run --csv folder.")
    parser.add_argument("dir", help="the folder w38-run --csv wrote")
    parser.add_argument("--out", help="where the PNG files go (default: DIR)")
    args = parser.parse_args(argv)
    out_dir = args.out or args.dir
    if not os.path.isdir(args.dir):
        print(f"{args.dir}: not a folder", file=sys.stderr)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    written = 0
    for name in sorted(os.listdir(args.dir)):
        if not name.endswith(".csv") or name.count(".") < 2:
            continue
        block, var = name[:-4].split(".", 1)
        header, rows = read_csv(os.path.join(args.dir, name))
        out = os.path.join(out_dir, f"{block}.{var}.png")
        if var == "MaximaMatrix" and len(header) >= 2:
            plot_maxima(block, header, rows, out)
        elif len(header) >= 2 and len(rows) >= 2:
            plot_table(block, var, header, rows, out)
        else:
            continue
        print(out)
        written += 1
    if not written:
        print(f"{args.dir}: no table to draw", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
