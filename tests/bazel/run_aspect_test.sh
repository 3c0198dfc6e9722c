#!/usr/bin/env bash
# tarnwick's Bazel aspect (share/tarnwick/bazel/bdf.bzl) and tarnwick-capture
# --route aspect against a real Bazel 7, with gcc and with clang, on copies of
# examples/bazel:
#
#   run_aspect_test.sh <cmake build dir> <source dir> [cmake]
#
# For each compiler:
#   1. a clean build with the listener fills a disk cache; `bazel clean`, then
#      tarnwick-capture --route aspect with that cache: its records equal the
#      listener's byte for byte, no object file of a target was made, the
#      generated header was, every record equals aquery's arguments and
#      replays as a syntax-only compile from its working directory;
#   2. `bazel clean` and --route aspect again: the fragments come from the
#      disk cache (no TarnwickFragment action runs) and the BDF is complete,
#      the same records; tarnwick-capture's other route (--route graph)
#      writes the same records too;
#   3. (gcc) the remote cache (nginx, remote_cache.sh): --route aspect fills
#      it; a second checkout at another path with its own output base takes
#      every fragment from it, and its records name its own execution root,
#      equal aquery's arguments and replay;
#   4. (gcc) --withBuild: the same records and the targets' object files;
#   5. (gcc) a build of one's own with --config=tarnwick_aspect and
#      --build_event_json_file, then tarnwick-capture --fragmentsFrom: the
#      same records;
#   6. (gcc) one source and one header edited, the option of one target
#      changed, and --route aspect again: one record per compile, no stale
#      one, the changed compile's record current.
# The example's cc_proto_library has its .pb.cc compiled by Bazel's own
# aspect on the proto_library; tarnwick's aspect, applied after it, records
# that compile too: every BDF holds it once.
#
# TARNWICK_TEST_BAZEL chooses the Bazel (bazel_env.sh). Bazel 4.2 gives
# aspects no command lines (action.argv): there the test checks that
# --route aspect fails with the aspect's message, which is what that Bazel
# gets.
# Exit status 0 passed, 1 failed, 77 skipped. TARNWICK_KEEP_BAZEL_TMP=1 keeps
# the temporary directory.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
test_name=aspect
# shellcheck source=tests/bazel/test_start.sh
source "$here/test_start.sh" "$@"
echo "$bazel_version, wired through $wiring"

inst="$tmp/inst"
"$cmake_cmd" --install "$build_dir" --prefix "$inst" > "$tmp/install.log"
capture="$inst/bin/tarnwick-capture"

# A copy of the example at <dir>, wired to the temporary install tree.
make_checkout() { # <dir>
    cp -r "$src_dir/examples/bazel" "$1"
    rm -f "$1"/bazel-*
    (cd "$1" && sed -i "s|/opt/tarnwick/|$inst/|g" "${wiring_files[@]}")
}
# Makes the checkout at <dir>, with its own output base <name>, the one that
# bazel_cmd and aspect_cmd run in (ws, bazel_cmd, capture_startup, execroot).
use_checkout() { # <dir> <output base name>
    local base="$tmp/bazel-root/$2" o
    ws="$1"
    [[ " ${output_bases[*]} " == *" $base "* ]] || output_bases+=("$base")
    bazel_cmd=("$bazel_bin" "--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root" "--output_base=$base")
    capture_startup=()
    for o in "${bazel_cmd[@]:1}"; do capture_startup+=("--startupOption=$o"); done
    execroot="$(cd "$ws" && "${bazel_cmd[@]}" info execution_root 2> /dev/null)"
}
# tarnwick-capture --route aspect in the current checkout, its output to <log>.
aspect_cmd() { # <bdf dir> <log> <tarnwick-capture options...> -- <bazel arguments...>
    local dir="$1" log="$2"
    shift 2
    mkdir -p "$dir"
    (cd "$ws" && "$capture" --bazel "$bazel_bin" "${capture_startup[@]}" --projectName example \
        --bdfOutputDir "$dir" --route aspect "$@") < /dev/null > "$log" 2>&1
}

