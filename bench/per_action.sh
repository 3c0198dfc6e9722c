#!/usr/bin/env bash
# bench/per_action.sh [BUILD_DIR]
#
# What one tarnwick run costs, in instructions (valgrind --tool=callgrind), on
# the standard actions, next to the committed baseline (per_action_baseline.txt
# beside this script) and next to `protoc --decode` of the same action file
# with the schema's fields and no options. Instruction counts do not depend on
# the machine's load, so a change to the per-action path can be checked at
# any time: rerun this after it, and commit the new baseline (UPDATE=1) in the
# same commit, saying why it moved.
#
# Builds a Release tarnwick (static, the default) in BUILD_DIR (default:
# build-bench in the source tree) and installs it into a temporary tree.
#
# Environment: JOBS (build parallelism, default 2), SKIP_BUILD=1 to use
# BUILD_DIR as it is, UPDATE=1 to write the measured figures into the
# baseline file (its comment lines are kept), KEEP=DIR to keep the callgrind
# files in DIR.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$bench/.." && pwd)
build=${1:-$top/build-bench}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${JOBS:-2}
baseline=$bench/per_action_baseline.txt
goal=0.25

for tool in valgrind protoc cmake python3; do
    if ! command -v "$tool" > /dev/null; then
        echo "per_action.sh: $tool is missing (Debian packages valgrind, protobuf-compiler, cmake, python3)" >&2
        exit 1
    fi
done

if [ "${SKIP_BUILD:-0}" != 1 ]; then
    launcher=()
    command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    [ -t 1 ] && echo "== building tarnwick (Release) in $build"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF \
        "${launcher[@]}" > "$build/per-action-configure.log"
    # Everything the install tree holds, and the action encoder.
    cmake --build "$build" -j"$jobs" > "$build/per-action-build.log"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-per-action.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=${KEEP:-$work/out}
mkdir -p "$out"

# Two install trees: as shipped, and one whose default settings take the
# shell-like reading (tarnwick.exactarguments false; a --kvset file cannot
# switch it off).
cmake --install "$build" --prefix "$work/exact" > /dev/null
cmake --install "$build" --prefix "$work/shell" > /dev/null
sed -i 's/^tarnwick\.exactarguments true$/tarnwick.exactarguments false/' \
    "$work/shell/resources/tarnwick_settings.kvset"
grep -q '^tarnwick\.exactarguments false$' "$work/shell/resources/tarnwick_settings.kvset"
schema=$work/exact/resources/integration/bazel/extra_actions_base.proto

# protoc's input: the same schema without any option, so that neither side
# pays for building descriptor.proto.
mkdir -p "$work/protoc"
python3 - "$schema" "$work/protoc/extra_actions_base.proto" << 'EOF'
import re, sys
text = open(sys.argv[1]).read()
text = re.sub(r"\s*\[[^\]]*\]\s*;", ";", text)           # field options
text = re.sub(r"(?m)^\s*option\s+[^;]*;\s*\n", "", text)  # option statements
open(sys.argv[2], "w").write(text)
EOF

# The actions: an ordinary compile (35 options), a large one (1,000) and an
# extreme one (10,000); for the shell-like reading, the ordinary one with one
# option that its reading cannot take (a non-ASCII file name).
"$bench/make_action.sh" 35 "$work/a35.textproto"
"$bench/make_action.sh" 1000 "$work/a1k.textproto"
"$bench/make_action.sh" 10000 "$work/a10k.textproto"
sed 's|^  compiler_option: "-c"$|  compiler_option: "-c"\n  compiler_option: "src/\\303\\274.cc"|' \
    "$work/a35.textproto" > "$work/a35u.textproto"
grep -q 303 "$work/a35u.textproto"
for n in 35 1k 10k 35u; do
    "$build/examples/encode_action" "$schema" "$work/a$n.textproto" "$work/a$n.action"
done
mkdir -p "$work/bdf"

declare -a names descriptions
declare -A commands statuses
add() {  # name, description, expected exit status, command...
    names+=("$1")
    descriptions+=("$2")
    statuses[$1]=$3
    shift 3
    commands[${names[-1]}]="$*"
}
tw() {  # install tree, action, extra options...
    local tree=$1 action=$2
    shift 2
    echo "$work/$tree/bin/tarnwick --targetInputFile $work/$action.action --projectName bench" \
        "--bdfOutputDir $work/bdf --workingDirectory /work/ws $*"
}
add tarnwick_35 "tarnwick, 35 options, default settings" 0 "$(tw exact a35)"
add tarnwick_35_rules "tarnwick, 35 options, 20 replace + 10 exclude rules" 0 \
    "$(tw exact a35 --kvset "$bench/rules.kvset")"
