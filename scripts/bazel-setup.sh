#!/usr/bin/env bash
# Prepares Debian's packaged Bazel (bazel-bootstrap, 4.2.x) for offline use
# with tarnwick's example workspace and tests.
#
#   scripts/bazel-setup.sh [--no-install] [--cache DIR] [--print-flags]
#   scripts/bazel-setup.sh --bazel7 [bazel7-setup.sh options]
#
# With --bazel7 it prepares Bazel 7 instead, in a Debian sid chroot: see
# scripts/bazel7-setup.sh.
#
# What it does (every step is idempotent):
#   1. Installs bazel-bootstrap, bazel-rules-cc, bazel-rules-java, clang and
#      python3 through apt-get when they are missing (only as root; skipped with
#      --no-install or TARNWICK_BAZEL_NO_INSTALL=1).
#   2. Makes, in the cache directory (default /tmp/tarnwick-bazel, or
#      $TARNWICK_BAZEL_CACHE):
#        rules_cc/               a copy of /usr/share/bazel/rules/cc patched for
#                                Bazel 4.2 (it lacks use_cpp_toolchain())
#        remote_coverage_tools/  an empty stand-in repository that cc_test needs
#        bazelrc                 the flags that make the build work offline
#   3. Prints the path of that bazelrc (or, with --print-flags, the build
#      flags themselves, one per line).
#
# Use the result as   bazel --bazelrc=<cache>/bazelrc build //...
# Exit status: 0 ready, 2 Bazel is not available (and could not be installed),
# 1 any other failure.
set -euo pipefail

cache="${TARNWICK_BAZEL_CACHE:-/tmp/tarnwick-bazel}"
install=1
[[ "${TARNWICK_BAZEL_NO_INSTALL:-0}" == 1 ]] && install=0
print_flags=0
if [[ "${1:-}" == --bazel7 ]]; then
    shift
    exec bash "$(dirname "$0")/bazel7-setup.sh" "$@"
fi
# shellcheck source=scripts/setup-options.sh
source "$(dirname "$0")/setup-options.sh"
bazel4_option() {
    case "$1" in
        --print-flags) print_flags=1 && return 1 ;;
    esac
    return 0
}
setup_options bazel-setup 2,26 bazel4_option "$@"

rules_root=/usr/share/bazel/rules

missing_packages() {
    local pkgs=()
    [[ -x /usr/bin/bazel && -d /usr/share/bazel/embedded_tools ]] || pkgs+=(bazel-bootstrap)
    [[ -d "$rules_root/cc" ]] || pkgs+=(bazel-rules-cc)
    [[ -d "$rules_root/java" ]] || pkgs+=(bazel-rules-java)
    command -v clang > /dev/null || pkgs+=(clang)
    command -v python3 > /dev/null || pkgs+=(python3)
    echo "${pkgs[@]:-}"
}

missing="$(missing_packages)"
if [[ -n "$missing" && $install == 1 ]]; then
    if [[ $(id -u) == 0 ]] && command -v apt-get > /dev/null; then
        echo "bazel-setup: installing $missing" >&2
        export DEBIAN_FRONTEND=noninteractive
        # shellcheck disable=SC2086
        if ! apt-get install -y -q $missing > /dev/null 2>&1; then
            apt-get update -q > /dev/null 2>&1 || true
            # shellcheck disable=SC2086
            apt-get install -y -q $missing > /dev/null 2>&1 ||
                echo "bazel-setup: apt-get install $missing failed" >&2
        fi
        missing="$(missing_packages)"
    else
        echo "bazel-setup: not root or no apt-get, cannot install $missing" >&2
    fi
fi

case " $missing " in
    *" bazel-bootstrap "* | *" bazel-rules-cc "* | *" bazel-rules-java "*)
        echo "bazel-setup: Bazel is not available (missing: $missing)" >&2
        exit 2
        ;;
esac

mkdir -p "$cache"

# rules_cc from Debian targets newer Bazel versions: its two flag-supplier
# rules call use_cpp_toolchain(), which Bazel 4.2 does not have. The toolchain
# type label is what that helper returns there.
rules_cc="$cache/rules_cc"
stamp="$(stat -c %Y "$rules_root/cc/cc/defs.bzl")"
if [[ ! -f "$rules_cc/.tarnwick-stamp" || "$(cat "$rules_cc/.tarnwick-stamp")" != "$stamp" ]]; then
    rm -rf "$rules_cc.tmp"
    cp -rL "$rules_root/cc" "$rules_cc.tmp"
    chmod -R u+w "$rules_cc.tmp"
    for f in cc/private/rules_impl/cc_flags_supplier.bzl cc/private/rules_impl/compiler_flag.bzl; do
        sed -i -e 's/, "use_cpp_toolchain")/)/' \
            -e 's/use_cpp_toolchain()/["@bazel_tools\/\/tools\/cpp:toolchain_type"]/' \
            "$rules_cc.tmp/$f"
    done
    if grep -rq "use_cpp_toolchain" "$rules_cc.tmp/cc/private/rules_impl"; then
        echo "bazel-setup: could not patch rules_cc" >&2
        exit 1
    fi
    echo "$stamp" > "$rules_cc.tmp/.tarnwick-stamp"
    rm -rf "$rules_cc"
    mv "$rules_cc.tmp" "$rules_cc"
fi

# Every test rule depends on the coverage tools through @bazel_tools, which
# Bazel would otherwise download. Coverage is never collected here, so two
# empty file groups stand in for them.
cov="$cache/remote_coverage_tools"
if [[ ! -f "$cov/BUILD" ]]; then
    mkdir -p "$cov"
    echo 'workspace(name = "remote_coverage_tools")' > "$cov/WORKSPACE"
    cat > "$cov/BUILD" << 'EOF'
package(default_visibility = ["//visibility:public"])

filegroup(name = "coverage_report_generator")

filegroup(name = "lcov_merger")
EOF
fi

flags=(
    "--override_repository=rules_cc=$rules_cc"
    "--override_repository=rules_java=$rules_root/java"
    "--override_repository=remote_coverage_tools=$cov"
    # /etc/bazel/bazelrc keeps every sandbox directory for debugging.
    "--nosandbox_debug"
)

rc="$cache/bazelrc"
{
    echo "# Written by tarnwick's scripts/bazel-setup.sh"
    # aquery, cquery and info read the build section; query needs the
    # repository overrides of its own.
    for f in "${flags[@]}"; do
        echo "build $f"
        [[ $f == --override_repository=* ]] && echo "query $f"
    done
} > "$rc.tmp"
mv "$rc.tmp" "$rc"

if [[ $print_flags == 1 ]]; then
    printf '%s\n' "${flags[@]}"
else
    echo "$rc"
fi
