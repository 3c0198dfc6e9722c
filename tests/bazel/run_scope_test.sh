#!/usr/bin/env bash
# tarnwick-capture scoped to a change (--affectedBy, --changedSince,
# --baseBdf) against what a real Bazel build reads, with gcc:
#
#   run_scope_test.sh <cmake build dir> <source dir> [cmake]
#
# TARNWICK_TEST_BAZEL chooses the Bazel (bazel_env.sh): 4.2.3 through
# WORKSPACE or 7.7.1 through MODULE.bazel.
#
# The workspace is tests/bazel/make_scope_workspace.py's, a git repository
# whose first commit is the base of every case. Each case starts from the
# base, makes one change and commits it; then
#   * a full tarnwick-capture of that revision, and a real `bazel build //...`
#     (-MD is on Bazel's command lines, so every compile leaves a .d file):
#     the truth is the compiles whose .d file lists a changed file, each
#     path resolved inside the execution root to a workspace file, a
#     generated file standing for the files it is made from
#     (tests/bazel/scope_truth.py); for a deleted file, the .d files of the
#     base's build; for a BUILD file, the compiles whose record differs from
#     the base's full capture; for .bazelrc, every compile;
#   * the scoped capture, given the change by --affectedBy for some cases
#     and by --changedSince HEAD~1 for the others. Its recall must be
#     100 % (the missed compiles are named); its precision is printed. Its
#     records are, byte for byte, the full capture's of the same compiles,
#     and `tarnwick-bdf verify --compile` passes on it.
# Cases: a leaf .cc; a header included directly and through another header;
# headers reached only through -include, includes and strip_include_prefix;
# the source of a genrule's header; a BUILD file's copts, without and with
# --baseBdf (with it, also defines that reach another package); a new file
# and a deleted one in a glob; .bazelrc (everything, with a message); a file
# in no package (no records, and a message that says so).
# One output base and one disk cache serve every case.
#
# Exit status 0 passed, 1 failed, 77 skipped (Bazel not set up:
# scripts/setup.sh --bazel; or git missing). TARNWICK_KEEP_BAZEL_TMP=1 keeps the temporary
# directory.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
test_name=scope
# shellcheck source=tests/bazel/test_start.sh
source "$here/test_start.sh" "$@"
if ! command -v git > /dev/null; then
    echo "SKIPPED: git is not installed (the workspace is a git repository for --changedSince)"
    exit $skip_status
fi
echo "$bazel_version, wired through $wiring"

inst="$tmp/inst"
"$cmake_cmd" --install "$build_dir" --prefix "$inst" > "$tmp/install.log"
capture="$inst/bin/tarnwick-capture"

ws="$tmp/ws"
python3 "$here/make_scope_workspace.py" "$ws"
export GIT_AUTHOR_NAME="scope test" GIT_AUTHOR_EMAIL=scope@test
export GIT_COMMITTER_NAME="scope test" GIT_COMMITTER_EMAIL=scope@test
base_rev="$(git -C "$ws" rev-parse HEAD)"

output_bases+=("$tmp/bazel-root/ob")
startup=("--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root" "--output_base=$tmp/bazel-root/ob")
bazel_cmd=("$bazel_bin" "${startup[@]}")
bazel_words=()
for o in "${bazel_cmd[@]}"; do bazel_words+=("--bazel=$o"); done
capture_startup=()
for o in "${startup[@]}"; do capture_startup+=("--startupOption=$o"); done
bflags=(--repo_env=CC=gcc "--disk_cache=$tmp/disk-cache")
execroot="$(cd "$ws" && "${bazel_cmd[@]}" info execution_root 2> /dev/null)"

