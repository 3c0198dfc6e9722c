#!/usr/bin/env bash
# Installs what is missing, builds tarnwick and runs every test; then builds it
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests
# once more against the instrumented tool.
#   scripts/test.sh [BUILD_DIR]        (default: build; the sanitizer build
#                                       goes to BUILD_DIR-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

bash scripts/setup.sh --bazel
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure

# Sanitizer pass: every target, the tool binary that the end-to-end tests run
# included, is instrumented. The Bazel build test (label bazel) is left out: it
# takes minutes and only runs the tool the end-to-end tests already cover.
sanitized="${build}-asan"
cmake -S . -B "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=ON
cmake --build "$sanitized" -j"$(nproc)"
ctest --test-dir "$sanitized" --output-on-failure -LE bazel
