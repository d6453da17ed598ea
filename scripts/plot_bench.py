#!/usr/bin/env python3
"""Plots ms per frame against frame size for every row of the benchmark's summary table: the
chain, its host-sequence floor, the same calls with kernels that only move their bytes, OpenCV
three ways, the memory copies and the real program's pass.

Usage: plot_bench.py bench.txt bench.png
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

# Summary columns, in the order drawn, with their labels and line styles.
ROWS = (
    ("chain", "OpenCL chain (PoCL), buffers over the images", "o-"),
    ("chain_copies", "OpenCL chain, buffers of the device's own (copies)", "h-"),
    ("floor", "host-sequence floor (same calls, empty kernels)", "o--"),
    ("floor_copies", "host-sequence floor, buffers of the device's own", "h--"),
    ("moving", "same calls, kernels that only move their bytes", "o:"),
    ("opencv", "OpenCV plain calls", "s-"),
    ("opencv_1t", "OpenCV plain calls, 1 thread", "s:"),
    ("stripes", "OpenCV in row stripes over parallel_for_", "D-"),
    ("umat", "OpenCV transparent API (UMat, same device)", "v-"),
    ("memcpy_1t", "memcpy of 13 bytes per pixel, 1 thread", "^--"),
    ("memcpy_all", "memcpy of 13 bytes per pixel, all threads", "^:"),
    ("program", "real program: one pass (10 ms key poll, chain, windows)", "x-"),
)


def read_summary(path):
    """The summary table as a list of {column: text} rows."""
    with open(path) as text:
        lines = iter(text)
        for line in lines:
            if line.startswith("== summary"):
                break
        else:
            sys.exit(f"no summary table in {path}")
        columns = next(lines).split()
        rows = []
        for line in lines:
            fields = line.split()
            if len(fields) != len(columns):
                break
            rows.append(dict(zip(columns, fields)))
    if not rows:
        sys.exit(f"no summary table in {path}")
    return rows


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows = read_summary(sys.argv[1])
    pixels = [int(row["pixels"]) for row in rows]
    figure, axes = plt.subplots(figsize=(9, 6))
    for column, label, style in ROWS:
        points = [(p, float(row[column])) for p, row in zip(pixels, rows)
                  if row.get(column, "-") != "-"]
        if points:
            axes.plot(*zip(*points), style, label=label)
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xticks(pixels)
    axes.set_xticklabels([row["size"] for row in rows])
    axes.minorticks_off()
    axes.set_xlabel("frame size (pixels, log scale)")
    axes.set_ylabel("ms per frame (median, log scale)")
    axes.set_title("Filter chain: grey, Sobel, effect")
    axes.grid(True, which="major", alpha=0.4)
    axes.legend(fontsize="small", loc="upper left")
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=110)


if __name__ == "__main__":
    main()