capture_into() { # <bdf dir> <log> <tarnwick-capture options...>: the capture of //...
    local dir="$1" log="$2"
    shift 2
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$ws" && "$capture" --bazel "$bazel_bin" "${capture_startup[@]}" --projectName scope \
        --bdfOutputDir "$dir" "$@" -- "${bflags[@]}" //...) > "$log" 2>&1
}
# The truth's build of the working tree and the files each compile of the
# full capture <bdf> read in it. It runs without the disk cache: Bazel 7
# takes no .d file from it. Every compile whose inputs have not changed
# keeps the .d file of its last run in the output base.
deps_map() { # <full bdf> <map json>
    (cd "$ws" && "${bazel_cmd[@]}" build --repo_env=CC=gcc //...) > "$2.build.log" 2>&1 ||
        { fail "bazel build for the truth failed:"; tail -20 "$2.build.log"; return 1; }
    python3 "$here/scope_truth.py" deps --bdf "$1" --execroot "$execroot" --workspace "$ws" \
        "${bazel_words[@]}" > "$2"
}

base="$tmp/base"
mkdir -p "$base"
if ! capture_into "$base" "$base/capture.log"; then
    fail "the full capture of the base failed:"
    tail -20 "$base/capture.log"
    exit 1
fi
deps_map "$base/scope.bdf" "$base/deps.json" || exit 1
echo "base: $(count_records "$base/scope.bdf") compiles"

# run_case <name> <change> <scoped options> <score options>: the change is
# a function that edits the working tree; the scoped options are words (the
# word HEAD~1 after --changedSince names the case's base); the score options
# are scope_truth.py's, where MAP, BASEMAP and BASE stand for this
# revision's .d map, the base's and the base's full capture (BASE also in
# the scoped options). last_log and last_bdf are the scoped capture's.
case_number=0
run_case() {
    local name="$1" change="$2" dir scoped_bdf status=0
    local -a scoped_opts score_opts
    read -r -a scoped_opts <<< "$3"
    read -r -a score_opts <<< "$4"
    case_number=$((case_number + 1))
    dir="$tmp/case-$case_number"
    mkdir -p "$dir"
    last_log="$dir/scoped.log"
    last_bdf="$dir/scoped/scope.bdf"
    git -C "$ws" reset -q --hard "$base_rev"
    git -C "$ws" clean -qfd
    (cd "$ws" && "$change")
    git -C "$ws" add -A
    git -C "$ws" commit -qm "$name"

    if ! capture_into "$dir/full" "$dir/full.log"; then
        fail "$name: the full capture failed:"
        tail -10 "$dir/full.log"
        return
    fi
    local -a score=()
    for o in "${score_opts[@]}"; do
        case "$o" in
            MAP)
                deps_map "$dir/full/scope.bdf" "$dir/deps.json" ||
                    { fail "$name: no truth (above)"; return; }
                score+=("$dir/deps.json")
                ;;
            BASEMAP) score+=("$base/deps.json") ;;
            BASE) score+=("$base/scope.bdf") ;;
            *) score+=("$o") ;;
        esac
    done
    local -a scoped=()
    for o in "${scoped_opts[@]}"; do
        [[ $o != BASE ]] && scoped+=("$o") || scoped+=("$base/scope.bdf")
    done
    capture_into "$dir/scoped" "$dir/scoped.log" "${scoped[@]}" || status=$?
    scoped_bdf="$dir/scoped/scope.bdf"
    if [[ $status != 0 ]]; then
        fail "$name: tarnwick-capture ${scoped[*]} exited with status $status:"
        tail -10 "$dir/scoped.log"
        return
    fi
    python3 "$here/scope_truth.py" score --case "$name" --full "$dir/full/scope.bdf" \
        --scoped "$scoped_bdf" "${score[@]}" || failed=1
    if [[ $(count_records "$scoped_bdf") != 0 ]]; then
        python3 "$here/check_bdf.py" subset "$scoped_bdf" "$dir/full/scope.bdf" > "$dir/subset.log" ||
            { fail "$name: records differ from the full capture's:"; cat "$dir/subset.log"; }
        in_env "$inst/bin/tarnwick-bdf" verify --compile --quiet "$scoped_bdf" > "$dir/verify.log" 2>&1 ||
            { fail "$name: tarnwick-bdf verify --compile fails on the scoped BDF:"; tail -10 "$dir/verify.log"; }
    fi
}

