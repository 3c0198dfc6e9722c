# shellcheck shell=bash
# The start that the capture and aspect tests share, sourced after setting
# `here` (this directory) and `test_name`:
#
#   source "$here/test_start.sh" "$@"     (arguments: build dir, source dir, [cmake])
#
# It sets build_dir, src_dir, cmake_cmd, skip_status and nginx (empty when
# Debian's nginx is not installed); makes $tmp; stops every Bazel server of
# the output bases in output_bases, and nginx (nginx_pid), when the script
# ends, and removes $tmp unless TARNWICK_KEEP_BAZEL_TMP=1; sources
# bazel_env.sh for the Bazel under test and its offline flags (it never
# installs anything); skips when protoc is missing where that Bazel runs;
# copies check_bdf.py to $tmp, since the replays run where that Bazel's
# compilers are; sets compilers (gcc, and clang where that Bazel has it),
# failed=0 with fail() to set it, and count_records FILE.
# shellcheck disable=SC2034,SC2154 # the variables are the sourcing script's
build_dir="$1"
src_dir="$2"
cmake_cmd="${3:-cmake}"
skip_status=77

nginx="$(command -v nginx || true)"
[[ -n "$nginx" || ! -x /usr/sbin/nginx ]] || nginx=/usr/sbin/nginx

tmp="$(mktemp -d "/tmp/tarnwick-$test_name-test.XXXXXX")"
rc_file=/dev/null
bazel_bin=bazel
output_bases=()
nginx_pid=""
stop_everything() {
    local base
    for base in "${output_bases[@]}"; do
        "$bazel_bin" "--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root" "--output_base=$base" \
            shutdown &> /dev/null || true
    done
    [[ -z "$nginx_pid" ]] || { kill "$nginx_pid" &> /dev/null; wait "$nginx_pid" &> /dev/null; } || true
    [[ "${TARNWICK_KEEP_BAZEL_TMP:-0}" != 1 ]] || { echo "kept $tmp"; return; }
    chmod -R u+w "$tmp" &> /dev/null || true
    rm -rf "$tmp"
}
trap stop_everything EXIT

# shellcheck source=tests/bazel/bazel_env.sh
source "$here/bazel_env.sh"
if [[ ! -x "$bazel_root/usr/bin/protoc" ]]; then
    echo "SKIPPED: protoc is not installed where Bazel $bazel_major runs (the example's cc_proto_library); run scripts/setup.sh --bazel"
    exit $skip_status
fi
cp "$here/check_bdf.py" "$tmp/check_bdf.py"

compilers=(gcc)
in_env sh -c 'command -v clang' > /dev/null && compilers+=(clang) || echo "clang is not installed: only gcc is checked"

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
count_records() { if [[ -f "$1" ]]; then grep -c '^-------' "$1" || true; else echo 0; fi; }
