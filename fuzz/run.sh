#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for a while.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     (default: 600 seconds; every target)
#
# A target named more than once gets that many processes on its one corpus
# (libFuzzer reloads the corpus directory, so each picks up what the others
# find): `JOBS=2 fuzz/run.sh 1200 scan scan` keeps both cores on fuzz_scan.
#
# Each target runs until SECONDS have passed (0: no time limit) or, with RUNS
# set, it has executed that many inputs, whichever comes first. Environment:
#   RUNS        stop each target after this many executions (libFuzzer -runs)
#   JOBS        how many targets fuzz at once, one process each (default 1;
#               the machine has two cores)
#   BUILD_DIR   build directory (default build-fuzz)
#   BUILD_JOBS  parallel build jobs (default 2)
#   MAX_LEN     largest input tried (default 16384)
# New inputs found go to BUILD_DIR/corpus-<target>/ (the committed seed corpus
# in fuzz/corpus/<target>/ is read, never written); crashes are written as
# BUILD_DIR/artifacts/<target>/crash-*; each target's output goes to
# BUILD_DIR/logs/<target>.log (a second process on it: <target>-2.log, ...).
# On a terminal the latest status line of each running target is shown every
# minute. When a target ends, its final statistics are printed (executed
# units, executions per second, peak memory), and at the end a table of all
# of them. The exit status is 1 when a fuzzer failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(kvset scan decode graph_jsonproto graph_proto graph_streamed_proto bdf)
build="${BUILD_DIR:-build-fuzz}"
jobs="${JOBS:-1}"
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: JOBS must be a positive number, not '$jobs'" >&2; exit 2; }
limits=(-max_total_time="$seconds")
if [[ -n ${RUNS:-} ]]; then
    [[ $RUNS =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: RUNS must be a positive number, not '$RUNS'" >&2; exit 2; }
    limits+=(-runs="$RUNS")
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DTARNWICK_FUZZ=ON -DTARNWICK_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
# One name per process: the target, then <target>-2, <target>-3, ... for the
# same target named again.
declare -A seen=()
names=() builds=()
for target in "${targets[@]}"; do
    seen[$target]=$(( ${seen[$target]:-0} + 1 ))
    if (( seen[$target] == 1 )); then
        names+=("$target") builds+=("fuzz_$target")
    else
        names+=("$target-${seen[$target]}")
    fi
done
cmake --build "$build" -j"${BUILD_JOBS:-2}" --target "${builds[@]}"
mkdir -p "$build/logs"

# stat NAME LOG: the value of libFuzzer's final statistic NAME, or "?".
stat() { awk -v n="stat::$1:" '$1 == n { v = $2 } END { print (v == "" ? "?" : v) }' "$2"; }

# fuzz NAME: one process on NAME's target, its output to NAME's log; the
# status is the fuzzer's.
fuzz() {
    local target="${1%-[0-9]*}"
    local work="$build/corpus-$target" artifacts="$build/artifacts/$target"
    mkdir -p "$work" "$artifacts"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
        "$build/fuzz/fuzz_$target" "${limits[@]}" \
        -timeout=25 -rss_limit_mb=4096 -max_len="${MAX_LEN:-16384}" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" > "$build/logs/$1.log" 2>&1
}

declare -A pids=() results=()
status=0
# finish TARGET: waits for it and prints its final statistics.
finish() {
    local target="$1" log="$build/logs/$1.log" result=ok
    wait "${pids[$target]}" || result=failed
    unset "pids[$target]"
    results[$target]="$result $(stat number_of_executed_units "$log") $(stat average_exec_per_sec "$log") $(stat peak_rss_mb "$log")"
    read -r _ units rate rss <<< "${results[$target]}"
    echo "== fuzz_$target $result: $units executed units, $rate exec/s, peak RSS $rss MB"
    if [[ $result != ok ]]; then
        echo "fuzz_$target failed; see $log and $build/artifacts/${target%-[0-9]*}" >&2
        status=1
    fi
}

# Waits until fewer than `jobs` targets run, showing progress on a terminal.
make_room() {
    local waited=0 target
    while [[ ${#pids[@]} -ge $jobs ]]; do
        for target in "${!pids[@]}"; do
            kill -0 "${pids[$target]}" 2> /dev/null || finish "$target"
        done
        [[ ${#pids[@]} -ge $jobs ]] || break
        sleep 1
        if [[ -t 1 ]] && (( ++waited % 60 == 0 )); then
            for target in "${!pids[@]}"; do
                echo "   fuzz_$target: $(grep -E '^#[0-9]+' "$build/logs/$target.log" | tail -n 1)"
            done
        fi
    done
}

for target in "${names[@]}"; do
    make_room
    echo "== fuzz_$target: ${seconds}s${RUNS:+ or $RUNS runs} (log: $build/logs/$target.log)"
    fuzz "$target" &
    pids[$target]=$!
done
jobs=1
make_room

echo
echo "| Target | Result | Executed units | exec/s | Peak RSS MB |"
echo "|---|---|---|---|---|"
for target in "${names[@]}"; do
    read -r result units rate rss <<< "${results[$target]}"
    echo "| fuzz_$target | $result | $units | $rate | $rss |"
done
exit "$status"
