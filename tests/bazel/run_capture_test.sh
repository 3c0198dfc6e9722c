#!/usr/bin/env bash
# tarnwick-capture against a real Bazel and a real remote cache, with gcc and
# with clang, on copies of examples/bazel:
#
#   run_capture_test.sh <cmake build dir> <source dir> [cmake]
#
# TARNWICK_TEST_BAZEL chooses the Bazel and the wiring (bazel_env.sh): 4.2.3
# through WORKSPACE, or 7.7.1 through MODULE.bazel or WORKSPACE.
#
# For each compiler:
#   1. warm disk cache: a clean build with the listener, --disk_cache and
#      --remote_cache (nginx, below) fills both caches; `bazel clean` and the
#      same build again runs nothing, so the listener writes nothing; then
#      `bazel clean` once more and tarnwick-capture, with standard input
#      closed and not on a terminal. Its records equal the listener's of the
#      first build; no object file was made; the genrule's header was; every
#      record replays as a syntax-only compile from its working directory,
#      the one that includes the generated header too, and `tarnwick-bdf
#      verify --compile` passes on the BDF. The aquery step asks for the
#      format that the Bazel in use writes best: streamed_proto from Bazel 7
#      on, jsonproto before. With --noPrerequisites
#      after `bazel clean` the records are the same but the header is missing;
#   2. (gcc) `-c opt --config=...` reach every step: the records equal
#      aquery's for the same options and replay;
#   3. (gcc) Bazel failing: a pattern that does not exist, a broken BUILD
#      file (in the build and in the aquery step): exit status 2, the step
#      named, the BDF untouched;
#   4. (gcc) `bazel run @tarnwick//:capture` writes the same records; target
#      names with ' and " are quoted for the query and give their records;
#   5. remote cache: a second copy of the workspace, at another path with an
#      output base of its own, builds everything from the remote cache (the
#      listener writes nothing there); after `bazel clean`, tarnwick-capture
#      there writes every record with that checkout's execution root as
#      working directory, and every record replays;
#   6. Build without the Bytes: a third checkout whose .bazelrc sets the
#      remote cache and --remote_download_minimal builds everything from the
#      cache, leaving no output on disk; after `bazel clean` tarnwick-capture
#      there exits 0, every generated header is on disk and `tarnwick-bdf
#      verify --compile` passes every record;
#   7. (gcc) --keep_going with a package whose genrule fails: exit status 3,
#      the broken package named, the records of every other compile written
#      and compiling.
# The example's cc_proto_library (proto/) has its .pb.cc compiled by an
# aspect: its records are among the listener's and capture's alike.
# The remote cache is Debian's nginx with WebDAV PUT, started on 127.0.0.1 on
# a free port with its own prefix in the temporary directory, and stopped at
# the end.
#
# Exit status 0 passed, 1 failed, 77 skipped (Bazel, clang or nginx not
# installed: scripts/setup.sh --bazel). TARNWICK_KEEP_BAZEL_TMP=1 keeps the
# temporary directory.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
test_name=capture
# shellcheck source=tests/bazel/test_start.sh
source "$here/test_start.sh" "$@"
if [[ -z "$nginx" ]]; then
    echo "SKIPPED: nginx is not installed (the remote cache); run scripts/setup.sh --bazel"
    exit $skip_status
fi
echo "$bazel_version, wired through $wiring," \
    "nginx $(dpkg-query -W -f='${Version}' nginx 2> /dev/null || echo '(version unknown)')"

inst="$tmp/inst"
"$cmake_cmd" --install "$build_dir" --prefix "$inst" > "$tmp/install.log"
capture="$inst/bin/tarnwick-capture"
# tarnwick-capture's Bazel, through a script that writes down each command.
commands_log="$tmp/capture-bazel-commands.log"
cat > "$tmp/logging-bazel" << SCRIPT
#!/bin/sh
echo "\$*" >> "$commands_log"
exec "$bazel_bin" "\$@"
SCRIPT
chmod +x "$tmp/logging-bazel"
# The format that tarnwick-capture must choose for this Bazel.
expected_format=jsonproto
[[ $bazel_major -lt 7 ]] || expected_format=streamed_proto

