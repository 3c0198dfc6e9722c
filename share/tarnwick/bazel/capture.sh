#!/usr/bin/env bash
# `bazel run @tarnwick//:capture -- <tarnwick-capture options> -- <Bazel options
# and target patterns>`: runs tarnwick-capture of the install tree that this
# directory belongs to in the user's workspace, from the directory where
# `bazel run` was started (relative paths and patterns mean what they mean
# there).
set -u

# Bazel runs this script through links (runfiles, the external repository);
# its real location is <install tree>/share/tarnwick/bazel.
self="$(readlink -f "${BASH_SOURCE[0]}" 2> /dev/null)" || self=""
tool="${self%/share/tarnwick/bazel/*}/bin/tarnwick-capture"
[[ -n "$self" && -x "$tool" ]] || tool=tarnwick-capture

directory="${BUILD_WORKING_DIRECTORY:-${BUILD_WORKSPACE_DIRECTORY:-}}"
if [[ -z "$directory" ]]; then
    echo "capture: run me with bazel run @tarnwick//:capture -- <options> -- <targets>" >&2
    exit 1
fi
cd "$directory" || exit 1
exec "$tool" "$@"
