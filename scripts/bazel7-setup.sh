#!/usr/bin/env bash
# Prepares Bazel 7 (Debian sid's bazel-bootstrap, 7.7.1) for tarnwick's Bazel
# tests: Debian 12 has only Bazel 4.2, and sid's Bazel needs sid's C library,
# so it runs in a sid chroot made from the Debian archive that apt already
# uses. scripts/bazel7 runs a command in it.
#
#   scripts/bazel7-setup.sh [--no-install] [--cache DIR] [--root DIR]
#
# Every step is idempotent, prints what it does and how long it took, and
# leaves alone what is already there:
#   1. the chroot, in /var/lib/tarnwick/sid-bazel7 (or $TARNWICK_BAZEL7_ROOT):
#      debootstrap --variant=minbase sid, with apt told to accept the
#      archive's expired sid Release file (only as root; not with
#      --no-install);
#   2. bind mounts of /proc, /dev, /sys and of /tmp and /var/tmp at the same
#      paths, so that the tests' directories, output bases and install trees
#      have one path inside and outside (made again after a reboot; also with
#      --no-install);
#   3. bazel-bootstrap, g++, clang, clang-tools, python3, protobuf-compiler
#      and libprotobuf-dev in the chroot
#      (not with --no-install);
#   4. in the cache directory (default /tmp/tarnwick-bazel7, or
#      $TARNWICK_BAZEL_CACHE; it must lie under /tmp or /var/tmp):
#        modules/<name>/   empty stand-ins for the four modules that Bazel's
#                          own MODULE.bazel asks the registry for
#        bazelrc           the flags that make Bazel 7 work offline, with the
#                          workspace wired through MODULE.bazel (Bzlmod)
#        workspace.bazelrc the same for a workspace wired through WORKSPACE
#                          (--enable_workspace, without Bzlmod)
#   5. prints the path of the first bazelrc.
#
# Nothing here removes a chroot or a mount. To remove the chroot, first
# `umount -R` its proc, dev, sys, tmp and var/tmp: rm -rf through a bind
# mount deletes what it shows.
#
# Exit status: 0 ready, 2 Bazel 7 is not available (and could not be made),
# 1 any other failure.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="${TARNWICK_BAZEL7_ROOT:-/var/lib/tarnwick/sid-bazel7}"
cache="${TARNWICK_BAZEL_CACHE:-/tmp/tarnwick-bazel7}"
install=1
[[ "${TARNWICK_BAZEL_NO_INSTALL:-0}" == 1 ]] && install=0
# shellcheck source=scripts/setup-options.sh
source "$here/setup-options.sh"
bazel7_option() {
    case "$1" in
        --root) root="$2" && return 2 ;;
    esac
    return 0
}
setup_options bazel7-setup 2,37 bazel7_option "$@"

# The packages in the chroot; /usr/bin/bazel is the one that must be there.
# protoc and libprotobuf build the example workspace's cc_proto_library.
packages=(bazel-bootstrap g++ clang clang-tools python3 protobuf-compiler libprotobuf-dev)
# The modules that Bazel 7.7.1's own module graph fetches from the registry
# and /etc/bazel/bazelrc does not override. None of them is built by a C/C++
# workspace without them, so empty modules stand in.
stub_modules=(zlib=1.3.1.bcr.3 buildozer=7.1.2 apple_support=1.23.1 protobuf=3.19.6)

say() { echo "bazel7-setup: $*" >&2; }
unavailable() {
    say "Bazel 7 is not available: $*"
    exit 2
}
# step <description> <command...>: runs it and says how long it took.
step() {
    local what="$1" start end
    shift
    say "$what ..."
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    say "$what: done in $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }') s"
}
is_root() { [[ $(id -u) == 0 ]]; }

# The archive that the host's apt uses (deb822 or one-line sources).
archive_uri() {
    local uri=""
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        uri="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources | head -1)"
    fi
    if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
        uri="$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list)"
    fi
    echo "${uri:-http://deb.debian.org/debian}"
}

make_chroot() {
    if ! command -v debootstrap > /dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap > /dev/null ||
            { apt-get update -q > /dev/null && DEBIAN_FRONTEND=noninteractive \
                apt-get install -y -q debootstrap > /dev/null; } ||
            unavailable "debootstrap could not be installed"
    fi
    # Made aside and moved into place whole, so that a cut-short run is made
    # again from the start.
    rm -rf "$root.new"
    mkdir -p "$(dirname "$root")"
    debootstrap --variant=minbase --include=ca-certificates sid "$root.new" "$(archive_uri)" \
        > "$root.new.log" 2>&1 || {
        tail -5 "$root.new.log" >&2
        unavailable "debootstrap failed (log: $root.new.log)"
    }
    mv "$root.new.log" "$root.new/debootstrap.log"
    mv "$root.new" "$root"
}

