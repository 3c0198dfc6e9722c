#!/usr/bin/env bash
# Checks that the C++ sources of lib/, core/ and cmd/ are laid out as
# clang-format writes them with the repository's .clang-format; changes
# nothing. Lists each place that differs and fails when there is one.
#
#   scripts/check-format.sh     (clang-format from PATH, or $CLANG_FORMAT)
#
# To lay the sources out: clang-format -i on the files this checks.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$clang_format" > /dev/null; then
    echo "check-format.sh: $clang_format not found (scripts/setup.sh --format installs it)" >&2
    exit 2
fi

mapfile -d '' files < <(find lib core cmd -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
    sort -z)
if [[ ${#files[@]} -eq 0 ]]; then
    echo "check-format.sh: no sources under lib/, core/ and cmd/" >&2
    exit 2
fi

if "$clang_format" --dry-run -Werror "${files[@]}"; then
    echo "check-format.sh: ${#files[@]} files as clang-format lays them out"
else
    echo "check-format.sh: FAIL: sources differ from clang-format's layout (see above);" \
         "clang-format -i lays them out" >&2
    exit 1
fi
