#!/usr/bin/env bash
# Installs what is missing, builds tarnwick and runs every test; then builds it
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests
# once more against the instrumented tool.
#   scripts/test.sh [BUILD_DIR]        (default: build; the sanitizer build
#                                       goes to BUILD_DIR-asan)
#
# The first pass must run the whole suite: the tests are configured on whatever
# an earlier configure left in the cache, every ctest call fails when it finds
# no tests, and after the first pass the script checks that tests of every
# kind ran (unit, end-to-end, Bazel, package) and that the Bazel and package
# tests ran rather than skipped, since this script installed what they need.
# TARNWICK_ALLOW_SKIPS=1 lets those two skip (say, without network access to
# install Bazel); the script still says so.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

# Checks the JUnit report of a ctest run: every label in $2 (space separated)
# had a test that ran, and none of those in $3 was skipped.
check_full_run() {
    local junit="$1" labels="$2" no_skip="$3" label name status problems=0
    local total skipped
    total="$(grep -c '<testcase ' "$junit" || true)"
    skipped="$(grep -c 'status="notrun"' "$junit" || true)"
    echo "test.sh: $total tests in the first pass, $skipped of them skipped"
    for label in $labels; do
        mapfile -t names < <(ctest --test-dir "$build" -N -L "^${label}\$" |
            sed -n 's/^ *Test *#[0-9]*: //p')
        if [[ ${#names[@]} -eq 0 ]]; then
            echo "test.sh: FAIL: no test labelled '$label' in $build" >&2
            problems=1
            continue
        fi
        for name in "${names[@]}"; do
            # The report writes the name as XML text.
            xml_name="${name//&/\&amp;}"
            xml_name="${xml_name//</\&lt;}"
            xml_name="${xml_name//>/\&gt;}"
            xml_name="${xml_name//\"/\&quot;}"
            xml_name="${xml_name//\'/\&apos;}"
            # A name the report does not hold must reach the message below,
            # not end the script through pipefail.
            status="$({ grep -F "<testcase name=\"$xml_name\" " "$junit" || true; } |
                { grep -oE ' status="[a-z]+"' || true; } | sed 's/.*status="//; s/"$//' | head -1)"
            if [[ -z "$status" ]]; then
                echo "test.sh: FAIL: $name (label $label) did not run" >&2
                problems=1
            elif [[ $status == notrun && " $no_skip " == *" $label "* ]]; then
                if [[ "${TARNWICK_ALLOW_SKIPS:-0}" == 1 ]]; then
                    echo "test.sh: WARNING: $name (label $label) skipped; allowed by TARNWICK_ALLOW_SKIPS=1" >&2
                else
                    echo "test.sh: FAIL: $name (label $label) skipped; see its output above" >&2
                    problems=1
                fi
            fi
        done
    done
    return $problems
}

bash scripts/setup.sh --package --bazel
# A compiler cache, where one is installed, spares rebuilding what an earlier
# run built; the results are the same.
launcher=()
if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Tests on explicitly: a cache from another configure of this directory may say
# otherwise.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_BUILD_TESTS=ON "${launcher[@]}"
cmake --build "$build" -j"$(nproc)"
junit="$(realpath "$build")/ctest-first-pass.xml"
# The tests keep their state in temporary directories of their own (the Bazel
# tests their own output bases, caches and ports), so they run in parallel.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" --output-junit "$junit"
check_full_run "$junit" "e2e bazel package" "bazel package"

# Sanitizer pass: every target, the tool binary that the end-to-end tests run
# included, is instrumented. The Bazel build test (label bazel) is left out: it
# takes minutes and only runs the tool the end-to-end tests already cover. So
# is the package test (label package): the package is made from the normal
# build.
sanitized="${build}-asan"
cmake -S . -B "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=ON \
    -DTARNWICK_BUILD_TESTS=ON "${launcher[@]}"
cmake --build "$sanitized" -j"$(nproc)"
ctest --test-dir "$sanitized" --output-on-failure --no-tests=error -j"$(nproc)" -LE 'bazel|package'