configure_apt() {
    echo 'Acquire::Check-Valid-Until "false";' > "$root/etc/apt/apt.conf.d/99tarnwick-valid-until"
}

mount_all() {
    local d
    for d in proc dev sys; do
        if ! mountpoint -q "$root/$d"; then
            mount --rbind "/$d" "$root/$d"
            mount --make-rslave "$root/$d"
        fi
    done
    for d in tmp var/tmp; do
        mkdir -p "$root/$d"
        mountpoint -q "$root/$d" || mount --bind "/$d" "$root/$d"
    done
}

missing_packages() {
    local p missing=()
    for p in "${packages[@]}"; do
        # shellcheck disable=SC2016 # dpkg-query's own format
        chroot "$root" dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    echo "${missing[@]:-}"
}

apt_install() {
    local wanted
    read -r -a wanted <<< "$(missing_packages)"
    chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends "${wanted[@]}"
}

# A fresh chroot has no package lists yet; an old one may have stale ones.
install_packages() {
    local log="$root/var/log/tarnwick-apt.log"
    if ! apt_install > "$log" 2>&1; then
        if ! chroot "$root" apt-get update -q >> "$log" 2>&1 || ! apt_install >> "$log" 2>&1; then
            tail -5 "$log" >&2
            unavailable "apt-get install in the chroot failed (log: $log)"
        fi
    fi
}

write_cache() {
    local entry name version dir
    mkdir -p "$cache/modules"
    {
        echo "# Written by tarnwick's scripts/bazel7-setup.sh"
        for entry in "${stub_modules[@]}"; do
            name="${entry%%=*}"
            version="${entry#*=}"
            dir="$cache/modules/$name"
            mkdir -p "$dir"
            printf 'module(name = "%s", version = "%s")\n' "$name" "$version" > "$dir/MODULE.bazel"
            : > "$dir/BUILD.bazel"
            echo "common --override_module=$name=$dir"
        done
        # The WORKSPACE suffix of Bazel 7 downloads bazel_skylib: the
        # workspace is wired through MODULE.bazel instead.
        echo "common --noenable_workspace"
        # /etc/bazel/bazelrc keeps every sandbox directory for debugging.
        echo "common --nosandbox_debug"
    } > "$cache/bazelrc.tmp"
    # Without Bzlmod, the repositories that /etc/bazel/bazelrc gives as
    # modules are asked for by their WORKSPACE names.
    {
        echo "# Written by tarnwick's scripts/bazel7-setup.sh"
        echo "import $cache/bazelrc"
        echo "common --enable_workspace --noenable_bzlmod"
        sed -n 's/^common --override_module=/common --override_repository=/p' \
            "$root/etc/bazel/bazelrc"
        echo
    } > "$cache/workspace.bazelrc.tmp"
    mv "$cache/bazelrc.tmp" "$cache/bazelrc"
    mv "$cache/workspace.bazelrc.tmp" "$cache/workspace.bazelrc"
}

if [[ ! -x "$root/usr/bin/apt-get" ]]; then
    [[ $install == 1 ]] || unavailable "no chroot in $root (run scripts/bazel7-setup.sh as root)"
    is_root || unavailable "no chroot in $root, and making one needs root"
    step "making the sid chroot in $root (debootstrap from $(archive_uri))" make_chroot
fi
if [[ $install == 1 ]] && is_root && ! grep -qs Check-Valid-Until "$root"/etc/apt/apt.conf.d/*; then
    step "letting apt in the chroot accept sid's expired Release file" configure_apt
fi
if ! mountpoint -q "$root/proc" || ! mountpoint -q "$root/dev" || ! mountpoint -q "$root/sys" ||
    ! mountpoint -q "$root/tmp" || ! mountpoint -q "$root/var/tmp"; then
    is_root || unavailable "the chroot's mounts are missing, and mounting needs root"
    step "mounting /proc, /dev, /sys, /tmp and /var/tmp in the chroot" mount_all
fi
absent="$(missing_packages)"
if [[ -n "$absent" ]]; then
    [[ $install == 1 ]] || unavailable "missing in the chroot: $absent (run scripts/bazel7-setup.sh as root)"
    is_root || unavailable "missing in the chroot: $absent, and installing needs root"
    step "installing $absent in the chroot" install_packages
fi

case "$cache" in
    /tmp/* | /var/tmp/*) ;;
    *)
        say "the cache directory $cache must lie under /tmp or /var/tmp, which the chroot sees"
        exit 1
        ;;
esac
write_cache
say "$(cd "$cache" && "$here/bazel7" --version) in $root"
echo "$cache/bazelrc"
