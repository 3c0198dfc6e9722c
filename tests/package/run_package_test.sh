#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks it as a user would
# get it:
#
#   run_package_test.sh <build dir> <source dir> <version> <cmake> <cpack>
#
#   1. `cpack -G DEB` writes tarnwick_<version>_<arch>.deb;
#   2. `dpkg-deb -c` lists every file of a `cmake --install` tree below
#      /opt/tarnwick, a man page per command, Debian's copyright and changelog,
#      and nothing else outside /opt/tarnwick;
#   3. Depends is empty exactly when every command is linked statically;
#   4. `dpkg-deb -x` into a temporary directory, moved elsewhere: the commands
#      run from there (bin/tarnwick --version, a record from the example
#      action identical to the one of the install tree, --help and --version
#      of every other command), and so does the Bazel repository's link to
#      bin/tarnwick, started through the links Bazel puts in between;
#   5. lintian finds no error and no warning;
#   6. every man page opens with `man -l` and names every option of the
#      command's --help screen;
#   7. the default settings file is a conffile under /etc/opt/tarnwick, linked
#      from resources/: as root, with no tarnwick package installed, the
#      package is installed, its settings edited, a newer build with changed
#      settings installed over it (dpkg keeps the edit), and purged, which
#      removes the settings file.
#
# Exit status 0 passed, 1 failed, 77 skipped (dpkg-deb, lintian or man
# missing; scripts/setup.sh installs them). TARNWICK_KEEP_PACKAGE_TMP=1 keeps
# the temporary directory.
set -euo pipefail

build_dir="$1"
src_dir="$2"
version="$3"
cmake_cmd="$4"
cpack_cmd="$5"
skip_status=77

for tool in dpkg-deb lintian man file; do
    if ! command -v "$tool" > /dev/null; then
        echo "SKIPPED: $tool is not installed; run scripts/setup.sh as root"
        exit $skip_status
    fi
done

tmp="$(mktemp -d /tmp/tarnwick-package-test.XXXXXX)"
cleanup() {
    if [[ "${TARNWICK_KEEP_PACKAGE_TMP:-0}" == 1 ]]; then
        echo "kept $tmp"
    else
        rm -rf "$tmp"
    fi
}
trap cleanup EXIT

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# 1. The package.
arch="$(dpkg --print-architecture)"
deb="$tmp/pkg/tarnwick_${version}_${arch}.deb"
if ! (cd "$build_dir" && "$cpack_cmd" -G DEB -B "$tmp/pkg") > "$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    echo "FAIL: cpack -G DEB failed"
    exit 1
fi
if [[ ! -f "$deb" ]]; then
    ls -la "$tmp/pkg"
    echo "FAIL: no $deb"
    exit 1
fi
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# 2. Its contents against an install tree of the same build.
"$cmake_cmd" --install "$build_dir" --prefix "$tmp/inst" > "$tmp/install.log"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$tmp/listing"
grep -v '/$' "$tmp/listing" | sort > "$tmp/files"
(cd "$tmp/inst" && find . ! -type d | sed 's|^\.|/opt/tarnwick|' | sort) > "$tmp/install-files"
missing="$(comm -13 "$tmp/files" "$tmp/install-files")"
[[ -z "$missing" ]] || fail "files of the install tree missing from the package: $missing"
expected=(
    /opt/tarnwick/bin/tarnwick
    /opt/tarnwick/resources/tarnwick_settings.kvset
    /etc/opt/tarnwick/tarnwick_settings.kvset
    /opt/tarnwick/resources/integration/bazel/extra_actions_base.proto
    /opt/tarnwick/share/tarnwick/bazel/WORKSPACE
    /opt/tarnwick/share/tarnwick/bazel/MODULE.bazel
    /opt/tarnwick/share/tarnwick/bazel/BUILD
    /opt/tarnwick/share/tarnwick/bazel/tarnwick.bazelrc
    /opt/tarnwick/share/tarnwick/bazel/tarnwick
    /opt/tarnwick/share/tarnwick/bazel/capture.sh
    /usr/share/doc/tarnwick/copyright
    /usr/share/doc/tarnwick/changelog.gz
)
mapfile -t commands < <(grep '^/opt/tarnwick/bin/' "$tmp/files" | sed 's|.*/||')
for cmd in "${commands[@]}"; do
    expected+=("/opt/tarnwick/share/man/man1/$cmd.1.gz")
done
for f in "${expected[@]}"; do
    grep -qxF "$f" "$tmp/files" || fail "the package lacks $f"
done
outside="$(grep -vE '^/(opt/tarnwick|etc/opt/tarnwick|usr/share/doc/tarnwick|usr/share/lintian/overrides)(/|$)' \
    "$tmp/files" || true)"
[[ -z "$outside" ]] || fail "files outside /opt/tarnwick: $outside"
echo "commands: ${commands[*]}"

