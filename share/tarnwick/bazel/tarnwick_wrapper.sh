#!/usr/bin/env bash
# Runs tarnwick on one Bazel action file and creates the extra action's
# declared output (Bazel requires it).
#
#   tarnwick_wrapper.sh <action file> <declared output>
#
# Environment (pass with --action_env):
#   TARNWICK_BIN             the tarnwick executable (default: bin/tarnwick of
#                            the install tree this script belongs to, else
#                            tarnwick on PATH)
#   TARNWICK_BDF_OUTPUT_DIR  where the BDF goes; under sandboxing a directory
#                            below /tmp, or one opened with
#                            --sandbox_writable_path
#   TARNWICK_WORKING_DIR     working_dir= of the records; when unset, the
#                            execution root of the build, worked out below
#   TARNWICK_PROJECT_NAME    project_name= and the BDF's file name
set -u

action_file="$1"
declared_output="$2"

# Bazel runs this script through links (runfiles, the sandbox, the external
# repository); its real location is <install tree>/share/tarnwick/bazel.
find_tool() {
    local self root
    self="$(readlink -f "${BASH_SOURCE[0]}" 2> /dev/null)" || self=""
    if [[ -n "$self" ]]; then
        root="${self%/*}"
        root="${root%/share/tarnwick/bazel}"
        if [[ "$root" != "${self%/*}" && -x "$root/bin/tarnwick" ]]; then
            echo "$root/bin/tarnwick"
            return
        fi
    fi
    echo tarnwick
}
tool="${TARNWICK_BIN:-$(find_tool)}"

# The compile commands are relative to the execution root. A sandboxed action
# runs in a private copy of it, <output base>/sandbox/<strategy>/<n>/execroot/
# <workspace>, that is deleted afterwards; the records name the real one,
# <output base>/execroot/<workspace>, which stays.
if [[ -z "${TARNWICK_WORKING_DIR:-}" ]]; then
    execroot="$(pwd -P)"
    if [[ "$execroot" =~ ^(.*)/sandbox/[^/]+/[0-9]+/execroot/(.*)$ ]]; then
        execroot="${BASH_REMATCH[1]}/execroot/${BASH_REMATCH[2]}"
    fi
    export TARNWICK_WORKING_DIR="$execroot"
fi

"$tool" --targetInputFile "$action_file"
status=$?

: > "$declared_output"
exit $status