add tarnwick_1k "tarnwick, 1,000 options" 0 "$(tw exact a1k)"
add tarnwick_10k "tarnwick, 10,000 options" 0 "$(tw exact a10k)"
add tarnwick_35_shell "tarnwick, shell-like reading, 35 options + 1 it cannot read" 0 \
    "$(tw shell a35u)"
# An error that ends the run through one exception: the BDF directory is missing.
add tarnwick_no_bdf_dir "tarnwick, 35 options, BDF directory missing (error, one exception)" 2 \
    "$(tw exact a35 | sed "s|--bdfOutputDir $work/bdf|--bdfOutputDir $work/missing|")"
add protoc_35 "protoc --decode, 35 options" 0 \
    "protoc --decode=blaze.ExtraActionInfo -I $work/protoc extra_actions_base.proto"
add protoc_10k "protoc --decode, 10,000 options" 0 \
    "protoc --decode=blaze.ExtraActionInfo -I $work/protoc extra_actions_base.proto"
declare -A inputs=([protoc_35]=$work/a35.action [protoc_10k]=$work/a10k.action)

declare -A measured
for name in "${names[@]}"; do
    [ -t 1 ] && echo "== callgrind: $name"
    rm -f "$work/bdf/bench.bdf"
    status=0
    # A fixed environment: tarnwick reads its settings from the environment
    # too, so every further variable costs instructions.
    env -i PATH=/usr/bin:/bin valgrind --tool=callgrind \
        --callgrind-out-file="$out/callgrind_$name.out" ${commands[$name]} < "${inputs[$name]:-/dev/null}" > /dev/null 2> "$out/callgrind_$name.log" ||
        status=$?
    if [ "$status" != "${statuses[$name]}" ]; then
        echo "per_action.sh: $name ended with status $status, not ${statuses[$name]}:" >&2
        cat "$out/callgrind_$name.log" >&2
        exit 1
    fi
    if [[ $name == tarnwick_* && ${statuses[$name]} == 0 && ! -s $work/bdf/bench.bdf ]]; then
        echo "per_action.sh: $name wrote no record" >&2
        exit 1
    fi
    measured[$name]=$(sed -n 's/^summary: *//p;s/^totals: *//p' "$out/callgrind_$name.out" | head -1)
done

declare -A base
if [ -f "$baseline" ]; then
    while read -r name count; do
        [[ -z $name || $name == \#* ]] && continue
        base[$name]=$count
    done < "$baseline"
fi

linkage=dynamic
file -b "$work/exact/bin/tarnwick" | grep -q 'statically linked' && linkage=static
echo "tarnwick $(git -C "$top" describe --always --dirty 2> /dev/null || echo unknown)," \
    "$linkage, $(stat -c %s "$work/exact/bin/tarnwick") bytes; $(protoc --version);" \
    "$(valgrind --version)"
echo
echo "| Case | Instructions | Baseline | Change |"
echo "|---|---:|---:|---:|"
for i in "${!names[@]}"; do
    name=${names[$i]}
    python3 - "${descriptions[$i]}" "${measured[$name]}" "${base[$name]:-}" << 'EOF'
import sys
description, now, was = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if was:
    was = int(was)
    print("| %s | {:,} | {:,} | %+.1f %% |".format(now, was) % (description, 100.0 * (now - was) / was))
else:
    print("| %s | {:,} | - | new |".format(now) % description)
EOF
done
echo
python3 - "${measured[tarnwick_35]}" "${measured[protoc_35]}" "$goal" << 'EOF'
import sys
tool, protoc, goal = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
ratio = tool / protoc
print("tarnwick / protoc --decode, instructions, 35 options: %.3f (goal at most %.2f: %s)"
      % (ratio, goal, "met" if ratio <= goal else "NOT MET"))
EOF

if [ "${UPDATE:-0}" = 1 ]; then
    {
        if [ -f "$baseline" ]; then grep '^#' "$baseline" || true; fi
        for name in "${names[@]}"; do echo "$name ${measured[$name]}"; done
    } > "$work/baseline.new"
    mv "$work/baseline.new" "$baseline"
    echo "(baseline written: $baseline)"
fi
