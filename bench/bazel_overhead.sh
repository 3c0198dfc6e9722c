#!/usr/bin/env bash
# What the listener costs a Bazel build, configuration by configuration: clean
# builds of a synthetic workspace (bench/make_workspace.py), with the
# configurations taking turns, each build from `bazel clean`, one Bazel server
# for all of them, offline with the Bazel that scripts/bazel-setup.sh prepares.
#
#   bench/bazel_overhead.sh [BUILD_DIR] [WORKSPACE] [ROUNDS] [CONFIGS]
#
#   BUILD_DIR  a build of tarnwick, installed into a temporary tree (default: build)
#   WORKSPACE  one-line[:N]     N cc_library targets with one-line sources (default N 1000)
#              std-headers[:N]  N targets whose sources include <string>, <vector>,
#                               <map>, <memory>, <algorithm> and <iostream> (default N 200)
#   ROUNDS     builds of each configuration, at least 3 (default 3); every other
#              round runs the configurations in reverse order
#   CONFIGS    comma-separated, default all of them:
#     none        no listener
#     shipped     --config=tarnwick as shipped: tarnwick started directly, the
#                 extra action run locally without a sandbox
#     true        the same with /bin/true in place of tarnwick: the cost of the
#                 extra-action machinery alone (action file, scheduling, start)
#     no-sandbox  started directly, Bazel's default strategies, the extra action
#                 marked no-sandbox with --modify_execution_info
#     sandboxed   started directly in Bazel's sandbox (the records then name the
#                 sandbox's directory: for the timing only)
#     wrapper     the wiring shipped before: sandboxed, started by a bash wrapper
#                 that finds the install tree with readlink and maps the
#                 sandbox's directory back to the execution root
#
# Every build gets the same --action_env flags, so the compile actions are the
# same in all configurations. Printed: each build's wall time (the bazel
# command) and CPU time (the Bazel server and every process it ran), the
# medians per configuration with their ratios to `none` and to `true`, each
# round's ratio to `none` (the builds of a round ran side by side) and their
# median, and the mean wall time of the extra actions and of the compile actions (Bazel's
# JSON profile, not slimmed: a slimmed profile of a large build merges the
# actions' events and names none of them). Other load on the machine moves the wall time much more
# than the CPU time.
# Then the checks: every build with tarnwick wrote one record per compile
# action; the shipped configuration's records match `bazel aquery` (arguments,
# working directory = execution root) and are the same, byte for byte, as
# those of the wiring shipped before.
#
# KEEP=1 keeps the temporary directory (profiles, BDFs, logs); INSTALL_TREE=DIR
# copies that install tree instead of installing BUILD_DIR.
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$src_dir/build}" && pwd)"
workspace_kind="${2:-one-line}"
rounds="${3:-3}"
configs_arg="${4:-none,shipped,true,no-sandbox,sandboxed,wrapper}"
IFS=, read -r -a configs <<< "$configs_arg"

case "$workspace_kind" in
    one-line) targets=1000 generator=() ;;
    one-line:*) targets="${workspace_kind#one-line:}" generator=() ;;
    std-headers) targets=200 generator=(--std-headers) ;;
    std-headers:*) targets="${workspace_kind#std-headers:}" generator=(--std-headers) ;;
    *)
        echo "bazel_overhead.sh: unknown workspace '$workspace_kind'" >&2
        exit 2
        ;;
esac
if ((rounds < 3)); then
    echo "bazel_overhead.sh: ROUNDS must be at least 3" >&2
    exit 2
fi
for config in "${configs[@]}"; do
    case "$config" in
        none | shipped | true | no-sandbox | sandboxed | wrapper) ;;
        *)
            echo "bazel_overhead.sh: unknown configuration '$config'" >&2
            exit 2
            ;;
    esac
done

tmp="$(mktemp -d /tmp/tarnwick-bazel-bench.XXXXXX)"
rc_file=/dev/null
bazel_in_tmp() {
    bazel "--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root" "--output_base=$tmp/ob" "$@"
}
cleanup() {
    [[ -d "$tmp/ob" ]] && (cd "$tmp/ws" && bazel_in_tmp shutdown > /dev/null 2>&1) || true
    if [[ "${KEEP:-0}" == 1 ]]; then
        echo "kept $tmp"
    else
        chmod -R u+w "$tmp" 2> /dev/null || true
        rm -rf "$tmp"
    fi
}
trap cleanup EXIT