conffile=/etc/opt/tarnwick/tarnwick_settings.kvset
link_line="$(dpkg-deb -c "$deb" | grep -F './opt/tarnwick/resources/tarnwick_settings.kvset' || true)"
[[ "$link_line" == l*" -> $conffile" ]] ||
    fail "resources/tarnwick_settings.kvset is not a link to $conffile: '$link_line'"
dpkg-deb -e "$deb" "$tmp/control"
grep -qxF "$conffile" "$tmp/control/conffiles" 2> /dev/null ||
    fail "$conffile is not listed in the package's conffiles"

# 3. Depends.
depends="$(dpkg-deb -f "$deb" Depends)"
all_static=1
for cmd in "${commands[@]}"; do
    description="$(file -b "$tmp/inst/bin/$cmd")"
    echo "bin/$cmd: $description"
    [[ "$description" == *"statically linked"* || "$description" == *"static-pie linked"* ]] ||
        all_static=0
done
if [[ $all_static == 1 && -n "$depends" ]]; then
    fail "every command is linked statically, yet Depends is '$depends'"
elif [[ $all_static == 0 && -z "$depends" ]]; then
    fail "a command is linked dynamically, yet the package has no Depends"
fi
echo "Depends: ${depends:-(none)}"

# 4. The extracted tree, somewhere else than where the package puts it.
dpkg-deb -x "$deb" "$tmp/extracted"
tree="$tmp/elsewhere/tarnwick tree"
mkdir -p "$tmp/elsewhere"
mv "$tmp/extracted/opt/tarnwick" "$tree"
# An extracted tree has no /etc/opt/tarnwick: the link to the settings file
# dangles until the package is installed, so the copy from the package stands in.
rm "$tree/resources/tarnwick_settings.kvset"
cp "$tmp/extracted$conffile" "$tree/resources/tarnwick_settings.kvset"

version_line="$("$tree/bin/tarnwick" --version 2>&1 | head -1)" || true
[[ "$version_line" =~ ^tarnwick\ Version:\ 1\ B[0-9a-f]{40}$ ]] ||
    fail "bin/tarnwick --version printed '$version_line'"
[[ "$version_line" == "$("$tmp/inst/bin/tarnwick" --version 2>&1 | head -1)" ]] ||
    fail "the packaged tarnwick is not the one of the build"

action="$build_dir/examples/cpp_compile.action"
for t in "$tree" "$tmp/inst"; do
    mkdir -p "$t.out"
    "$t/bin/tarnwick" --targetInputFile "$action" --projectName pkg \
        --bdfOutputDir "$t.out" --workingDirectory /work/ws > "$t.log" 2>&1 ||
        fail "$t/bin/tarnwick failed on the example action: $(cat "$t.log")"
done
if [[ ! -s "$tree.out/pkg.bdf" ]]; then
    fail "the packaged tarnwick wrote no record"
elif ! cmp -s "$tree.out/pkg.bdf" "$tmp/inst.out/pkg.bdf"; then
    diff "$tree.out/pkg.bdf" "$tmp/inst.out/pkg.bdf" | head -20
    fail "the packaged tarnwick wrote another record than the install tree's"
else
    grep -q '^project_name=pkg$' "$tree.out/pkg.bdf" && grep -q '^arg=' "$tree.out/pkg.bdf" ||
        fail "the record lacks its project name or arguments"
fi

for cmd in "${commands[@]}"; do
    [[ $cmd == tarnwick ]] && continue
    for opt in --help --version; do
        set +e
        out="$("$tree/bin/$cmd" "$opt" 2>&1)"
        status=$?
        set -e
        if [[ $status -gt 1 || -z "$out" ]]; then
            fail "bin/$cmd $opt: status $status, output '$out'"
        fi
    done
done

# The Bazel repository's link to bin/tarnwick as Bazel starts it: through the
# links of the execution root and the output base, from the execution root,
# with a PATH that has no tarnwick. It must run bin/tarnwick of its own tree,
# which records the directory it runs in.
mkdir -p "$tmp/output-base/external" "$tmp/execroot/external" "$tmp/bazel-out"
ln -s "$tree/share/tarnwick/bazel" "$tmp/output-base/external/tarnwick"
ln -s "$tmp/output-base/external/tarnwick" "$tmp/execroot/external/tarnwick"
set +e
(cd "$tmp/execroot" && env -i PATH=/usr/bin:/bin TARNWICK_BDF_OUTPUT_DIR="$tmp/bazel-out" \
    TARNWICK_PROJECT_NAME=linked external/tarnwick/tarnwick --targetInputFile "$action") \
    > "$tmp/linked.log" 2>&1
status=$?
set -e
[[ $status == 0 ]] || fail "the repository's tarnwick ended with status $status: $(cat "$tmp/linked.log")"
grep -qx "working_dir=$tmp/execroot" "$tmp/bazel-out/linked.bdf" 2> /dev/null ||
    fail "the repository's tarnwick wrote no record for the execution root"

