#!/usr/bin/env bash
# Writes the man page of one command from its own --help and --version output,
# so that the page cannot say anything else than the command does.
#
#   make_manpage.sh <help2man> <executable> <command name> <resources dir>
#                   <output .1.gz> <one-line description> [include file]
#
# The command runs from a small install tree of its own (bin/ and resources/),
# as it would when installed, under its installed name. Its help screen ends
# with status 1; help2man wants 0, so a runner in between turns any run that
# printed something into a success.
set -euo pipefail

help2man="$1"
executable="$2"
name="$3"
resources="$4"
output="$5"
description="$6"
include="${7:-}"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/bin"
cp "$executable" "$tmp/tree/bin/$name"
ln -s "$resources" "$tmp/tree/resources"

cat > "$tmp/$name" << RUNNER
#!/usr/bin/env bash
out="\$(exec -a '$name' '$tmp/tree/bin/$name' "\$@" 2>&1)" || true
[[ -n "\$out" ]] || exit 1
printf '%s\n' "\$out"
RUNNER
chmod +x "$tmp/$name"

args=(--no-info --no-discard-stderr --section=1 "--name=$description")
[[ -n "$include" && -f "$include" ]] && args+=("--include=$include")
"$help2man" "${args[@]}" "$tmp/$name" > "$tmp/page.1"
gzip -9n -c "$tmp/page.1" > "$output.tmp"
mv "$output.tmp" "$output"
