#!/usr/bin/python3
"""The job of an argmax4-model scheme done by numpy: the grid search of the
first block (y fastest), its maxima within EqualMaxDelta_setup of the best
and its arg-max table over gamma (the first y of the best value of each
gamma), as the block computes them without refinement. The reference the
runner is timed against (bench/runner-vs-numpy).

    argmax_numpy.py SCHEME [--csv DIR]

--csv writes DIR/<block>.ArgMaxTable.csv and DIR/<block>.MaxValueTable.csv
in the runner's format.
"""
import argparse
import json
import math
import os

import numpy as np


def point_count(start, stop, step):
    """The block's count of grid points (a range of at least a whole step)."""
    n = math.trunc((stop - start) / step) + 1
    if stop - (start + (n - 1) * step) > 0.1 * step:
        n += 1
    return n


def axis(start, stop, step):
    """i * step + start, the maximum itself last."""
    n = point_count(start, stop, step)
    points = np.arange(n, dtype=np.float64) * step + start
    points[-1] = stop
    return points


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scheme")
    parser.add_argument("--csv")
    args = parser.parse_args()
    with open(args.scheme) as f:
        block = json.load(f)["blocks"][0]
    inp = block["inputs"]
    delta = float(block.get("settings", {}).get("EqualMaxDelta_setup", 0.001))
    ys = axis(inp["y_min"], inp["y_max"], inp["y_step"])
    gs = axis(inp["gamma_min"], inp["gamma_max"], inp["gamma_step"])
    r = float(inp["r"])

    doubled = r * 2.0
    arg_y = np.empty(len(gs))
    row_best = np.empty(len(gs))
    best = -math.inf
    candidates = []  # (y, gamma, value) arrays within the band of the best so far
    cost = (ys * ys) / doubled
    rows = max(1, 1_000_000 // len(ys))  # gamma rows per chunk
    buffer = np.empty((rows, len(ys)))
    for first in range(0, len(gs), rows):
        g = gs[first:first + rows, None]
        values = buffer[:len(g)]
        # The formula in the block's order: y * gamma - (y * y) / (r * 2).
        np.multiply(ys[None, :], g, out=values)
        np.subtract(values, cost[None, :], out=values)
        at = np.argmax(values, axis=1)  # the first of equal values
        chunk_best = values[np.arange(len(at)), at]
        arg_y[first:first + len(at)] = ys[at]
        row_best[first:first + len(at)] = chunk_best
        best = max(best, float(chunk_best.max()))
        gi, yi = np.nonzero(values >= best - delta)
        candidates.append((ys[yi], gs[first + gi], values[gi, yi]))

    y = np.concatenate([c[0] for c in candidates])
    gamma = np.concatenate([c[1] for c in candidates])
    value = np.concatenate([c[2] for c in candidates])
    keep = value >= best - delta
    y, gamma, value = y[keep], gamma[keep], value[keep]
    order = np.argsort(-value, kind="stable")
    print(f"points: {len(ys) * len(gs)} ({len(ys)} x {len(gs)})")
    print(f"maxima: {len(value)}, best {value[order[0]]:.10g} "
          f"at y = {y[order[0]]:.10g}, gamma = {gamma[order[0]]:.10g}")
    print(f"ArgMaxTable: {len(gs)} rows, last: gamma {gs[-1]:.10g}, y {arg_y[-1]:.10g}")
    if args.csv:
        os.makedirs(args.csv, exist_ok=True)
        name = block["name"]
        for var, column in (("ArgMaxTable", arg_y), ("MaxValueTable", row_best)):
            with open(os.path.join(args.csv, f"{name}.{var}.csv"), "w") as f:
                for a, b in zip(gs, column):
                    f.write(f"{float(a)!r},{float(b)!r}\n")


if __name__ == "__main__":
    main()