if [[ $bazel_major == 4 ]]; then
    make_checkout "$tmp/ws-4"
    use_checkout "$tmp/ws-4" ob-4
    status=0
    aspect_cmd "$tmp/bdf-4" "$tmp/aspect-4.log" -- //app:hello || status=$?
    if [[ $status != 2 ]] || ! grep -q "needs the command lines of the compiles (action.argv)" "$tmp/aspect-4.log"; then
        echo "FAIL: --route aspect on $bazel_version: exit status $status, without the aspect's message:"
        tail -20 "$tmp/aspect-4.log"
        exit 1
    fi
    echo "$bazel_version gives aspects no command lines (action.argv is None): --route aspect" \
        "stopped with exit status 2 and the aspect's message; the listener and the graph route" \
        "are this Bazel's routes"
    echo PASSED
    exit 0
fi

if [[ -z "$nginx" ]]; then
    echo "SKIPPED: nginx is not installed (the remote cache); run scripts/setup.sh --bazel"
    exit $skip_status
fi
# shellcheck source=tests/bazel/remote_cache.sh
source "$here/remote_cache.sh"
start_remote_cache
echo "remote cache: nginx (pid $nginx_pid) on 127.0.0.1:$port"

object_files() {
    find "$1/bazel-out/" -name '*.o' -not -path '*/bazel-out/*-exec-*' 2> /dev/null | wc -l
}
generated_header() { find "$1/bazel-out/" -path '*/bin/lib/version.h' 2> /dev/null | head -1; }
proto_source=proto/greeting.pb.cc
proto_records() { grep -c "^arg=bazel-out/.*/${proto_source//./\\.}\$" "$1" || true; }
# "<fragment actions> <of them cache hits>" in an execution log (JSON).
fragment_actions() {
    python3 - "$1" << 'PY'
import json, sys
text = open(sys.argv[1]).read()
spawns, end = [], 0
decoder = json.JSONDecoder()
while True:
    while end < len(text) and text[end].isspace():
        end += 1
    if end >= len(text):
        break
    spawn, end = decoder.raw_decode(text, end)
    spawns.append(spawn)
fragments = [s for s in spawns if s.get("mnemonic") == "TarnwickFragment"]
print(len(fragments), sum(1 for s in fragments if s.get("cacheHit") or s.get("remoteCacheHit")))
PY
}
# The compile actions of the current checkout for `check_bdf.py records`.
aquery_json() { # <output json> <bazel options...>
    local out="$1"
    shift
    (cd "$ws" && "${bazel_cmd[@]}" aquery "$@" --include_aspects --output=jsonproto \
        'mnemonic("CppCompile", deps(//...))' > "$out" 2> "$out.log")
}
same() { python3 "$tmp/check_bdf.py" same-records "$@"; }