rc_file="$(TARNWICK_BAZEL_CACHE="$tmp/setup" bash "$src_dir/scripts/bazel-setup.sh" --no-install)"
inst="$tmp/inst"
if [[ -n "${INSTALL_TREE:-}" ]]; then
    cp -a "$INSTALL_TREE" "$inst"
else
    cmake --install "$build_dir" --prefix "$inst" > /dev/null
fi
shipped_repository="$inst/share/tarnwick/bazel"
ws="$tmp/ws"
python3 "$src_dir/bench/make_workspace.py" "${generator[@]}" "$targets" "$ws" "$shipped_repository"

# The other listeners, each a repository that replaces @tarnwick
# (--override_repository) while the workspace imports the shipped flags.
# With /bin/true:
mkdir -p "$tmp/true"
cp "$shipped_repository/WORKSPACE" "$shipped_repository/BUILD" "$tmp/true/"
ln -s /bin/true "$tmp/true/tarnwick"
# The wiring shipped before, in a tree of its own whose bin/tarnwick leads to
# the installed one:
old="$tmp/old"
mkdir -p "$old/bin" "$old/share/tarnwick/bazel"
ln -s "$inst/bin/tarnwick" "$old/bin/tarnwick"
cp "$shipped_repository/WORKSPACE" "$old/share/tarnwick/bazel/"
cat > "$old/share/tarnwick/bazel/BUILD" << 'EOF'
package(default_visibility = ["//visibility:public"])

sh_binary(
    name = "tarnwick_wrapper",
    srcs = ["tarnwick_wrapper.sh"],
)

extra_action(
    name = "bdf_extra_action",
    cmd = "$(location :tarnwick_wrapper) $(EXTRA_ACTION_FILE) $(output $(ACTION_ID).tarnwick)",
    out_templates = ["$(ACTION_ID).tarnwick"],
    tools = [":tarnwick_wrapper"],
)

action_listener(
    name = "bdf_listener",
    extra_actions = [":bdf_extra_action"],
    mnemonics = ["CppCompile"],
)
EOF
cat > "$old/share/tarnwick/bazel/tarnwick_wrapper.sh" << 'EOF'
#!/usr/bin/env bash
set -u
find_tool() {
    local self root
    self="$(readlink -f "${BASH_SOURCE[0]}" 2> /dev/null)" || self=""
    root="${self%/*}"
    root="${root%/share/tarnwick/bazel}"
    if [[ -x "$root/bin/tarnwick" ]]; then echo "$root/bin/tarnwick"; else echo tarnwick; fi
}
tool="${TARNWICK_BIN:-$(find_tool)}"
if [[ -z "${TARNWICK_WORKING_DIR:-}" ]]; then
    execroot="$(pwd -P)"
    if [[ "$execroot" =~ ^(.*)/sandbox/[^/]+/[0-9]+/execroot/(.*)$ ]]; then
        execroot="${BASH_REMATCH[1]}/execroot/${BASH_REMATCH[2]}"
    fi
    export TARNWICK_WORKING_DIR="$execroot"
fi
"$tool" --targetInputFile "$1"
status=$?
: > "$2"
exit $status
EOF
chmod +x "$old/share/tarnwick/bazel/tarnwick_wrapper.sh"

bdf_dir="$tmp/bdf"
mkdir -p "$bdf_dir" "$tmp/results"
common=("--action_env=TARNWICK_BDF_OUTPUT_DIR=$bdf_dir" --action_env=TARNWICK_PROJECT_NAME=bench)
flags_of() { # config
    case "$1" in
        none) ;;
        shipped) echo --config=tarnwick ;;
        true) echo --config=tarnwick "--override_repository=tarnwick=$tmp/true" ;;
        no-sandbox)
            echo --config=tarnwick --strategy=bdf_extra_action=sandboxed,local \
                --modify_execution_info=bdf_extra_action=+no-sandbox
            ;;
        sandboxed) echo --config=tarnwick --strategy=bdf_extra_action=sandboxed ;;
        wrapper)
            echo --config=tarnwick --strategy=bdf_extra_action=sandboxed \
                "--override_repository=tarnwick=$old/share/tarnwick/bazel"
            ;;
    esac
}

