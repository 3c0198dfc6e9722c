#!/usr/bin/env bash
# bench/callgrind_example.sh BUILD_DIR [BUILD_DIR...]
#
# Instructions of one tarnwick run on the bundled example action
# (examples/cpp_compile.textproto, encoded by the build), counted by
# valgrind --tool=callgrind on the tarnwick of each BUILD_DIR, in an install
# tree of its own with the shipped settings and schema of that build's
# sources. Each build directory must already hold tarnwick and
# examples/cpp_compile.action (cmake --build BUILD_DIR --target tarnwick
# example_actions). Prints one line per build: its directory and the count.
# Comparing two builds of the same configuration (say before and after a
# change) gives the change's cost on the listener's path.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2
    exit 2
fi
command -v valgrind > /dev/null || {
    echo "callgrind_example.sh: valgrind is missing (apt-get install valgrind)" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-callgrind.XXXXXX")
trap 'rm -rf "$work"' EXIT

for build in "$@"; do
    build=$(cd "$build" && pwd)
    action=$build/examples/cpp_compile.action
    [ -f "$action" ] || {
        echo "callgrind_example.sh: $action is missing; build the example first" >&2
        exit 1
    }
    tree=$work/$(basename "$build")
    rm -rf "$tree"
    source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
    mkdir -p "$tree/bin" "$tree/resources/integration/bazel"
    cp "$build/cmd/tarnwick/tarnwick" "$tree/bin/"
    cp "$source/resources/tarnwick_settings.kvset" "$tree/resources/"
    cp "$source/resources/integration/bazel/extra_actions_base.proto" \
        "$tree/resources/integration/bazel/"
    mkdir -p "$tree/bdf"
    valgrind --tool=callgrind --callgrind-out-file="$tree/callgrind.out" \
        "$tree/bin/tarnwick" --targetInputFile "$action" --projectName demo \
        --bdfOutputDir "$tree/bdf" --workingDirectory /work/ws > /dev/null 2> "$tree/callgrind.log"
    [ -s "$tree/bdf/demo.bdf" ] || {
        echo "callgrind_example.sh: $build: no record written" >&2
        exit 1
    }
    instructions=$(sed -n 's/^summary: *//p' "$tree/callgrind.out")
    echo "$build $instructions"
done
