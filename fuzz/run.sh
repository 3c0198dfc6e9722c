#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for a while.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     (default: 600 seconds; every target)
#
# One fuzzing process per target, one target after the other (the machine has
# two cores). Environment: BUILD_DIR (default build-fuzz), JOBS (parallel build
# jobs, default 2), MAX_LEN (largest input tried, default 16384).
# New inputs found go to BUILD_DIR/corpus-<target>/ (the committed seed corpus
# in fuzz/corpus/<target>/ is read, never written); crashes are written as
# BUILD_DIR/artifacts/<target>/crash-*. The exit status is that of the first
# fuzzer that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(kvset scan decode graph_jsonproto graph_proto graph_streamed_proto bdf)
build="${BUILD_DIR:-build-fuzz}"

CC=clang CXX=clang++ cmake -S . -B "$build" -DTARNWICK_FUZZ=ON -DTARNWICK_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"${JOBS:-2}" --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
    work="$build/corpus-$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$work" "$artifacts"
    echo "== fuzz_$target for ${seconds}s"
    if ! ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
        "$build/fuzz/fuzz_$target" -max_total_time="$seconds" \
        -timeout=25 -rss_limit_mb=4096 -max_len="${MAX_LEN:-16384}" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target"; then
        echo "fuzz_$target failed; see $artifacts" >&2
        [[ $status -ne 0 ]] || status=1
    fi
done
exit "$status"
