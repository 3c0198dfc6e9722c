#!/usr/bin/env bash
# What tarnwick adds to a Bazel build: clean builds of examples/bazel with the
# action listener running tarnwick, against the same listener running `true`
# (the cost of the extra-action machinery alone: action file, sandbox, wrapper).
#
#   bench/bazel_overhead.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
#
# BUILD_DIR holds a built tarnwick (it is installed into a temporary tree).
# The two kinds of build alternate, each with a Bazel server of its own, and
# each build starts from `bazel clean`. Printed:
#   wall      median wall-clock time of the build command
#   actions   sum of the durations of all actions (Bazel's JSON profile)
#   extra     sum and mean of the extra actions' durations
#   direct    tarnwick run directly on the same action files, per run (wall
#             and CPU time), against /bin/true
# and the ratios: wall(tarnwick)/wall(true), and the tool's own share of the
# build's action time, (extra(tarnwick) - extra(true)) / actions(tarnwick).
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$src_dir/build}" && pwd)"
runs="${2:-5}"

tmp="$(mktemp -d /tmp/tarnwick-bazel-bench.XXXXXX)"
rc_file=/dev/null
cleanup() {
    local mode
    for mode in true tarnwick; do
        [[ -d "$tmp/ob-$mode" ]] &&
            bazel "--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root" \
                "--output_base=$tmp/ob-$mode" shutdown > /dev/null 2>&1
    done
    chmod -R u+w "$tmp" 2> /dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

rc_file="$(TARNWICK_BAZEL_CACHE="$tmp/setup" bash "$src_dir/scripts/bazel-setup.sh" --no-install)"
cmake --install "$build_dir" --prefix "$tmp/inst" > /dev/null

ws="$tmp/ws"
cp -r "$src_dir/examples/bazel" "$ws"
rm -f "$ws"/bazel-*
# The example wires in /opt/tarnwick; here that is the temporary install tree.
sed -i "s|/opt/tarnwick/|$tmp/inst/|g" "$ws/WORKSPACE" "$ws/.bazelrc"
mkdir -p "$tmp/bdf"

echo "Bazel $(dpkg-query -W -f='${Version}' bazel-bootstrap), $(nproc) cores, $runs runs each"

build() { # mode run
    local mode="$1" run="$2" bin start end
    if [[ $mode == tarnwick ]]; then bin="$tmp/inst/bin/tarnwick"; else bin=/bin/true; fi
    local bazel_cmd=(bazel "--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root"
        "--output_base=$tmp/ob-$mode")
    (cd "$ws" && "${bazel_cmd[@]}" clean > /dev/null 2>&1)
    start=$(date +%s%N)
    (cd "$ws" && "${bazel_cmd[@]}" build \
        --config=tarnwick \
        "--action_env=TARNWICK_BIN=$bin" \
        "--action_env=TARNWICK_BDF_OUTPUT_DIR=$tmp/bdf" \
        --action_env=TARNWICK_PROJECT_NAME=bench \
        "--profile=$tmp/profile-$mode-$run.json" //... > "$tmp/build.log" 2>&1) || {
        cat "$tmp/build.log"
        exit 1
    }
    end=$(date +%s%N)
    echo "$mode $run $(((end - start) / 1000))" >> "$tmp/wall.txt"
}

# One warm-up build per server (repository set-up and analysis), not counted.
build true 0
build tarnwick 0
: > "$tmp/wall.txt"
for ((i = 1; i <= runs; i++)); do
    build true "$i"
    build tarnwick "$i"
done

# Direct cost: the tool alone on the action files of the last build.
execroot="$(cd "$ws" && bazel "--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root" \
    "--output_base=$tmp/ob-tarnwick" info execution_root 2> /dev/null)"
find "$execroot/bazel-out/" -path '*/extra_actions/*' -name '*.xa' > "$tmp/action-files.txt"
mkdir -p "$tmp/direct"

python3 - "$tmp" "$runs" << 'EOF'
import json, os, resource, statistics, subprocess, sys, time

tmp, runs = sys.argv[1], int(sys.argv[2])
wall = {"true": [], "tarnwick": []}
for line in open(tmp + "/wall.txt"):
    mode, _, us = line.split()
    wall[mode].append(int(us) / 1e6)


def profile(mode, run):
    with open("%s/profile-%s-%d.json" % (tmp, mode, run)) as f:
        d = json.load(f)
    events = d["traceEvents"] if isinstance(d, dict) else d
    total = extra = 0
    count = 0
    for e in events:
        if e.get("cat") != "action processing":
            continue
        total += e.get("dur", 0)
        if str(e.get("name", "")).startswith("Executing extra_action"):
            extra += e.get("dur", 0)
            count += 1
    return total / 1e6, extra / 1e6, count


stats = {}
for mode in ("true", "tarnwick"):
    p = [profile(mode, r) for r in range(1, runs + 1)]
    stats[mode] = {
        "wall": statistics.median(wall[mode]),
        "actions": statistics.median(x[0] for x in p),
        "extra": statistics.median(x[1] for x in p),
        "count": p[0][2],
    }
    s = stats[mode]
    print("%-8s wall %6.2f s (runs: %s)  actions %6.2f s  extra %5.2f s for %d, %4.0f ms each"
          % (mode, s["wall"], " ".join("%.2f" % w for w in wall[mode]), s["actions"],
             s["extra"], s["count"], 1000 * s["extra"] / max(1, s["count"])))
t, n = stats["tarnwick"], stats["true"]
print("wall ratio tarnwick/true: %.3f" % (t["wall"] / n["wall"]))
print("tool's own share of the build's action time: %.1f %% ((%.2f - %.2f) s of %.2f s)"
      % (100 * (t["extra"] - n["extra"]) / t["actions"], t["extra"], n["extra"], t["actions"]))


def direct(program, repeat=20):
    """Wall and CPU time per run of program on each action file."""
    files = open(tmp + "/action-files.txt").read().split()
    env = dict(os.environ, TARNWICK_BDF_OUTPUT_DIR=tmp + "/direct", TARNWICK_PROJECT_NAME="bench")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    for _ in range(repeat):
        for f in files:
            subprocess.run([program, "--targetInputFile", f], env=env, check=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    n = repeat * len(files)
    return 1000 * wall / n, 1000 * cpu / n


tw, tc = direct(tmp + "/inst/bin/tarnwick")
nw, nc = direct("/bin/true")
print("direct, per action file: tarnwick %.1f ms wall, %.1f ms CPU; /bin/true %.1f ms wall, "
      "%.1f ms CPU" % (tw, tc, nw, nc))
EOF
