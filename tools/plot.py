#!/usr/bin/python3
"""Turns a folder written by `w38-run --csv DIR` into pictures.

    tools/plot.py DIR [--out FOLDER]

One PNG per table (every CSV of at least two rows and two columns: the
columns after the first drawn against the first, e.g. ArgMaxTable, yz) and
one per MaximaMatrix (the maxima found, coloured by value when there are two
maximised parameters; the best one ringed where it is drawn and named in
the legend). Each title names the table and says on a second line what it
shows ("the best y for each gamma of the grid"). Tick labels are the values
themselves, without an offset or a common exponent. A value that is no
finite number (inf, -inf, nan) or is missing leaves a gap; a picture that
leaves out rows so says how many and what they hold under its axes ("3 of 5
rows left out: they hold inf, -inf or nan"); a table with nothing left to
draw gets a picture that says so (its values all missing, or what they are)
instead of empty axes. Either note comes on stderr too, after the table's
name. A CSV file that is no table of numbers (another program's, which the
runner leaves in the folder) is named on stderr and passed over; the rest
are drawn, and the exit is 1. A FOLDER that cannot take the pictures is
named with the reason (exit 1). The files are named like the CSV files,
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
from matplotlib.ticker import FuncFormatter  # noqa: E402

# Each tick shows its own value: no "+1.499" offset beside the axis, no
# common "1e-5" factor (12 digits keep 0.1 + 0.2 a plain 0.3).
PLAIN = FuncFormatter(lambda v, _pos: f"{v + 0.0:.12g}")


def read_csv(path):
    """The header and the rows of a runner CSV file; an empty field is a missing value (None)."""
    with open(path, newline="") as f:
        lines = list(csv.reader(f))
    if not lines:
        return [], []
    header, rows = lines[0], []
    for line in lines[1:]:
        if line:
            if len(line) != len(header):
                raise ValueError(f"a row of {len(line)} fields under {len(header)} column labels")
            rows.append([float(v) if v != "" else None for v in line])
    return header, rows


def plain_axes(ax):
    ax.xaxis.set_major_formatter(PLAIN)
    ax.yaxis.set_major_formatter(PLAIN)


def finite(v):
    return v is not None and math.isfinite(v)


def has_values(rows, columns):
    """Whether some row holds a finite number in every one of the columns."""
    return any(all(finite(r[c]) for c in columns) for r in rows)


def drawable(rows, columns):
    """The rows with a finite number in every one of the columns."""
    return [r for r in rows if all(finite(r[c]) for c in columns)]


def gaps(values):
    """The values as drawn: what is missing or no finite number leaves a gap."""
    return [v if finite(v) else math.nan for v in values]


def held(cells):
    """What of the cells is no finite number: "-inf", "a missing value, inf or nan"."""
    cells = list(cells)
    kinds = [kind for kind, test in (("a missing value", lambda v: v is None), ("inf", lambda v: v == math.inf),
                                     ("-inf", lambda v: v == -math.inf),
                                     ("nan", lambda v: v is not None and math.isnan(v)))
             if any(test(v) for v in cells)]
    return kinds[0] if len(kinds) == 1 else ", ".join(kinds[:-1]) + " or " + kinds[-1]


def undrawable(missing, what, rows, values):
    """Why no row can be drawn: "every <missing> is missing (3 rows)" when the value columns hold
    nothing, else "no <what> can be drawn: each holds -inf (3 rows)"."""
    if all(r[c] is None for r in rows for c in values):
        return f"every {missing} is missing ({rows_text(rows)})"
    return f"no {what} can be drawn: each holds {held(v for r in rows for v in r if not finite(v))} " \
           f"({rows_text(rows)})"


def rows_text(rows):
    return f"{len(rows)} row" + ("" if len(rows) == 1 else "s")


def plot_nothing(title, note, out):
    """A picture that says why there is nothing to draw, instead of empty axes."""
    fig, ax = plt.subplots(figsize=(7, 4.5))
    ax.set_axis_off()
    ax.set_title(title)
    ax.text(0.5, 0.5, note, ha="center", va="center", transform=ax.transAxes, wrap=True)
    fig.savefig(out, dpi=100)
    plt.close(fig)


def shows(var, header):
    """What a table of the blocks holds, in words, from its variable and its columns' names."""
    x, ys = header[0], header[1:]
    if var == "ArgMaxTable" and len(ys) == 1:
        return f"the best {ys[0]} for each {x} of the grid"
    if var == "MaxValueTable":
        return f"the largest value of the function for each {x} of the grid"
    if var == "DirectTable":
        return f"the function's value at each {x} of the grid"
    if var == "yz" and len(ys) == 1:
        return f"the function input {ys[0]}({x}) the block was given"
    return f"{', '.join(ys)} against {x}"


