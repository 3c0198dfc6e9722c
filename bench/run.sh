#!/usr/bin/env bash
# bench/run.sh [BUILD_DIR]
#
# Per-action cost of tarnwick, side by side with protoc doing the same schema
# compile, decode and text rendering, and with a floor program that only reads
# the action file and appends it to a file under the same fcntl lock. Builds a
# Release tarnwick in BUILD_DIR (default: build-bench in the source tree),
# installs it into a temporary tree, makes the inputs, then measures:
#   - wall time: hyperfine, whole processes, median over RUNS runs per round,
#     ROUNDS rounds pooled, every other round in reverse order (defaults 30
#     and 4; at least 3 warm-up runs each);
#   - instructions: valgrind --tool=callgrind, one run each;
#   - peak memory: /usr/bin/time -v, maximum resident set size.
# Writes bench/results.md (and prints it); raw data goes to BUILD_DIR/bench-out.
#
# Environment: RUNS, ROUNDS, WARMUP, JOBS (build parallelism, default 2),
# SKIP_BUILD=1 to use BUILD_DIR as it is.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$bench/.." && pwd)
build=${1:-$top/build-bench}
mkdir -p "$build"
build=$(cd "$build" && pwd)
runs=${RUNS:-30}
rounds=${ROUNDS:-4}
warmup=${WARMUP:-3}
jobs=${JOBS:-2}
if [ "$runs" -lt 30 ]; then
    echo "run.sh: RUNS must be at least 30" >&2
    exit 2
fi
if [ "$warmup" -lt 3 ]; then
    echo "run.sh: WARMUP must be at least 3" >&2
    exit 2
fi

# --- tools ------------------------------------------------------------------
need=()
command -v hyperfine > /dev/null || need+=(hyperfine)
command -v valgrind > /dev/null || need+=(valgrind)
command -v callgrind_annotate > /dev/null || need+=(valgrind)
[ -x /usr/bin/time ] || need+=(time)
command -v protoc > /dev/null || need+=(protobuf-compiler)
command -v cc > /dev/null || need+=(gcc)
command -v python3 > /dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "run.sh: missing ${need[*]}; install them (apt-get install ${need[*]}) or run as root" >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" > /dev/null
fi

# --- build and install --------------------------------------------------------
if [ "${SKIP_BUILD:-0}" != 1 ]; then
    echo "== building tarnwick (Release) in $build"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release > "$build/bench-configure.log"
    cmake --build "$build" --target tarnwick encode_action -j"$jobs" > "$build/bench-build.log"
fi
out=$build/bench-out
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/install" > /dev/null
tool=$work/install/bin/tarnwick
schema_dir=$work/install/resources/integration/bazel
schema=$schema_dir/extra_actions_base.proto

cc -O2 -static -o "$work/floor" "$bench/floor.c"
cc -O2 -static -o "$work/stdin_exec" "$bench/stdin_exec.c"

# --- inputs -------------------------------------------------------------------
"$bench/make_action.sh" 35 "$work/a35.textproto"
"$bench/make_action.sh" 1000 "$work/a1k.textproto"
"$bench/make_action.sh" 10000 "$work/a10k.textproto"
for n in 35 1k 10k; do
    "$build/examples/encode_action" "$schema" "$work/a$n.textproto" "$work/a$n.action"
done
cp "$bench/rules.kvset" "$work/rules.kvset"
mkdir -p "$work/bdf"

# Every command appends to a file of its own; the prepare step of each timing
# run puts that file back to its starting size (empty, or 1 GiB of holes).
declare -a names cmds preps
add() {  # name, prepare command, command...
    names+=("$1")
    preps+=("$2")
    shift 2
    cmds+=("$*")
}
tw() {  # project name, action, extra options...
    local project=$1 action=$2
    shift 2
    echo "$tool --targetInputFile $work/$action.action --projectName $project" \
        "--bdfOutputDir $work/bdf --workingDirectory /work/ws $*"
}
add floor_35 "truncate -s 0 $work/bdf/floor.out" \
    "$work/floor $work/a35.action $work/bdf/floor.out"
add launcher_floor_35 "truncate -s 0 $work/bdf/floor.out" \
    "$work/stdin_exec $work/a35.action $work/floor $work/a35.action $work/bdf/floor.out"
add protoc_35 "true" \
    "$work/stdin_exec $work/a35.action protoc --decode=blaze.ExtraActionInfo -I $schema_dir extra_actions_base.proto"
add tarnwick_35 "truncate -s 0 $work/bdf/empty.bdf" "$(tw empty a35)"
add tarnwick_35_1gib "truncate -s 1G $work/bdf/giant.bdf" "$(tw giant a35)"
add tarnwick_35_rules "truncate -s 0 $work/bdf/rules.bdf" "$(tw rules a35 --kvset $work/rules.kvset)"
add floor_10k "truncate -s 0 $work/bdf/floor.out" \
    "$work/floor $work/a10k.action $work/bdf/floor.out"
add protoc_10k "true" \
    "$work/stdin_exec $work/a10k.action protoc --decode=blaze.ExtraActionInfo -I $schema_dir extra_actions_base.proto"
add tarnwick_1k "truncate -s 0 $work/bdf/thsnd.bdf" "$(tw thsnd a1k)"
add tarnwick_10k "truncate -s 0 $work/bdf/large.bdf" "$(tw large a10k)"
add tarnwick_10k_rules "truncate -s 0 $work/bdf/lrule.bdf" "$(tw lrule a10k --kvset $work/rules.kvset)"