# 5. lintian.
set +e
lintian --fail-on error,warning --info "$deb" > "$tmp/lintian.log" 2>&1
status=$?
set -e
grep -E '^[EWIPO]:' "$tmp/lintian.log" | sort | uniq || true
[[ $status == 0 ]] || fail "lintian found errors or warnings (status $status)"

# 6. Man pages: each opens, and names every option of its command's --help.
for cmd in "${commands[@]}"; do
    page="$tree/share/man/man1/$cmd.1.gz"
    [[ -f "$page" ]] || continue
    rendered="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2> "$tmp/man.err")" || true
    if [[ "$rendered" != *NAME* || "$rendered" != *"$cmd"* ]]; then
        fail "man -l $page shows no page: $(head -3 "$tmp/man.err")"
        continue
    fi
    echo "man -l $page: $(wc -l <<< "$rendered") lines"
    source_text="$(gzip -dc "$page" | sed 's/\\-/-/g')"
    mapfile -t options < <("$tree/bin/$cmd" --help 2>&1 | grep -oE -- '--[A-Za-z][A-Za-z0-9-]+' | sort -u)
    [[ ${#options[@]} -gt 0 ]] || fail "bin/$cmd --help names no option"
    for opt in "${options[@]}"; do
        grep -qF -- "$opt" <<< "$source_text" || fail "the man page of $cmd lacks $opt"
    done
done

# 7. The settings file survives an upgrade and goes with a purge.
if [[ $(id -u) != 0 ]]; then
    echo "SKIPPED step 7: installing the package needs root"
elif dpkg-query -W -f='${Status}' tarnwick 2> /dev/null | grep -q installed; then
    echo "SKIPPED step 7: a tarnwick package is installed here; it is left alone"
elif [[ -e /opt/tarnwick || -e /etc/opt/tarnwick ]]; then
    echo "SKIPPED step 7: /opt/tarnwick or /etc/opt/tarnwick exists without the package; left alone"
else
    # A newer build whose shipped settings differ, so that dpkg has a
    # conffile question to answer: the edit must win.
    newer_version="${version}+conffiletest"
    dpkg-deb -R "$deb" "$tmp/newer"
    sed -i "s/^Version: .*/Version: $newer_version/" "$tmp/newer/DEBIAN/control"
    printf '# a line only the newer build ships\n' >> "$tmp/newer$conffile"
    (cd "$tmp/newer" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' |
        xargs -0 md5sum > DEBIAN/md5sums)
    dpkg-deb --root-owner-group -b "$tmp/newer" "$tmp/newer.deb" > /dev/null
    dpkg_quiet() { DEBIAN_FRONTEND=noninteractive dpkg --force-confold "$@" < /dev/null > "$tmp/dpkg.log" 2>&1 ||
        { cat "$tmp/dpkg.log"; return 1; }; }
    if ! dpkg_quiet -i "$deb"; then
        fail "dpkg -i of the package failed"
    else
        [[ "$(readlink /opt/tarnwick/resources/tarnwick_settings.kvset)" == "$conffile" && -f "$conffile" ]] ||
            fail "after dpkg -i, resources/tarnwick_settings.kvset does not lead to $conffile"
        printf 'tarnwick.projectname edited\n' >> "$conffile"
        if ! dpkg_quiet -i "$tmp/newer.deb"; then
            fail "dpkg -i of the newer build failed"
        else
            [[ "$(dpkg-query -W -f='${Version}' tarnwick)" == "$newer_version" ]] ||
                fail "the newer build is not the installed one"
            grep -qx 'tarnwick.projectname edited' "$conffile" ||
                fail "the upgrade lost the edit of $conffile"
            ! grep -q 'only the newer build ships' "$conffile" ||
                fail "the upgrade replaced the edited $conffile"
            mkdir -p "$tmp/upgraded.out"
            /opt/tarnwick/bin/tarnwick --targetInputFile "$action" \
                --bdfOutputDir "$tmp/upgraded.out" --workingDirectory /work/ws > "$tmp/upgraded.log" 2>&1 ||
                fail "the installed tarnwick failed: $(cat "$tmp/upgraded.log")"
            [[ -s "$tmp/upgraded.out/edited.bdf" ]] ||
                fail "the installed tarnwick did not read the edited settings (no edited.bdf)"
        fi
        dpkg_quiet --purge tarnwick || fail "dpkg --purge tarnwick failed"
        [[ ! -e "$conffile" ]] || fail "purge left $conffile"
        [[ ! -e /opt/tarnwick/bin/tarnwick ]] || fail "purge left /opt/tarnwick/bin/tarnwick"
    fi
    # Whatever happened above, leave no package behind.
    dpkg-query -W tarnwick > /dev/null 2>&1 && dpkg --purge tarnwick > /dev/null 2>&1 || true
    echo "step 7: install, edit, upgrade with changed settings, purge: done"
fi

if [[ $failed != 0 ]]; then
    echo "FAILED"
    exit 1
fi
echo "PASSED"