echo "Bazel $(dpkg-query -W -f='${Version}' bazel-bootstrap), $(nproc) cores," \
    "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //');" \
    "workspace: $targets targets, ${generator[*]:-one-line sources}; $rounds rounds;" \
    "$("$inst/bin/tarnwick" --version 2>&1 | head -1)," \
    "source $(git -C "$src_dir" describe --always --dirty 2> /dev/null || echo unknown)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Repository set-up and a first analysis, not timed.
(cd "$ws" && bazel_in_tmp build "${common[@]}" //libs/l0 > "$tmp/warmup.log" 2>&1) || {
    tail -30 "$tmp/warmup.log" >&2
    exit 1
}

: > "$tmp/times.txt"
# CPU time of the build, which other load on the machine changes far less than
# the wall time: the Bazel server's own and that of the processes it ran and
# waited for (utime, stime, cutime, cstime in /proc/<pid>/stat), in ms.
server_pid="$(cd "$ws" && bazel_in_tmp info server_pid 2> /dev/null)"
ticks="$(getconf CLK_TCK)"
server_cpu_ms() {
    awk -v ticks="$ticks" '{ print int(($14 + $15 + $16 + $17) * 1000 / ticks) }' \
        "/proc/$server_pid/stat"
}
build() { # config round
    local config="$1" round="$2" start end flags
    read -r -a flags <<< "$(flags_of "$config")"
    (cd "$ws" && bazel_in_tmp clean > /dev/null 2>&1)
    rm -f "$bdf_dir/bench.bdf"
    cpu_start=$(server_cpu_ms)
    start=$(date +%s%N)
    (cd "$ws" && bazel_in_tmp build "${common[@]}" "${flags[@]}" \
        "--profile=$tmp/results/profile-$config-$round.json" --noslim_profile //... > "$tmp/build.log" 2>&1) || {
        echo "bazel_overhead.sh: the $config build failed:" >&2
        tail -30 "$tmp/build.log" >&2
        exit 1
    }
    end=$(date +%s%N)
    cpu=$(($(server_cpu_ms) - cpu_start))
    local records=0
    if [[ -f "$bdf_dir/bench.bdf" ]]; then
        records=$(grep -c '^------- ' "$bdf_dir/bench.bdf" || true)
        mv "$bdf_dir/bench.bdf" "$tmp/results/$config-$round.bdf"
    fi
    echo "$config $round $(((end - start) / 1000000)) $records $cpu" >> "$tmp/times.txt"
    echo "round $round: $config $(((end - start) / 1000000)) ms, CPU $cpu ms, $records records," \
        "load $(cut -d' ' -f1 /proc/loadavg)"
}
for ((round = 1; round <= rounds; round++)); do
    order=("${configs[@]}")
    if ((round % 2 == 0)); then
        order=()
        for ((i = ${#configs[@]} - 1; i >= 0; i--)); do order+=("${configs[$i]}"); done
    fi
    for config in "${order[@]}"; do build "$config" "$round"; done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
execroot="$(cd "$ws" && bazel_in_tmp info execution_root 2> /dev/null)"

python3 - "$tmp/times.txt" "$tmp/results" "$targets" "$execroot" << 'EOF'
import json, os, statistics, sys

times, results, targets, execroot = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
walls, records, cpus, order = {}, {}, {}, []
for line in open(times):
    config, round_, ms, count, cpu = line.split()
    if config not in walls:
        order.append(config)
    walls.setdefault(config, []).append(int(ms) / 1000)
    records.setdefault(config, []).append(int(count))
    cpus.setdefault(config, []).append(int(cpu) / 1000)


def actions(config, prefix):
    """Number per build and mean duration (ms) of the actions whose
    description starts with `prefix`, over all rounds."""
    durations = []
    for name in sorted(os.listdir(results)):
        if not (name.startswith("profile-%s-" % config) and name.endswith(".json")):
            continue
        with open(os.path.join(results, name)) as f:
            data = json.load(f)
        events = data["traceEvents"] if isinstance(data, dict) else data
        for e in events:
            if (e.get("cat") == "action processing" and
                    str(e.get("name", "")).startswith(prefix)):
                durations.append(e.get("dur", 0) / 1000)
    rounds = len(walls[config])
    return len(durations) / rounds, (statistics.mean(durations) if durations else 0)


median = {c: statistics.median(w) for c, w in walls.items()}
print()
print("| Configuration | Median wall (s) | Builds (s) | / none | / true | Median CPU (s) | CPU / none | CPU / true | Extra actions | Mean extra action (ms) | Mean compile (ms) |")
print("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|")
for c in order:
    count, mean = actions(c, "Executing extra_action")
    compile_mean = actions(c, "Compiling")[1]
    ratio_none = "%.3f" % (median[c] / median["none"]) if "none" in median else "-"
    ratio_true = "%.3f" % (median[c] / median["true"]) if "true" in median and c != "none" else "-"
    cpu = statistics.median(cpus[c])
    cpu_none = "%.3f" % (cpu / statistics.median(cpus["none"])) if "none" in cpus else "-"
    cpu_true = ("%.3f" % (cpu / statistics.median(cpus["true"]))
                if "true" in cpus and c != "none" else "-")
    print("| %s | %.1f | %s | %s | %s | %.1f | %s | %s | %d | %.1f | %.0f |"
          % (c, median[c], " ".join("%.1f" % w for w in walls[c]), ratio_none, ratio_true,
             cpu, cpu_none, cpu_true, count, mean, compile_mean))
# The machine's speed drifts from build to build; builds of one round ran
# next to each other, so their ratio drifts less than that of the medians.
if "none" in walls:
    print()
    for c in order:
        if c == "none":
            continue
        ratios = [w / n for w, n in zip(walls[c], walls["none"])]
        print("%s / none, round by round: %s; median %.3f"
              % (c, " ".join("%.3f" % r for r in ratios), statistics.median(ratios)))
for c in order:
    expected = 0 if c in ("none", "true") else targets
    wrong = [n for n in records[c] if n != expected]
    if wrong:
        print("CHECK FAILED: %s builds wrote %s records, not %d" % (c, records[c], expected))
        sys.exit(1)
print("records: %d per build of every configuration that runs tarnwick" % targets)
# Where the extra actions ran: the records name the directory tarnwick ran in
# unless the wrapper mapped it back.
for c in order:
    dirs = set()
    for name in os.listdir(results):
        if name.startswith(c + "-") and name.endswith(".bdf") and name[len(c) + 1:-4].isdigit():
            dirs.update(l[len("working_dir="):].rstrip("\n") for l in open(os.path.join(results, name))
                        if l.startswith("working_dir="))
    if dirs:
        print("%s: working_dir=%s" % (c, "the execution root" if dirs == {execroot} else
                                       "%d other directories, e.g. %s" % (len(dirs), min(dirs))))
EOF

# The shipped configuration's records against Bazel's view and against the
# wiring shipped before.
last_shipped="$tmp/results/shipped-$rounds.bdf"
if [[ -f "$last_shipped" ]]; then
    (cd "$ws" && bazel_in_tmp aquery "${common[@]}" --config=tarnwick --output=jsonproto \
        'mnemonic("CppCompile", deps(//...))' > "$tmp/aquery.json" 2> "$tmp/aquery.log")
    python3 "$src_dir/tests/bazel/check_bdf.py" records --bdf "$last_shipped" \
        --aquery "$tmp/aquery.json" --working-dir "$execroot" --project-name bench \
        --compiler gcc --no-replay --reference-target //libs/l0:l0
    if [[ -f "$tmp/results/wrapper-$rounds.bdf" ]]; then
        python3 "$src_dir/tests/bazel/check_bdf.py" same-records "$last_shipped" \
            "$tmp/results/wrapper-$rounds.bdf"
    fi
fi