# Every command must succeed and the tarnwick ones must write a record.
for i in "${!names[@]}"; do
    ${preps[$i]}
    ${cmds[$i]} > /dev/null
done
for f in empty rules giant thsnd large lrule; do
    [ -s "$work/bdf/$f.bdf" ] || { echo "run.sh: no record in $f.bdf" >&2; exit 1; }
done
# The same record lands at the end of the 1 GiB file as in the empty one.
cmp <(tail -c "$(stat -c %s "$work/bdf/empty.bdf")" "$work/bdf/giant.bdf") \
    <(sed 's/project_name=empty/project_name=giant/' "$work/bdf/empty.bdf")

# --- sparse 1 GiB file under the lock ---------------------------------------------
echo "== appending to a sparse 1 GiB BDF while another process holds the lock"
python3 "$bench/lock_check.py" "$work/bdf/giant.bdf" $(tw giant a35) > "$out/lock_check.txt"
cat "$out/lock_check.txt"

# Nothing reads, maps or seeks the existing content (strace, when installed).
if command -v strace > /dev/null; then
    truncate -s 1G "$work/bdf/giant.bdf"
    strace -f -y -e trace=read,pread64,readv,preadv,preadv2,lseek,mmap,sendfile,copy_file_range \
        -o "$out/strace_1gib.txt" $(tw giant a35) > /dev/null
    touched=$(grep -c 'giant\.bdf' "$out/strace_1gib.txt" || true)
    echo "bdf_reads_seeks_maps=$touched" > "$out/strace_check.txt"
    echo "== reads, seeks or maps of the 1 GiB BDF during a run: $touched"
fi

# --- wall time ------------------------------------------------------------------
uptime > "$out/load_before.txt"
# Every other round runs the commands in reverse order, so that a drift in
# the machine's load does not favour the commands that come first.
for round in $(seq 1 "$rounds"); do
    echo "== hyperfine round $round of $rounds"
    order=("${!names[@]}")
    if [ $((round % 2)) -eq 0 ]; then
        order=()
        for ((i = ${#names[@]} - 1; i >= 0; i--)); do order+=("$i"); done
    fi
    args=()
    for i in "${order[@]}"; do
        args+=(--command-name "${names[$i]}" --prepare "${preps[$i]}" "${cmds[$i]}")
    done
    hyperfine -N --style basic --warmup "$warmup" --runs "$runs" \
        --export-json "$out/hyperfine_$round.json" "${args[@]}" > "$out/hyperfine_$round.txt"
done
uptime > "$out/load_after.txt"

# --- instructions and peak memory -------------------------------------------------
echo "== callgrind and /usr/bin/time"
for i in "${!names[@]}"; do
    name=${names[$i]}
    ${preps[$i]}
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind_$name.out" \
        ${cmds[$i]} > /dev/null 2> "$out/callgrind_$name.log"
    ${preps[$i]}
    /usr/bin/time -v -o "$out/time_$name.txt" ${cmds[$i]} > /dev/null
done
# The launcher execs protoc, so /usr/bin/time and callgrind see protoc itself
# only once it has started: count protoc without the launcher for both.
for n in 35 10k; do
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind_protoc_$n.out" \
        protoc --decode=blaze.ExtraActionInfo -I "$schema_dir" extra_actions_base.proto \
        < "$work/a$n.action" > /dev/null 2> "$out/callgrind_protoc_$n.log"
    /usr/bin/time -v -o "$out/time_protoc_$n.txt" \
        protoc --decode=blaze.ExtraActionInfo -I "$schema_dir" extra_actions_base.proto \
        < "$work/a$n.action" > /dev/null
done
callgrind_annotate --inclusive=yes "$out/callgrind_tarnwick_35.out" > "$out/profile_tarnwick_35.txt"
callgrind_annotate "$out/callgrind_tarnwick_35.out" > "$out/profile_tarnwick_35_self.txt"
callgrind_annotate --inclusive=yes "$out/callgrind_tarnwick_10k.out" > "$out/profile_tarnwick_10k.txt"

# --- report -------------------------------------------------------------------------
{
    echo "tarnwick_revision=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)"
    echo "protoc=$(protoc --version)"
    echo "hyperfine=$(hyperfine --version)"
    echo "cpus=$(nproc)"
    echo "cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
    echo "binary_bytes=$(stat -c %s "$tool")"
    echo "binary_kind=$(file -b "$tool" | sed 's/,.*BuildID.*//' | cut -d, -f1-5)"
    echo "action_35_bytes=$(stat -c %s "$work/a35.action")"
    echo "action_1k_bytes=$(stat -c %s "$work/a1k.action")"
    echo "action_10k_bytes=$(stat -c %s "$work/a10k.action")"
    echo "runs=$runs"
    echo "rounds=$rounds"
    echo "warmup=$warmup"
    echo "load_before=$(sed 's/.*load average: //' "$out/load_before.txt")"
    echo "load_after=$(sed 's/.*load average: //' "$out/load_after.txt")"
} > "$out/info.txt"
python3 "$bench/summarize.py" "$out" > "$bench/results.md"
cat "$bench/results.md"
echo "(raw data in $out)"