def table_title(block, var, header, rows):
    """The picture's title: the table's name, and on a second line what it shows."""
    if var == "MaximaMatrix":
        found = "1 maximum found" if len(rows) == 1 else \
            f"{len(rows)} maxima found, each within EqualMaxDelta_setup of the best"
        return f"{block}: {var}\n{found}"
    return f"{block}: {var}\n{shows(var, header)}"


def left_out(rows, kept):
    """"2 of 5 rows left out: they hold inf or a missing value", or "" when every row is drawn."""
    drawn = {id(r) for r in kept}
    gone = [r for r in rows if id(r) not in drawn]
    if not gone:
        return ""
    return f"{len(gone)} of {rows_text(rows)} left out: " + ("it holds" if len(gone) == 1 else "they hold") + \
        f" {held(v for r in gone for v in r if not finite(v))}"


def note_below(fig, note):
    """The words of what a picture leaves out, under its axes."""
    if note:
        fig.text(0.5, 0.01, note, ha="center", va="bottom", fontsize=9, color="dimgrey", wrap=True)


def plot_table(block, var, header, rows, out):
    title = table_title(block, var, header, rows)
    if not any(has_values(rows, [0, c]) for c in range(1, len(header))):
        note = undrawable(f"value of {var}", f"row of {var}", rows, range(1, len(header)))
        plot_nothing(title, note, out)
        return note
    # A row with a value that is no finite number, in its first column or in
    # every other, has no point at all; one with some finite values is drawn
    # where it has them.
    kept = [r for r in rows if any(finite(r[0]) and finite(r[c]) for c in range(1, len(header)))]
    note = left_out(rows, kept)
    fig, ax = plt.subplots(figsize=(7, 4.5))
    xs = gaps(r[0] for r in rows)
    for c in range(1, len(header)):
        ax.plot(xs, gaps(r[c] for r in rows), marker="." if len(rows) <= 60 else None, label=header[c])
    ax.set_xlabel(header[0])
    ax.set_ylabel(", ".join(header[1:]))
    ax.set_title(title)
    if len(header) > 2:
        ax.legend()
    plain_axes(ax)
    ax.grid(True, alpha=0.3)
    fig.tight_layout(rect=(0, 0.05 if note else 0, 1, 1))
    note_below(fig, note)
    fig.savefig(out, dpi=100)
    plt.close(fig)
    return note


