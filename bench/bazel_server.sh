# Sourced by the Bazel benchmarks once they have set `work` (their temporary
# directory, the workspace in $work/ws), `bazel` and `startup` (its startup
# options): in_workspace runs a command in the workspace, and at exit the
# Bazel server stops and $work goes, read-only output files included.
in_workspace() { (cd "$work/ws" && "$@"); }
finish() {
    in_workspace "$bazel" "${startup[@]}" shutdown > /dev/null 2>&1 || true
    chmod -R u+w "$work" 2> /dev/null || true
    rm -rf "$work"
}
trap finish EXIT
