#!/usr/bin/env bash
# Installs the Debian packages that building and testing tarnwick need, when
# they are missing. Safe to run again: it installs nothing that is already there
# and runs `apt-get update` only when a package cannot be found.
#
#   scripts/setup.sh            build and unit/end-to-end test dependencies, and
#                               help2man for the man pages
#   scripts/setup.sh --package  also what the Debian package and its test need
#                               (dpkg-dev, lintian, man-db, file)
#   scripts/setup.sh --bazel    also Bazel and clang for the Bazel test,
#                               clang-check (clang-tools) to read its compdb output,
#                               and nginx (Debian 12's is built with WebDAV) as the
#                               remote cache of tarnwick-capture's Bazel test;
#                               and Bazel 7 in a Debian sid chroot
#                               (scripts/bazel7-setup.sh: debootstrap)
#   scripts/setup.sh --format   also clang-format for scripts/check-format.sh
set -euo pipefail

packages=(g++ cmake make git libboost-program-options-dev libboost-filesystem-dev
    libboost-regex-dev libprotobuf-dev libprotoc-dev nlohmann-json3-dev googletest libgtest-dev
    help2man)
for arg in "$@"; do
    case "$arg" in
        --bazel) packages+=(clang-tools nginx debootstrap protobuf-compiler) ;;  # Bazel itself below
        --package) packages+=(dpkg-dev lintian man-db file) ;;
        --format) packages+=(clang-format) ;;
        *) echo "setup: unknown argument: $arg" >&2; exit 1 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [[ ${#missing[@]} -gt 0 ]]; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y -q --no-install-recommends "${missing[@]}"; then
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
fi

for arg in "$@"; do
    if [[ "$arg" == --bazel ]]; then
        # Without a Bazel its tests skip (and say so; scripts/test.sh fails
        # then); everything else runs.
        if ! bash "$(dirname "$0")/bazel-setup.sh" > /dev/null; then
            echo "setup: WARNING: Bazel 4 could not be set up; its tests will be skipped" >&2
        fi
        if ! bash "$(dirname "$0")/bazel-setup.sh" --bazel7 > /dev/null; then
            echo "setup: WARNING: Bazel 7 could not be set up; its tests will be skipped" >&2
        fi
    fi
done