append_comment() { echo "// changed" >> "$1"; }
change_leaf() { append_comment leaf/leaf.cc; }
change_shared() { sed -i 's/SHARED_VALUE 1/SHARED_VALUE 2/' base/shared.h; }
change_forced() { sed -i 's/FORCED_VALUE 3/FORCED_VALUE 30/' forced/forced.h; }
change_incl() { sed -i 's/INCL_VALUE 4/INCL_VALUE 40/' incl/inc/incl_only.h; }
change_strip() { sed -i 's/STRIPPED_VALUE 5/STRIPPED_VALUE 50/' strip/public/stripped.h; }
change_textual_source() { sed -i 's/TMPL_VALUE 8/TMPL_VALUE 80/' tmpl/impl.cc; }
change_gen_source() { sed -i 's/@VALUE@/@VALUE@ + 1/' gen/generated.h.in; }
change_copts() { sed -i 's/-DCFG_LEVEL=1/-DCFG_LEVEL=2/' cfg/BUILD; }
change_copts_defines() { sed -i 's/-DCFG_LEVEL=1/-DCFG_LEVEL=2/; s/CFG_MODE=1/CFG_MODE=2/' cfg/BUILD; }
add_file() { echo 'int globbed_c(int x) { return x; }' > globbed/c.cc; }
delete_file() { rm globbed/gone.h; }
change_bazelrc() { sed -i 's/SCOPE_RC=1/SCOPE_RC=2/' .bazelrc; }
change_stray() { append_comment stray.h; }

since="--changedSince HEAD~1"
run_case "leaf .cc" change_leaf "--affectedBy leaf/leaf.cc" "--map MAP --changed leaf/leaf.cc"
run_case "shared header (direct and via another header)" change_shared "$since" \
    "--map MAP --changed base/shared.h"
run_case "-include header" change_forced "--affectedBy forced/forced.h" \
    "--map MAP --changed forced/forced.h"
run_case "includes header" change_incl "$since" "--map MAP --changed incl/inc/incl_only.h"
run_case "strip_include_prefix header" change_strip "--affectedBy strip/public/stripped.h" \
    "--map MAP --changed strip/public/stripped.h"
run_case "genrule source" change_gen_source "$since" "--map MAP --changed gen/generated.h.in"
run_case ".cc in textual_hdrs" change_textual_source "--affectedBy tmpl/impl.cc" \
    "--map MAP --changed tmpl/impl.cc"
run_case "BUILD copts" change_copts "$since" "--base-full BASE"
run_case "BUILD copts and defines, --baseBdf" change_copts_defines \
    "--baseBdf BASE --affectedBy cfg/BUILD" "--base-full BASE"
run_case "new file" add_file "--affectedBy globbed/c.cc" "--map MAP --changed globbed/c.cc"
run_case "deleted file" delete_file "$since" "--base-map BASEMAP --deleted globbed/gone.h"
run_case ".bazelrc" change_bazelrc "$since" "--everything"
grep -q '\.bazelrc' "$last_log" || { fail ".bazelrc: no message names .bazelrc:"; cat "$last_log" || true; }
run_case "file in no package" change_stray "--affectedBy stray.h" "--map MAP --changed stray.h"
[[ $(count_records "$last_bdf") == 0 ]] || fail "file in no package: $(count_records "$last_bdf") records"
grep -q 'in no package' "$last_log" || { fail "file in no package: no message says it is in no package:"; cat "$last_log" || true; }

if [[ $failed != 0 ]]; then
    echo "FAILED"
    exit 1
fi
echo "PASSED"
