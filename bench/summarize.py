#!/usr/bin/env python3
"""summarize.py OUT_DIR: the Markdown table of a bench/run.sh run."""
import glob
import json
import os
import re
import statistics
import sys

out = sys.argv[1]

info = {}
with open(os.path.join(out, "info.txt")) as f:
    for line in f:
        key, _, value = line.rstrip("\n").partition("=")
        info[key] = value

times = {}
for path in sorted(glob.glob(os.path.join(out, "hyperfine_*.json"))):
    with open(path) as f:
        for result in json.load(f)["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
wall = {name: statistics.median(values) * 1000.0 for name, values in times.items()}
fastest = {name: min(values) * 1000.0 for name, values in times.items()}
runs = {name: len(values) for name, values in times.items()}


def quartiles(name):
    values = sorted(times[name])
    q = statistics.quantiles(values, n=4)
    return q[0] * 1000.0, q[2] * 1000.0


# The launcher's own cost, taken off the protoc runs that needed it.
launcher = max(0.0, wall["launcher_floor_35"] - wall["floor_35"])
launcher_min = max(0.0, fastest["launcher_floor_35"] - fastest["floor_35"])
for name in ("protoc_35", "protoc_10k"):
    wall[name] -= launcher
    fastest[name] -= launcher_min


def instructions(name):
    with open(os.path.join(out, f"callgrind_{name}.out")) as f:
        for line in f:
            m = re.match(r"(summary|totals):\s+(\d+)", line)
            if m:
                return int(m.group(2))
    raise SystemExit(f"no instruction total for {name}")


def peak_kib(name):
    with open(os.path.join(out, f"time_{name}.txt")) as f:
        for line in f:
            if "Maximum resident set size" in line:
                return int(line.split(":")[1])
    raise SystemExit(f"no peak memory for {name}")


rows = [
    ("floor_35", "floor (read + locked append), 35 options"),
    ("protoc_35", "protoc --decode, 35 options"),
    ("tarnwick_35", "tarnwick, 35 options, default settings"),
    ("tarnwick_35_rules", "tarnwick, 35 options, 20 replace + 10 exclude rules"),
    ("tarnwick_35_1gib", "tarnwick, 35 options, appending to a 1 GiB BDF"),
    ("floor_10k", "floor, 10,000 options"),
    ("tarnwick_1k", "tarnwick, 1,000 options, default settings"),
    ("protoc_10k", "protoc --decode, 10,000 options"),
    ("tarnwick_10k", "tarnwick, 10,000 options, default settings"),
    ("tarnwick_10k_rules", "tarnwick, 10,000 options, 20 replace + 10 exclude rules"),
]
ir = {name: instructions(name) for name, _ in rows}
rss = {name: peak_kib(name) for name, _ in rows}

print("# tarnwick per-action cost")
print()
print(f"Revision {info['tarnwick_revision']}, {info['binary_kind']}, "
      f"{int(info['binary_bytes']) / 1e6:.1f} MB; {info['protoc']}; "
      f"{info['cpus']} CPUs ({info['cpu']}); load average {info['load_before']} before, "
      f"{info['load_after']} after. Wall time: median of {info['rounds']} hyperfine rounds x "
      f"{info['runs']} runs (after {info['warmup']} warm-up runs), whole processes; "
      f"instructions: callgrind; memory: /usr/bin/time -v. Action files: "
      f"{info['action_35_bytes']}, {info['action_1k_bytes']} and {info['action_10k_bytes']} bytes.")
print()
print("| Case | Wall median (ms) | Middle half (ms) | Fastest (ms) | Instructions | Peak RSS (MiB) |")
print("|---|---:|---:|---:|---:|---:|")
for name, label in rows:
    lo, hi = quartiles(name)
    if name.startswith("protoc"):
        lo -= launcher
        hi -= launcher
    print(f"| {label} | {wall[name]:.2f} | {lo:.2f} - {hi:.2f} | {fastest[name]:.2f} | {ir[name]:,} | "
          f"{rss[name] / 1024:.1f} |")
print()
print(f"protoc reads the action from standard input, which hyperfine cannot redirect: its runs "
      f"go through a small static launcher (bench/stdin_exec.c), whose own cost "
      f"({launcher:.2f} ms, measured as launcher + floor minus floor) is taken off. "
      f"Its instructions and memory are measured without the launcher.")
print()


def verdict(value, limit):
    return "met" if value <= limit else f"**not met** ({value / limit:.2f}x the limit)"


def by_fastest(a, b):
    return fastest[a] / fastest[b]


targets = [
    ("tarnwick / protoc, wall, 35 options", wall["tarnwick_35"] / wall["protoc_35"], 0.5),
    ("tarnwick / protoc, instructions, 35 options", ir["tarnwick_35"] / ir["protoc_35"], 0.5),
    ("tarnwick with rules / protoc, wall, 35 options",
     wall["tarnwick_35_rules"] / wall["protoc_35"], 0.5),
    ("tarnwick with rules / protoc, instructions, 35 options",
     ir["tarnwick_35_rules"] / ir["protoc_35"], 0.5),
    ("tarnwick / floor, wall, 35 options", wall["tarnwick_35"] / wall["floor_35"], 2.0),
    ("tarnwick with rules / floor, wall, 35 options",
     wall["tarnwick_35_rules"] / wall["floor_35"], 2.0),
    ("10,000 / 35 options, wall", wall["tarnwick_10k"] / wall["tarnwick_35"], 20.0),
    ("10,000 / 35 options, instructions", ir["tarnwick_10k"] / ir["tarnwick_35"], 20.0),
    ("10,000 / 35 options with rules, wall",
     wall["tarnwick_10k_rules"] / wall["tarnwick_35_rules"], 20.0),
    ("10,000 / 35 options with rules, instructions",
     ir["tarnwick_10k_rules"] / ir["tarnwick_35_rules"], 20.0),
    ("1 GiB / empty BDF, wall", wall["tarnwick_35_1gib"] / wall["tarnwick_35"], 1.05),
    ("1 GiB / empty BDF, instructions", ir["tarnwick_35_1gib"] / ir["tarnwick_35"], 1.05),
]
# The same wall-time ratios over the fastest runs: less disturbed by other load.
pairs = {
    "tarnwick / protoc, wall, 35 options": ("tarnwick_35", "protoc_35"),
    "tarnwick with rules / protoc, wall, 35 options": ("tarnwick_35_rules", "protoc_35"),
    "tarnwick / floor, wall, 35 options": ("tarnwick_35", "floor_35"),
    "tarnwick with rules / floor, wall, 35 options": ("tarnwick_35_rules", "floor_35"),
    "10,000 / 35 options, wall": ("tarnwick_10k", "tarnwick_35"),
    "10,000 / 35 options with rules, wall": ("tarnwick_10k_rules", "tarnwick_35_rules"),
    "1 GiB / empty BDF, wall": ("tarnwick_35_1gib", "tarnwick_35"),
}
print("| Target | Ratio (medians) | Limit | | Ratio (fastest runs) |")
print("|---|---:|---:|---|---:|")
for label, value, limit in targets:
    extra = f"{by_fastest(*pairs[label]):.3f}" if label in pairs else "-"
    print(f"| {label} | {value:.3f} | {limit:g} | {verdict(value, limit)} | {extra} |")
print(f"| peak memory, tarnwick, 35 / 10,000 options | {rss['tarnwick_35'] / 1024:.1f} / "
      f"{rss['tarnwick_10k'] / 1024:.1f} MiB | - | reported | |")
print()
# Growth: the instructions each further option costs, between 35 and 1,000
# options and between 1,000 and 10,000. Equal figures mean linear growth.
low = (ir["tarnwick_1k"] - ir["tarnwick_35"]) / (1000 - 35)
high = (ir["tarnwick_10k"] - ir["tarnwick_1k"]) / (10000 - 1000)
print(f"Growth: each further option costs {low:,.0f} instructions between 35 and 1,000 options "
      f"and {high:,.0f} between 1,000 and 10,000 (ratio {high / low:.2f}; 1.00 is linear); "
      f"the fixed part of a run is about {ir['tarnwick_35'] - 35 * low:,.0f} instructions.")
print()
lock = os.path.join(out, "lock_check.txt")
if os.path.exists(lock):
    with open(lock) as f:
        lines = [line.rstrip() for line in f if line.strip()]
    failed = [line for line in lines if line.startswith("FAIL")]
    status = "passed" if not failed else "FAILED: " + "; ".join(failed)
    print(f"Sparse 1 GiB BDF under another process's fcntl lock (bench/lock_check.py): {status}. "
          + lines[-1].strip() + ".")
    print()
strace_check = os.path.join(out, "strace_check.txt")
if os.path.exists(strace_check):
    with open(strace_check) as f:
        count = int(f.read().strip().split("=")[1])
    print(f"System calls that read, map or seek the 1 GiB BDF during a run (strace): {count}.")
    print()
print("Reproduce: `bench/run.sh [BUILD_DIR]` (raw data in BUILD_DIR/bench-out).")
