#!/usr/bin/env python3
"""Plots ms per frame against pixel count for the chain, OpenCV on the CPU and the memory-copy
floor, from the summary table of the benchmark's output.

Usage: plot_bench.py bench.txt bench.png
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt


def read_summary(path):
    rows = []
    with open(path) as text:
        lines = iter(text)
        for line in lines:
            if line.startswith("== summary"):
                next(lines)  # column names
                break
        for line in lines:
            fields = line.split()
            if len(fields) < 6:
                break
            size, pixels, chain, _fps, cpu, floor = fields[:6]
            rows.append((size, int(pixels), float(chain), float(cpu), float(floor)))
    if not rows:
        sys.exit(f"no summary table in {path}")
    return rows


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows = read_summary(sys.argv[1])
    pixels = [row[1] for row in rows]
    figure, axes = plt.subplots(figsize=(8, 5))
    for column, label, style in ((2, "OpenCL chain (PoCL)", "o-"),
                                 (3, "OpenCV on the CPU", "s-"),
                                 (4, "floor: memcpy of 13 bytes per pixel", "^--")):
        axes.plot(pixels, [row[column] for row in rows], style, label=label)
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xticks(pixels)
    axes.set_xticklabels([row[0] for row in rows])
    axes.minorticks_off()
    axes.set_xlabel("frame size (pixels, log scale)")
    axes.set_ylabel("ms per frame (median, log scale)")
    axes.set_title("Filter chain: grey, Sobel, effect")
    axes.grid(True, which="major", alpha=0.4)
    axes.legend()
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=110)


if __name__ == "__main__":
    main()
