#!/usr/bin/env bash
# Checks that a command's link wrapped the functions it was told to wrap
# (-Wl,--wrap, see the top CMakeLists.txt): the executable's code calls
# __wrap_<symbol> and never <symbol> itself.
#
#   CheckWraps.sh <objdump> <executable> <symbol>...
#
# A wrap that matches nothing is no link error: if a library renames the
# wrapped function, its callers keep calling the real one and the run just
# does the work the wrap was there to spare. So the disassembly is read for
# the calls themselves. Exits 77 (a skip) without objdump.
set -euo pipefail
if [[ $# -lt 3 ]]; then
    echo "usage: CheckWraps.sh <objdump> <executable> <symbol>..." >&2
    exit 2
fi
objdump="$1"
executable="$2"
shift 2

if ! command -v "$objdump" > /dev/null; then
    echo "SKIP: $objdump is not installed (binutils); the wraps cannot be checked"
    exit 77
fi

disassembly="$(mktemp)"
trap 'rm -f "$disassembly"' EXIT
"$objdump" -d --no-show-raw-insn "$executable" > "$disassembly"

# Direct calls and jumps (tail calls) to exactly the symbol, not to an offset
# inside it: "call   4012a0 <name>".
calls_to() {
    grep -cE "^ *[0-9a-f]+:[[:space:]]+(call|jmp)[a-z]*[[:space:]]+[0-9a-f]+ <$1>\$" \
        "$disassembly" || true
}

problems=0
for symbol in "$@"; do
    wrapped="$(calls_to "__wrap_${symbol}")"
    real="$(calls_to "${symbol}")"
    echo "$symbol: $wrapped calls to the wrapper, $real to the function itself"
    if [[ $wrapped -eq 0 ]]; then
        echo "FAIL: nothing in $executable calls __wrap_$symbol: the wrap takes no effect" \
             "(was it renamed?)" >&2
        problems=1
    fi
    if [[ $real -ne 0 ]]; then
        echo "FAIL: $executable still calls $symbol itself" >&2
        problems=1
    fi
done
exit $problems