def plot_maxima(block, header, rows, out):
    title = table_title(block, "MaximaMatrix", header, rows)
    # Drawn: x, y (and the colour) from these columns of a row.
    two = len(header) >= 3
    xc, yc = (0, 1) if two else (0, len(header) - 1)
    if not has_values(rows, [xc, yc]):
        note = "no maximum to draw" if not rows else undrawable("maximum of MaximaMatrix", "maximum of MaximaMatrix", rows,
                                                                [xc, yc, len(header) - 1])
        plot_nothing(title, note, out)
        return note
    fig, ax = plt.subplots(figsize=(7, 4.5))
    placed = drawable(rows, [xc, yc])
    # A maximum whose value alone is no number is drawn (grey): only those
    # without a place are left out.
    note = left_out(rows, placed)
    if two:
        # A maximum whose value is no finite number has no colour: drawn
        # apart, the legend naming what its value is.
        coloured = drawable(placed, [len(header) - 1])
        if coloured:
            points = ax.scatter([r[xc] for r in coloured], [r[yc] for r in coloured],
                                c=[r[-1] for r in coloured], cmap="viridis")
            fig.colorbar(points, ax=ax, label=header[-1], format=PLAIN)
        grey = [r for r in placed if not finite(r[-1])]
        if grey:
            ax.scatter([r[xc] for r in grey], [r[yc] for r in grey], color="grey", marker="x",
                       label=f"{header[-1]} {held(r[-1] for r in grey)}")
    else:
        ax.scatter([r[xc] for r in placed], [r[yc] for r in placed])
    ax.set_xlabel(header[xc])
    ax.set_ylabel(header[yc])
    # The runner writes the best maximum first; ringed at its own point.
    best = rows[0]
    if finite(best[xc]) and finite(best[yc]):
        label = ", ".join(f"{header[c]} = " + ("missing" if best[c] is None else f"{best[c]:.10g}")
                          for c in range(len(header)))
        ax.scatter([best[xc]], [best[yc]], s=220, facecolors="none", edgecolors="red",
                   linewidths=1.5, zorder=3, label=f"best: {label}")
    if ax.get_legend_handles_labels()[0]:
        ax.legend(loc="best")
    ax.set_title(title)
    plain_axes(ax)
    ax.grid(True, alpha=0.3)
    fig.tight_layout(rect=(0, 0.05 if note else 0, 1, 1))
    note_below(fig, note)
    fig.savefig(out, dpi=100)
    plt.close(fig)
    return note


def main(argv):
    parser = argparse.ArgumentParser(description="Pictures of a w38-run --csv folder.")
    parser.add_argument("dir", help="the folder w38-run --csv wrote")
    parser.add_argument("--out", help="where the PNG files go (default: DIR)")
    args = parser.parse_args(argv)
    out_dir = args.out or args.dir
    if not os.path.isdir(args.dir):
        print(f"{args.dir}: not a folder", file=sys.stderr)
        return 1
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        print(f"{out_dir}: not a folder (name the pictures' folder)", file=sys.stderr)
        return 1
    try:
        os.makedirs(out_dir, exist_ok=True)
    except OSError as e:
        print(f"{out_dir}: the pictures' folder cannot be made: {e.strerror}", file=sys.stderr)
        return 1
    written = unreadable = 0
    for name in sorted(os.listdir(args.dir)):
        if not name.endswith(".csv") or name.count(".") < 2:
            continue
        block, var = name[:-4].split(".", 1)
        # A folder also holds files the runner did not write (it leaves them
        # there): one that is no table of numbers is named and passed over,
        # and the rest are drawn.
        try:
            header, rows = read_csv(os.path.join(args.dir, name))
        except (OSError, UnicodeDecodeError, ValueError, csv.Error) as e:
            print(f"{os.path.join(args.dir, name)}: left out: no table of numbers as w38-run writes ({e})",
                  file=sys.stderr)
            unreadable += 1
            continue
        out = os.path.join(out_dir, f"{block}.{var}.png")
        try:
            if var == "MaximaMatrix" and len(header) >= 2:
                note = plot_maxima(block, header, rows, out)
            elif len(header) >= 2 and len(rows) >= 2:
                note = plot_table(block, var, header, rows, out)
            else:
                continue
        except OSError as e:
            # A folder that takes no file takes none of the others either.
            plt.close("all")
            print(f"{out}: cannot be written: {e.strerror}", file=sys.stderr)
            return 1
        print(out)
        if note:
            print(f"{os.path.join(args.dir, name)}: {note}", file=sys.stderr)
        written += 1
    if not written:
        print(f"{args.dir}: no table to draw", file=sys.stderr)
        return 1
    return 1 if unreadable else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
