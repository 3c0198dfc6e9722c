#!/usr/bin/env bash
# Installs what is missing, builds and installs tarnwick into ./_install, runs it
# with the default settings on the bundled example CppCompile action, and prints
# the BDF it wrote. It builds in build-demo/, without the tests; scripts/test.sh
# builds in a directory of its own, so neither inherits the other's settings.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

bash scripts/setup.sh
build="build-demo"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" > /dev/null
cmake --install "$build" --prefix "$top/_install" > /dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$top/_install/bin/tarnwick" --targetInputFile "$top/$build/examples/cpp_compile.action" \
    --projectName demo --bdfOutputDir "$out" --workingDirectory /work/ws
echo "== $out/demo.bdf"
cat "$out/demo.bdf"