# --- The remote cache: nginx with WebDAV PUT on a free port -----------------
# shellcheck source=tests/bazel/remote_cache.sh
source "$here/remote_cache.sh"
start_remote_cache
echo "remote cache: nginx (pid $nginx_pid) on 127.0.0.1:$port"

# The object files of the targets: a tool that writes a header (@extlib's)
# is built for the header, in the tool configuration (host, *-exec-*).
object_files() {
    find "$1/bazel-out/" -name '*.o' -not -path '*/bazel-out/host/*' \
        -not -path '*/bazel-out/*-exec-*' 2> /dev/null | wc -l
}
generated_header() { find "$1/bazel-out/" -path '*/bin/lib/version.h' 2> /dev/null | head -1; }
# The generated files that the example's compiles read, those of them missing.
missing_generated() { # <execution root>
    local f
    for f in lib/version.h lib/build_info.h proto/greeting.pb.h proto/greeting.pb.cc; do
        [[ -n "$(find "$1/bazel-out/" -path "*/bin/$f" 2> /dev/null | head -1)" ]] || echo "$f"
    done
}
# The records of the generated protobuf code (compiles that an aspect makes).
proto_records() { grep -c '^arg=bazel-out/.*/proto/greeting\.pb\.cc$' "$1" || true; }
progress_lines() { grep -c '^tarnwick-capture: \[' "$1" || true; }

# A copy of the example wired to the temporary install tree.
make_workspace() { # <dir>
    cp -r "$src_dir/examples/bazel" "$1"
    rm -f "$1"/bazel-*
    (cd "$1" && sed -i "s|/opt/tarnwick/|$inst/|g" "${wiring_files[@]}")
    echo "build:capture_check --copt=-DTARNWICK_CAPTURE_CHECK=1" >> "$1/.bazelrc"
}

# Makes the checkout at <dir> with its own output base <name> the one that
# bazel_cmd and capture_cmd run in (ws, startup, bazel_cmd, capture_startup).
use_checkout() { # <dir> <output base name>
    ws="$1"
    make_workspace "$ws"
    output_bases+=("$tmp/bazel-root/$2")
    startup=("--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root" "--output_base=$tmp/bazel-root/$2")
    bazel_cmd=("$bazel_bin" "${startup[@]}")
    capture_startup=()
    for o in "${startup[@]}"; do capture_startup+=("--startupOption=$o"); done
}

# The aquery output for `check_bdf.py records`, with the given options.
aquery_json() { # <workspace> <output json> <options...>
    local ws="$1" out="$2"
    shift 2
    (cd "$ws" && "${bazel_cmd[@]}" aquery "$@" --include_aspects --output=jsonproto \
        'mnemonic("CppCompile", deps(//...))' > "$out" 2> "$out.log")
}

