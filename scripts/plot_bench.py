#!/usr/bin/env python3
"""Plots the benchmark's JSON output (pipelineBench --benchmark_out=FILE): the chain's rows in ms per
frame against frame size, with the real program's pass in a panel of its own; and what a live camera
costs at each size: the cores the program uses on all cores and on 2, beside the GStreamer pipeline
for the same four views. Each point is the median of the row's repetitions (Google Benchmark's own
aggregate), its bar the standard deviation; a row run once is drawn as it ran.

Usage: plot_bench.py bench.json chain.png camera.png
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

SIZES = ("640x480", "1280x720", "1920x1080", "3840x2160")

# The in-process rows, in the order drawn, with their labels.
CHAIN_ROWS = (
    ("chain", "OpenCL chain (PoCL), buffers over the images"),
    ("chain_copies", "OpenCL chain, buffers of the device's own (copies)"),
    ("floor", "host-sequence floor (same calls, empty kernels)"),
    ("floor_copies", "host-sequence floor, buffers of the device's own"),
    ("moving", "same calls, kernels that only move their bytes"),
    ("opencv", "OpenCV plain calls"),
    ("opencv_1t", "OpenCV plain calls, 1 thread"),
    ("stripes", "OpenCV in row stripes over parallel_for_"),
    ("umat", "OpenCV transparent API (UMat, same device)"),
    ("memcpy_1t", "memcpy of 13 bytes per pixel, 1 thread"),
    ("memcpy_all", "memcpy of 13 bytes per pixel, all threads"),
)
PROGRAM_ROWS = (
    ("program/edgeInk/all", "real program: one pass, all cores"),
    ("program/edgeInk/2cores", "real program: one pass, 2 cores"),
    ("program/edgeInk/all+4busy", "real program: one pass, all cores, 4 busy"),
)
CAMERA_ROWS = (
    ("camera/YUYV/all", "cores_used", "program, all cores"),
    ("camera/YUYV/2cores", "cores_used", "program, 2 cores"),
    ("camera/YUYV/all+4busy", "cores_used", "program, all cores, 4 busy"),
    ("pipeline/gstreamer", "cores_used", "GStreamer pipeline, all cores"),
)
STYLES = [(colour, marker) for colour, marker in zip(
    ("#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
     "#bcbd22", "#17becf", "#000000", "#aec7e8", "#98df8a", "#ff9896"),
    ("o", "s", "^", "v", "D", "P", "X", "*", "<", ">", "h", "p", "d", "8"))]


def row_name(run_name):
    """A run's row, without the library's own parts (min_time:..., real_time, ...)."""
    parts = []
    for part in run_name.split("/"):
        if ":" in part or part in ("real_time", "manual_time"):
            break
        parts.append(part)
    return "/".join(parts)


def read_rows(path):
    """{row: (median, spread)}: the library's median and standard deviation over the repetitions,
    or the one run's figures; each a dict of the time in ms and the counters."""
    with open(path) as text:
        runs = json.load(text)["benchmarks"]
    single, median, spread = {}, {}, {}
    for run in runs:
        name = row_name(run.get("run_name", run["name"]))
        figures = dict(run)
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run.get("time_unit", "ns")]
        figures["ms"] = run["real_time"] * scale
        kind = run.get("aggregate_name")
        if run.get("run_type") != "aggregate":
            single.setdefault(name, figures)
        elif kind == "median":
            median[name] = figures
        elif kind == "stddev":
            spread[name] = figures
    return {name: (median.get(name, figures), spread.get(name, {})) for name, figures in single.items()}


def draw(axes, rows, prefix, field, label, style):
    points = [(i, rows[f"{prefix}/{size}"]) for i, size in enumerate(SIZES) if f"{prefix}/{size}" in rows]
    if not points:
        return
    xs = [i for i, _ in points]
    ys = [value(figures[0], field) for _, figures in points]
    errors = [spread(figures[0], figures[1], field) for _, figures in points]
    colour, marker = style
    axes.errorbar(xs, ys, yerr=errors, color=colour, marker=marker, capsize=3, label=label)


def value(figures, field):
    """A pass's ms comes from the passes per second."""
    return 1000.0 / figures["passes_per_s"] if field == "pass_ms" else figures[field]


def spread(median, deviation, field):
    """The standard deviation in the field's unit; a pass's ms from that of the passes per second."""
    if not deviation:
        return 0
    if field == "pass_ms":
        return 1000.0 * deviation["passes_per_s"] / median["passes_per_s"] ** 2
    return deviation[field]


def size_axis(axes):
    axes.set_xticks(range(len(SIZES)))
    axes.set_xticklabels([size.replace("x", " × ") for size in SIZES])
    axes.set_xlabel("frame size")
    axes.grid(True, which="major", alpha=0.4)


def plot_chain(rows, path):
    figure, (chain, program) = plt.subplots(1, 2, figsize=(14, 6), gridspec_kw={"width_ratios": [3, 2]})
    for (row, label), style in zip(CHAIN_ROWS, STYLES):
        draw(chain, rows, row, "ms", label, style)
    chain.set_yscale("log")
    chain.set_ylabel("ms per frame (median, log scale)")
    chain.set_title("The chain in one process")
    size_axis(chain)
    styles = STYLES[len(CHAIN_ROWS):]
    draw(program, rows, "chain", "ms", CHAIN_ROWS[0][1], STYLES[0])
    for (row, label), style in zip(PROGRAM_ROWS, styles):
        draw(program, rows, row, "pass_ms", label, style)
    program.set_ylabel("ms per pass (median)")
    program.set_ylim(bottom=0)
    program.set_title("The real program's pass beside the chain")
    size_axis(program)
    handles = [h for axes in (chain, program) for h in axes.get_legend_handles_labels()[0]]
    labels = [l for axes in (chain, program) for l in axes.get_legend_handles_labels()[1]]
    # The chain's row is in both panels: its label once.
    seen = set()
    kept = [(h, l) for h, l in zip(handles, labels) if not (l in seen or seen.add(l))]
    figure.legend(*zip(*kept), loc="lower center", ncol=3, fontsize="small", frameon=False)
    figure.tight_layout(rect=(0, 0.16, 1, 1))
    figure.savefig(path, dpi=110)


def plot_camera(rows, path):
    figure, axes = plt.subplots(figsize=(9, 6))
    for (row, field, label), style in zip(CAMERA_ROWS, STYLES):
        draw(axes, rows, row, field, label, style)
    axes.set_ylabel("cores used (CPU seconds per second, median)")
    axes.set_ylim(bottom=0)
    axes.set_title("What a live camera costs: the test camera, YUYV at 30 fps")
    size_axis(axes)
    figure.legend(loc="lower center", ncol=2, fontsize="small", frameon=False)
    figure.tight_layout(rect=(0, 0.1, 1, 1))
    figure.savefig(path, dpi=110)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    rows = read_rows(sys.argv[1])
    plot_chain(rows, sys.argv[2])
    plot_camera(rows, sys.argv[3])


if __name__ == "__main__":
    main()
