# shellcheck shell=bash disable=SC2034,SC2154 # sourced: it sets the caller's variables
# The Bazel that a Bazel test runs, sourced by the tests after they set
# $src_dir and $tmp. TARNWICK_TEST_BAZEL chooses it:
#   4 (default)  Debian 12's bazel-bootstrap (4.2.3) on this machine, the
#                workspace wired through WORKSPACE;
#   7            Debian sid's bazel-bootstrap (7.7.1) in the chroot of
#                scripts/bazel7-setup.sh, wired through MODULE.bazel;
#   7-workspace  the same Bazel, wired through WORKSPACE (--enable_workspace).
# It sets
#   bazel_major     4 or 7
#   wiring          module or workspace
#   bazel_bin       the command that runs that Bazel (also tarnwick-capture's
#                   --bazel)
#   in_bazel_env    the prefix that runs a command where that Bazel runs (the
#                   compilers of its records, its clang-check and python3);
#                   empty for Bazel 4
#   bazel_root      the root directory of its file system ("" or the chroot)
#   rc_file         its offline flags (from scripts/bazel-setup.sh)
#   bazel_version   what `bazel --version` says
# or exits: 77 when that Bazel is not set up, 1 when its set-up failed.

bazel_choice="${TARNWICK_TEST_BAZEL:-4}"
case "$bazel_choice" in
    4)
        bazel_major=4 wiring=workspace bazel_bin=bazel bazel_root=""
        in_bazel_env=()
        setup_args=()
        ;;
    7 | 7-workspace)
        bazel_major=7 bazel_bin="$src_dir/scripts/bazel7"
        bazel_root="${TARNWICK_BAZEL7_ROOT:-/var/lib/tarnwick/sid-bazel7}"
        in_bazel_env=("$bazel_bin" --exec)
        setup_args=(--bazel7)
        wiring=module
        [[ $bazel_choice == 7 ]] || wiring=workspace
        ;;
    *)
        echo "FAIL: TARNWICK_TEST_BAZEL=$bazel_choice (expected 4, 7 or 7-workspace)"
        exit 1
        ;;
esac

# Offline flags; never installs anything from a test.
setup_status=0
rc_file="$(TARNWICK_BAZEL_CACHE="$tmp/setup" bash "$src_dir/scripts/bazel-setup.sh" \
    "${setup_args[@]}" --no-install 2> "$tmp/bazel-setup.log")" || setup_status=$?
case $setup_status in
    0) ;;
    2)
        echo "SKIPPED: Bazel $bazel_major is not set up: $(tail -1 "$tmp/bazel-setup.log");" \
            "run scripts/setup.sh --bazel as root"
        exit 77
        ;;
    *)
        echo "FAIL: scripts/bazel-setup.sh ${setup_args[*]} failed:"
        cat "$tmp/bazel-setup.log"
        exit 1
        ;;
esac
bazel_version="$(cd "$tmp" && "$bazel_bin" --version 2> /dev/null || echo "bazel (version unknown)")"

# Bazel 7 reads the WORKSPACE wiring only when asked to (and then without
# Bzlmod): the flags are in a bazelrc of their own beside the first.
if [[ $bazel_major == 7 && $wiring == workspace ]]; then
    rc_file="$(dirname "$rc_file")/workspace.bazelrc"
fi

# The files of the example that name the install tree /opt/tarnwick.
wiring_files=(WORKSPACE .bazelrc MODULE.bazel)

# Runs a command where the Bazel under test runs; from $tmp when the working
# directory (ctest's) is one the chroot does not see.
in_env() {
    case "$bazel_major:$PWD" in
        4:* | *:/tmp/* | *:/var/tmp/*) "${in_bazel_env[@]}" "$@" ;;
        *) (cd "$tmp" && "${in_bazel_env[@]}" "$@") ;;
    esac
}