for cc in "${compilers[@]}"; do
    echo "=== $cc ==="
    use_checkout "$tmp/ws-$cc" "ob-$cc"
    execroot="$(cd "$ws" && "${bazel_cmd[@]}" info execution_root 2> /dev/null)"
    listener_dir="$tmp/listener-$cc"
    mkdir -p "$listener_dir"
    flags=(
        "--repo_env=CC=$cc"
        --config=tarnwick
        "--action_env=TARNWICK_BDF_OUTPUT_DIR=$listener_dir"
        --action_env=TARNWICK_PROJECT_NAME=example
        "--disk_cache=$tmp/disk-cache-$cc"
        "--remote_cache=http://127.0.0.1:$port/$cc"
    )
    [[ $cc != clang ]] || flags+=("--action_env=TARNWICK_WORKING_DIR=$execroot")
    # tarnwick-capture runs without the listener: with it, the extra actions
    # that Bazel always builds would run every compile. The listener's
    # --action_env values change no compile command.
    cflags=("--repo_env=CC=$cc" "--disk_cache=$tmp/disk-cache-$cc" "--remote_cache=http://127.0.0.1:$port/$cc")
    capture_cmd() { # <bdf dir> <tarnwick-capture options...> -- <bazel arguments...>
        local dir="$1"
        shift
        mkdir -p "$dir"
        (cd "$ws" && "$capture" --bazel "$tmp/logging-bazel" "${capture_startup[@]}" --projectName example --bdfOutputDir "$dir" "$@")
    }

    # 1. The warm disk cache.
    if ! (cd "$ws" && "${bazel_cmd[@]}" build "${flags[@]}" //...) > "$tmp/build-$cc.log" 2>&1; then
        fail "the first build with $cc failed:"
        tail -30 "$tmp/build-$cc.log"
        continue
    fi
    first="$tmp/listener-first-$cc.bdf"
    mv "$listener_dir/example.bdf" "$first"
    echo "first build: the listener wrote $(count_records "$first") records"
    (cd "$ws" && "${bazel_cmd[@]}" clean && "${bazel_cmd[@]}" build "${flags[@]}" //...) \
        > "$tmp/cached-build-$cc.log" 2>&1 || fail "the build from the disk cache with $cc failed"
    [[ $(count_records "$listener_dir/example.bdf") == 0 ]] ||
        fail "the listener wrote records in the build from the disk cache"
    (cd "$ws" && "${bazel_cmd[@]}" clean) > /dev/null 2>&1
    if ! capture_cmd "$tmp/capture-$cc" -- "${cflags[@]}" //... <&- > "$tmp/capture-$cc.out" \
        2> "$tmp/capture-$cc.log"; then
        fail "tarnwick-capture with $cc failed:"
        tail -20 "$tmp/capture-$cc.log"
        continue
    fi
    cap="$tmp/capture-$cc/example.bdf"
    aquery_line="$(grep -E '(^| )aquery ' "$commands_log" | tail -1)"
    if [[ "$aquery_line" == *" --output=$expected_format "* ]]; then
        echo "tarnwick-capture chose --output=$expected_format for $bazel_version"
    else
        fail "tarnwick-capture's aquery for $bazel_version: $aquery_line (expected --output=$expected_format)"
    fi
    echo "tarnwick-capture after bazel clean: $(count_records "$cap") records," \
        "$(object_files "$execroot") object files, generated header: $(generated_header "$execroot")"
    [[ $(object_files "$execroot") == 0 ]] || fail "the prerequisites build made object files"
    [[ -n "$(generated_header "$execroot")" ]] || fail "the prerequisites build made no lib/version.h"
    [[ $(progress_lines "$tmp/capture-$cc.log") == 0 && ! -s "$tmp/capture-$cc.out" ]] ||
        fail "tarnwick-capture printed status lines with standard input closed, not on a terminal"
    python3 "$here/check_bdf.py" same-records "$first" "$cap" || failed=1
    echo "generated protobuf code: the listener $(proto_records "$first"), tarnwick-capture $(proto_records "$cap") records"
    [[ $(proto_records "$first") == 1 && $(proto_records "$cap") == 1 ]] ||
        fail "the compile of proto/greeting.pb.cc (made by an aspect) is not recorded once by both"
    aquery_json "$ws" "$tmp/aquery-$cc.json" "${cflags[@]}" || fail "bazel aquery failed"
    in_env python3 "$tmp/check_bdf.py" records --bdf "$cap" --aquery "$tmp/aquery-$cc.json" \
        --working-dir "$execroot" --project-name example --compiler "$cc" || failed=1
    # What the analysis will find: every record compiles again, although no
    # full build ran after bazel clean.
    if ! in_env "$inst/bin/tarnwick-bdf" verify --compile --quiet "$cap" > "$tmp/verify-$cc.log" 2>&1; then
        fail "tarnwick-bdf verify --compile fails on tarnwick-capture's BDF after bazel clean:"
        tail -20 "$tmp/verify-$cc.log"
    else
        echo "tarnwick-bdf verify --compile after tarnwick-capture: $(tail -1 "$tmp/verify-$cc.log")"
    fi

    (cd "$ws" && "${bazel_cmd[@]}" clean) > /dev/null 2>&1
    capture_cmd "$tmp/noprereq-$cc" --noPrerequisites -- "${cflags[@]}" //... \
        2> "$tmp/noprereq-$cc.log" || fail "tarnwick-capture --noPrerequisites failed"
    python3 "$here/check_bdf.py" same-records "$first" "$tmp/noprereq-$cc/example.bdf" || failed=1
    [[ -z "$(generated_header "$execroot")" ]] ||
        fail "lib/version.h exists after bazel clean and tarnwick-capture --noPrerequisites"

    if [[ $cc == gcc ]]; then
        # 2. Options with separate values and a configuration of the workspace.
        opt=(-c opt --config capture_check)
        capture_cmd "$tmp/opt" -- "${cflags[@]}" "${opt[@]}" //... 2> "$tmp/opt.log" ||
            fail "tarnwick-capture ${opt[*]} failed"
        aquery_json "$ws" "$tmp/aquery-opt.json" "${cflags[@]}" "${opt[@]}" || fail "bazel aquery ${opt[*]} failed"
        in_env python3 "$tmp/check_bdf.py" records --bdf "$tmp/opt/example.bdf" --aquery "$tmp/aquery-opt.json" \
            --working-dir "$execroot" --project-name example --compiler "$cc" || failed=1
        grep -q '^arg=-DTARNWICK_CAPTURE_CHECK=1$' "$tmp/opt/example.bdf" &&
            grep -q '^arg=bazel-out/k8-opt/' "$tmp/opt/example.bdf" ||
            fail "the records of ${opt[*]} lack the configuration's define or the opt output paths"

        # 3. Bazel failing: exit status 2, the step named, the BDF as it was.
        cp "$cap" "$tmp/before.bdf"
        expect_failure() { # <case> <message> <tarnwick-capture arguments...>
            local name="$1" message="$2" status=0
            shift 2
            capture_cmd "$tmp/capture-$cc" "$@" 2> "$tmp/fail.log" || status=$?
            if [[ $status != 2 ]] || ! grep -qF "$message" "$tmp/fail.log" ||
                ! cmp -s "$cap" "$tmp/before.bdf"; then
                fail "$name: status $status (expected 2), expected '$message'; the BDF" \
                    "$(cmp -s "$cap" "$tmp/before.bdf" && echo unchanged || echo CHANGED):"
                tail -5 "$tmp/fail.log"
            else
                echo "$name: $(grep -F "$message" "$tmp/fail.log")"
            fi
        }
        expect_failure "a pattern that does not exist" \
            "tarnwick-capture: bazel build failed with exit status 1; every BDF is as it was" \
            -- "${cflags[@]}" //nowhere:nothing
        cp "$ws/lib/BUILD" "$tmp/BUILD.saved"
        echo 'cc_library(name = "broken", srcs = [' >> "$ws/lib/BUILD"
        expect_failure "a broken BUILD file" \
            "tarnwick-capture: bazel build failed with exit status 1; every BDF is as it was" \
            -- "${cflags[@]}" //...
        expect_failure "a broken BUILD file, --noPrerequisites" \
            "tarnwick-capture: bazel aquery failed with exit status" \
            --noPrerequisites -- "${cflags[@]}" //...
        cp "$tmp/BUILD.saved" "$ws/lib/BUILD"

        # 7. --keep_going with one broken package: a partial result, status 3.
        mkdir -p "$ws/broken"
        cat > "$ws/broken/BUILD" << 'BUILD'
genrule(
    name = "config_h",
    outs = ["config.h"],
    cmd = "echo 'the generator is broken' >&2; exit 1",
)

cc_library(
    name = "uses_config",
    srcs = ["uses_config.cc", ":config_h"],
)
BUILD
        printf '#include "broken/config.h"\nint answer() { return 42; }\n' > "$ws/broken/uses_config.cc"
        (cd "$ws" && "${bazel_cmd[@]}" clean) > /dev/null 2>&1
        status=0
        capture_cmd "$tmp/partial" -- "${cflags[@]}" --keep_going //... 2> "$tmp/partial.log" || status=$?
        if [[ $status != 3 ]] || ! grep -q '//broken:uses_config' "$tmp/partial.log"; then
            fail "--keep_going with a broken package: status $status (expected 3), //broken:uses_config" \
                "$(grep -q '//broken:uses_config' "$tmp/partial.log" && echo named || echo NOT named):"
            tail -8 "$tmp/partial.log"
        else
            echo "--keep_going with a broken package (status 3):"
            grep '^tarnwick-capture: ' "$tmp/partial.log"
        fi
        python3 "$here/check_bdf.py" same-records "$first" "$tmp/partial/example.bdf" || failed=1
        in_env "$inst/bin/tarnwick-bdf" verify --compile --quiet "$tmp/partial/example.bdf" \
            > "$tmp/verify-partial.log" 2>&1 ||
            { fail "verify --compile fails on the --keep_going BDF:"; tail -10 "$tmp/verify-partial.log"; }
        rm -rf "$ws/broken"

        # 4. bazel run @tarnwick//:capture, from a package directory.
        mkdir -p "$tmp/run"
        if (cd "$ws/lib" && "${bazel_cmd[@]}" run @tarnwick//:capture -- "${capture_startup[@]}" \
            --projectName example --bdfOutputDir "$tmp/run" -- "${cflags[@]}" //...) \
            > "$tmp/run.log" 2>&1; then
            python3 "$here/check_bdf.py" same-records "$first" "$tmp/run/example.bdf" || failed=1
        else
            fail "bazel run @tarnwick//:capture failed:"
            tail -20 "$tmp/run.log"
        fi

        # 4b. Target names with quotes, which bazel build takes: the query
        # quotes them (the query language has no escapes).
        mkdir -p "$ws/quoted"
        printf 'int quoted() { return 1; }\n' > "$ws/quoted/q.cc"
        printf '%s\n' "cc_library(name = 'c\"c', srcs = ['q.cc'])" \
            'cc_library(name = "it'"'"'s", srcs = ["q.cc"])' > "$ws/quoted/BUILD"
        if capture_cmd "$tmp/quoted" -- "${cflags[@]}" '//quoted:c"c' "//quoted:it's" \
            2> "$tmp/quoted.log"; then
            owners="$(grep '^# owner: ' "$tmp/quoted/example.bdf" | sort | tr '\n' ' ')"
            [[ "$owners" == "# owner: //quoted:c\"c # owner: //quoted:it's " ]] ||
                fail "the patterns with quotes gave the records of: $owners"
            echo "patterns with quotes: $owners"
        else
            fail "tarnwick-capture of patterns with quotes failed:"
            tail -5 "$tmp/quoted.log"
        fi
        rm -rf "$ws/quoted"
    fi

    # 5. A second checkout that takes everything from the remote cache.
    "${bazel_cmd[@]}" shutdown > /dev/null 2>&1 || true
    ws2="$tmp/second-checkout-$cc"
    use_checkout "$ws2" "ob2-$cc"
    execroot2="$(cd "$ws2" && "${bazel_cmd[@]}" info execution_root 2> /dev/null)"
    # The same action keys as the first checkout's build: the listener's
    # --action_env values are those of the first build, and the listener's
    # BDF of the first build has been moved away.
    listener2="$listener_dir"
    flags2=()
    for f in "${flags[@]}"; do [[ $f == --disk_cache=* ]] || flags2+=("$f"); done
    cflags2=("--repo_env=CC=$cc" "--remote_cache=http://127.0.0.1:$port/$cc")
    if (cd "$ws2" && "${bazel_cmd[@]}" build "${flags2[@]}" //...) > "$tmp/remote-build-$cc.log" 2>&1; then
        echo "second checkout, build from the remote cache: $(grep -E 'processes' "$tmp/remote-build-$cc.log" | tail -1);" \
            "the listener wrote $(count_records "$listener2/example.bdf") records"
        [[ $(count_records "$listener2/example.bdf") == 0 ]] ||
            fail "the listener wrote records in the build from the remote cache"
    else
        fail "the build of the second checkout from the remote cache failed:"
        tail -20 "$tmp/remote-build-$cc.log"
    fi
    (cd "$ws2" && "${bazel_cmd[@]}" clean) > /dev/null 2>&1
    if capture_cmd "$tmp/remote-$cc" -- "${cflags2[@]}" //... 2> "$tmp/remote-capture-$cc.log"; then
        aquery_json "$ws2" "$tmp/aquery2-$cc.json" "${cflags2[@]}" || fail "bazel aquery in the second checkout failed"
        in_env python3 "$tmp/check_bdf.py" records --bdf "$tmp/remote-$cc/example.bdf" \
            --aquery "$tmp/aquery2-$cc.json" --working-dir "$execroot2" --project-name example \
            --compiler "$cc" || failed=1
        [[ $(count_records "$tmp/remote-$cc/example.bdf") == $(count_records "$first") ]] ||
            fail "the second checkout gave $(count_records "$tmp/remote-$cc/example.bdf") records," \
                "the first build $(count_records "$first")"
    else
        fail "tarnwick-capture in the second checkout failed:"
        tail -20 "$tmp/remote-capture-$cc.log"
    fi
    "${bazel_cmd[@]}" shutdown > /dev/null 2>&1 || true

    # 6. Build without the Bytes, as the checkout's own .bazelrc says.
    ws3="$tmp/minimal-checkout-$cc"
    use_checkout "$ws3" "ob3-$cc"
    echo "build --remote_cache=http://127.0.0.1:$port/$cc --remote_download_minimal" >> "$ws3/.bazelrc"
    execroot3="$(cd "$ws3" && "${bazel_cmd[@]}" info execution_root 2> /dev/null)"
    if (cd "$ws3" && "${bazel_cmd[@]}" build "--repo_env=CC=$cc" //...) > "$tmp/minimal-build-$cc.log" 2>&1; then
        echo "--remote_download_minimal checkout, build: $(grep -E 'processes' "$tmp/minimal-build-$cc.log" | tail -1);" \
            "generated files missing: $(missing_generated "$execroot3" | tr '\n' ' ')"
    else
        fail "the build of the --remote_download_minimal checkout failed:"
        tail -20 "$tmp/minimal-build-$cc.log"
    fi
    (cd "$ws3" && "${bazel_cmd[@]}" clean) > /dev/null 2>&1
    status=0
    capture_cmd "$tmp/minimal-$cc" -- "--repo_env=CC=$cc" //... 2> "$tmp/minimal-capture-$cc.log" || status=$?
    if [[ $status != 0 ]]; then
        fail "tarnwick-capture in the --remote_download_minimal checkout: status $status:"
        tail -20 "$tmp/minimal-capture-$cc.log"
    else
        missing="$(missing_generated "$execroot3" | tr '\n' ' ')"
        [[ -z "$missing" ]] || fail "after tarnwick-capture with --remote_download_minimal, not on disk: $missing"
        [[ $(count_records "$tmp/minimal-$cc/example.bdf") == $(count_records "$first") ]] ||
            fail "the --remote_download_minimal checkout gave $(count_records "$tmp/minimal-$cc/example.bdf") records," \
                "the first build $(count_records "$first")"
        if in_env "$inst/bin/tarnwick-bdf" verify --compile --quiet "$tmp/minimal-$cc/example.bdf" \
            > "$tmp/verify-minimal-$cc.log" 2>&1; then
            echo "--remote_download_minimal, after bazel clean: tarnwick-capture exit 0, verify --compile:" \
                "$(tail -1 "$tmp/verify-minimal-$cc.log")"
        else
            fail "verify --compile fails on the --remote_download_minimal checkout's BDF:"
            tail -10 "$tmp/verify-minimal-$cc.log"
        fi
    fi
    "${bazel_cmd[@]}" shutdown > /dev/null 2>&1 || true
done

echo "remote cache: $(grep -c '"PUT ' "$web/access.log" || true) PUT and" \
    "$(grep -c '"GET [^"]*" 200 ' "$web/access.log" || true) served GET requests"
if [[ $failed != 0 ]]; then
    echo "FAILED"
    exit 1
fi
if [[ ${#compilers[@]} -lt 2 ]]; then
    echo "SKIPPED: gcc passed, but clang is not installed; run scripts/setup.sh --bazel"
    exit $skip_status
fi
echo "PASSED"