for cc in "${compilers[@]}"; do
    echo "=== $cc ==="
    make_checkout "$tmp/ws-$cc"
    use_checkout "$tmp/ws-$cc" "ob-$cc"
    listener_dir="$tmp/listener-$cc"
    mkdir -p "$listener_dir"
    cache=("--repo_env=CC=$cc" "--disk_cache=$tmp/disk-cache-$cc")
    flags=("${cache[@]}" --config=tarnwick "--action_env=TARNWICK_BDF_OUTPUT_DIR=$listener_dir"
        --action_env=TARNWICK_PROJECT_NAME=example)
    [[ $cc != clang ]] || flags+=("--action_env=TARNWICK_WORKING_DIR=$execroot")
    # 1. The listener's records of a clean build, then the aspect's after bazel clean.
    if ! (cd "$ws" && "${bazel_cmd[@]}" build "${flags[@]}" //...) > "$tmp/build-$cc.log" 2>&1; then
        fail "the build with the listener and $cc failed:"
        tail -30 "$tmp/build-$cc.log"
        continue
    fi
    first="$tmp/listener-$cc.bdf"
    mv "$listener_dir/example.bdf" "$first"
    echo "the listener wrote $(count_records "$first") records"
    (cd "$ws" && "${bazel_cmd[@]}" clean) > /dev/null 2>&1
    if ! aspect_cmd "$tmp/aspect-$cc" "$tmp/aspect-$cc.log" -- "${cache[@]}" //...; then
        fail "tarnwick-capture --route aspect with $cc failed:"
        tail -20 "$tmp/aspect-$cc.log"
        continue
    fi
    bdf="$tmp/aspect-$cc/example.bdf"
    echo "tarnwick-capture --route aspect: $(count_records "$bdf") records," \
        "$(object_files "$execroot") object files, generated header: $(generated_header "$execroot")"
    same "$first" "$bdf" || failed=1
    [[ $(proto_records "$first") == 1 && $(proto_records "$bdf") == 1 ]] ||
        fail "the compile of $proto_source: $(proto_records "$first") records of the listener," \
            "$(proto_records "$bdf") of the aspect (expected 1 and 1)"
    [[ $(object_files "$execroot") == 0 ]] || fail "--route aspect made object files"
    [[ -n "$(generated_header "$execroot")" ]] || fail "--route aspect made no lib/version.h"
    aquery_json "$tmp/aquery-$cc.json" "${cache[@]}" || fail "bazel aquery failed"
    in_env python3 "$tmp/check_bdf.py" records --bdf "$bdf" --aquery "$tmp/aquery-$cc.json" \
        --working-dir "$execroot" --project-name example \
        --compiler "$cc" || failed=1

    # 2. From the disk cache after bazel clean: no fragment is made again.
    (cd "$ws" && "${bazel_cmd[@]}" clean) > /dev/null 2>&1
    aspect_cmd "$tmp/cached-$cc" "$tmp/cached-$cc.log" -- "${cache[@]}" \
        --execution_log_json_file="$tmp/exec-$cc.json" //... ||
        fail "tarnwick-capture --route aspect from the disk cache failed: $(tail -5 "$tmp/cached-$cc.log")"
    same "$bdf" "$tmp/cached-$cc/example.bdf" || failed=1
    made="$(fragment_actions "$tmp/exec-$cc.json")"
    echo "from the disk cache: $made (fragment actions, of them cache hits)"
    read -r spawned hits <<< "$made"
    [[ $spawned -gt 0 && $spawned == "$hits" ]] || fail "fragments made again after bazel clean: $made"

    # The other route of tarnwick-capture (a prerequisites build and aquery)
    # writes the same records, and the one of the generated protobuf code.
    (cd "$ws" && "${bazel_cmd[@]}" clean) > /dev/null 2>&1
    mkdir -p "$tmp/graph-$cc"
    (cd "$ws" && "$capture" --bazel "$bazel_bin" "${capture_startup[@]}" --projectName example \
        --bdfOutputDir "$tmp/graph-$cc" -- "${cache[@]}" //...) < /dev/null > "$tmp/graph-$cc.log" 2>&1 ||
        fail "tarnwick-capture --route graph failed: $(tail -5 "$tmp/graph-$cc.log")"
    same "$bdf" "$tmp/graph-$cc/example.bdf" || failed=1
    [[ $(proto_records "$tmp/graph-$cc/example.bdf") == 1 ]] ||
        fail "--route graph does not record the compile of $proto_source once"

    [[ $cc == gcc ]] || continue
    # 3. The remote cache: filled from this checkout, then a second checkout
    #    at another path, with an output base of its own, takes every
    #    fragment from it; its records name its own execution root.
    remote=("--remote_cache=http://127.0.0.1:$port/aspect-$cc" "--repo_env=CC=$cc")
    (cd "$ws" && "${bazel_cmd[@]}" clean) > /dev/null 2>&1
    aspect_cmd "$tmp/fill-$cc" "$tmp/fill-$cc.log" -- "${remote[@]}" //... ||
        fail "--route aspect filling the remote cache failed: $(tail -5 "$tmp/fill-$cc.log")"
    first_ws="$ws" first_execroot="$execroot"
    make_checkout "$tmp/second-checkout-$cc"
    use_checkout "$tmp/second-checkout-$cc" "ob2-$cc"
    aspect_cmd "$tmp/second-$cc" "$tmp/second-$cc.log" -- "${remote[@]}" \
        --execution_log_json_file="$tmp/exec2-$cc.json" //... ||
        fail "--route aspect in the second checkout failed: $(tail -5 "$tmp/second-$cc.log")"
    made="$(fragment_actions "$tmp/exec2-$cc.json")"
    echo "second checkout, from the remote cache: $made (fragment actions, of them cache hits)"
    read -r spawned hits <<< "$made"
    [[ $spawned -gt 0 && $spawned == "$hits" ]] || fail "the second checkout made fragments: $made"
    grep -qxF "working_dir=$execroot" "$tmp/second-$cc/example.bdf" ||
        fail "the second checkout's records do not name its execution root $execroot"
    sed "s|^working_dir=$execroot\$|working_dir=$first_execroot|" "$tmp/second-$cc/example.bdf" \
        > "$tmp/second-as-first-$cc.bdf"
    same "$bdf" "$tmp/second-as-first-$cc.bdf" || failed=1
    aquery_json "$tmp/aquery2-$cc.json" "${remote[@]}" || fail "bazel aquery in the second checkout failed"
    in_env python3 "$tmp/check_bdf.py" records --bdf "$tmp/second-$cc/example.bdf" \
        --aquery "$tmp/aquery2-$cc.json" \
        --working-dir "$execroot" --project-name example --compiler "$cc" || failed=1
    use_checkout "$first_ws" "ob-$cc"

    # 4. --withBuild: the user's build and the BDF in one.
    (cd "$ws" && "${bazel_cmd[@]}" clean) > /dev/null 2>&1
    aspect_cmd "$tmp/with-build" "$tmp/with-build.log" --withBuild -- "${cache[@]}" //... ||
        fail "tarnwick-capture --route aspect --withBuild failed: $(tail -5 "$tmp/with-build.log")"
    same "$bdf" "$tmp/with-build/example.bdf" || failed=1
    [[ $(object_files "$execroot") -gt 0 ]] || fail "--withBuild made no object file"

    # 5. A build of one's own, then the BDF from its events.
    (cd "$ws" && "${bazel_cmd[@]}" build "${cache[@]}" --config=tarnwick_aspect \
        "--build_event_json_file=$tmp/events.json" //...) > "$tmp/own-build.log" 2>&1 ||
        fail "bazel build --config=tarnwick_aspect failed: $(tail -5 "$tmp/own-build.log")"
    mkdir -p "$tmp/from-events"
    "$capture" --projectName example --bdfOutputDir "$tmp/from-events" \
        --fragmentsFrom "$tmp/events.json" > "$tmp/from-events.log" 2>&1 ||
        fail "tarnwick-capture --fragmentsFrom failed: $(tail -5 "$tmp/from-events.log")"
    same "$bdf" "$tmp/from-events/example.bdf" || failed=1

    # 6. Edits: a source, a header, and one target's options.
    echo "// edited" >> "$ws/lib/src/greeter.cc"
    echo "// edited" >> "$ws/lib/include/greeter/greeter.h"
    python3 - "$ws/lib/BUILD" << 'PY'
import sys
path = sys.argv[1]
text = open(path).read()
# The first -std=c++17 is //lib:greeter's.
edited = text.replace('"-std=c++17",', '"-std=c++17",\n        "-DTARNWICK_EDITED=1",', 1)
assert edited != text, "no -std=c++17 in lib/BUILD"
open(path, "w").write(edited)
PY
    aspect_cmd "$tmp/edited" "$tmp/edited.log" -- "${cache[@]}" //... ||
        fail "tarnwick-capture --route aspect after the edits failed: $(tail -5 "$tmp/edited.log")"
    edited="$tmp/edited/example.bdf"
    [[ $(count_records "$edited") == $(count_records "$bdf") ]] ||
        fail "after the edits $(count_records "$edited") records, before $(count_records "$bdf")"
    [[ $(grep -c '^arg=-DTARNWICK_EDITED=1$' "$edited" || true) == 1 ]] ||
        fail "the edited target's record does not carry its new option once"
    # The other records are those of before.
    grep -v '^arg=-DTARNWICK_EDITED=1$' "$edited" > "$tmp/edited-rest.bdf"
    same "$bdf" "$tmp/edited-rest.bdf" || failed=1
done

if [[ $failed != 0 ]]; then
    echo "FAILED"
    exit 1
fi
echo "PASSED"
