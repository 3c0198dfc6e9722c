#!/usr/bin/env bash
# Builds examples/bazel with a real Bazel, once with gcc and once with clang,
# with tarnwick wired in as an extra_action, and checks the BDF it wrote:
#
#   run_bazel_test.sh <cmake build dir> <source dir> <tarnwick binary> [cmake]
#
# TARNWICK_TEST_BAZEL chooses the Bazel and the wiring (bazel_env.sh): 4.2.3
# through WORKSPACE, or 7.7.1 through MODULE.bazel or WORKSPACE.
#
# For each compiler:
#   1. a clean `bazel test //...` of the example with the action listener,
#      running tarnwick from a temporary install tree (cmake --install);
#   2. check_bdf.py compares every record with `bazel aquery` for the same
#      flags and replays each record as a syntax-only compile;
#   2a. `tarnwick-bdf check` finds the BDF whole, and `tarnwick-bdf compdb`
#      converts it; clang-check reads the clang build's compilation database
#      and parses one source of the example, run from the execution root;
#      clangd checks one source with the gcc build's `compdb --forClang`;
#   3. the action files that Bazel wrote are converted again, once with the
#      install tree's schema and once with the schema that ships with the
#      Bazel in use: both BDFs must be byte-identical, and hold the same
#      records as the BDF written during the build;
#   3a. `tarnwick-bdf verify --compile` passes on the BDF; with the generated
#       header moved out of the output tree it fails and names the header;
#   4. the action-graph route (check_action_graph_route below): tarnwick-aquery
#      on the aquery output gives the same records as the listener; then,
#      after `bazel clean`, a build from the warm disk cache runs no compile
#      action, so the listener writes nothing, while tarnwick-aquery still
#      writes every record, and every record replays; Bazel's own
#      --output=proto read with --aqueryFormat proto either gives the same
#      records or, cut short as Bazel 4.2.3 writes it, exit status 2 with a
#      message pointing to jsonproto and the BDF untouched;
#   5. after `bazel clean`, `tarnwick-bdf verify --compile` fails without
#      compiling anything and says that tarnwick-capture or a build makes
#      what is missing.
#
# Exit status 0 passed, 1 failed, 77 skipped (Bazel, clang or clang-check not
# installed; scripts/setup.sh --bazel installs them). TARNWICK_KEEP_BAZEL_TMP=1
# keeps the temporary directory for inspection.
set -euo pipefail

build_dir="$1"
src_dir="$2"
tool_binary="$3"
cmake_cmd="${4:-cmake}"
here="$(cd "$(dirname "$0")" && pwd)"
skip_status=77

if [[ ! -x "$tool_binary" ]]; then
    echo "FAIL: tarnwick is not built ($tool_binary)"
    exit 1
fi

tmp="$(mktemp -d /tmp/tarnwick-bazel-test.XXXXXX)"
# The extra actions run without a sandbox, so the BDF directory may lie
# anywhere: the gcc build writes to one outside /tmp, which a sandbox would
# keep read-only.
outside_tmp="$(mktemp -d /var/tmp/tarnwick-bazel-test-bdf.XXXXXX)"
rc_file=/dev/null
bazel_bin=bazel
output_bases=()
cleanup() {
    local ob
    for ob in "${output_bases[@]}"; do
        "$bazel_bin" --bazelrc="$rc_file" --output_user_root="$tmp/bazel-root" --output_base="$ob" \
            shutdown > /dev/null 2>&1 || true
    done
    if [[ "${TARNWICK_KEEP_BAZEL_TMP:-0}" == 1 ]]; then
        echo "kept $tmp and $outside_tmp"
    else
        rm -rf "$outside_tmp"
        chmod -R u+w "$tmp" 2> /dev/null || true
        rm -rf "$tmp"
    fi
}
trap cleanup EXIT

# The Bazel under test and its offline flags; never installs anything.
# shellcheck source=tests/bazel/bazel_env.sh
source "$here/bazel_env.sh"
echo "$bazel_version, wired through $wiring"
if [[ ! -x "$bazel_root/usr/bin/protoc" ]]; then
    echo "SKIPPED: protoc is not installed where Bazel $bazel_major runs (the example's cc_proto_library); run scripts/setup.sh --bazel"
    exit $skip_status
fi
bazel_schema="$bazel_root/usr/share/bazel/embedded_tools/src/main/protobuf/extra_actions_base.proto"
# The replays run where that Bazel's compilers are.
cp "$here/check_bdf.py" "$tmp/check_bdf.py"
if [[ ! -f "$bazel_schema" ]]; then
    echo "FAIL: Bazel's schema $bazel_schema is missing (package bazel-bootstrap-data)"
    exit 1
fi

# Two install trees: ours, and the same with the schema of the Bazel in use.
inst="$tmp/inst"
inst_bazel="$tmp/inst-bazel-schema"
"$cmake_cmd" --install "$build_dir" --prefix "$inst" > "$tmp/install.log"
# The installed tool must be the one just built. Installing may rewrite the
# binary's run path, so compare what the two say of themselves (the built one
# placed beside the installed one, where it finds the resources).
cp "$tool_binary" "$inst/bin/tarnwick.built"
if [[ "$("$inst/bin/tarnwick.built" --version 2>&1)" != "$("$inst/bin/tarnwick" --version 2>&1)" ]]; then
    echo "FAIL: the installed tarnwick is not $tool_binary"
    exit 1
fi
rm "$inst/bin/tarnwick.built"
cp -a "$inst" "$inst_bazel"
cp "$bazel_schema" "$inst_bazel/resources/integration/bazel/extra_actions_base.proto"


# Debian's clang-tools installs clang-check, perhaps only with a version suffix.
clang_check="$(in_env bash -c 'command -v clang-check || compgen -c clang-check- | sort -V | tail -1' ||
    true)"
if [[ -z "$clang_check" ]]; then
    echo "clang-check is not installed (Debian clang-tools): the compilation database is not read"
fi

compilers=(gcc)
if in_env sh -c 'command -v clang' > /dev/null; then
    compilers+=(clang)
else
    echo "clang is not installed: only the gcc build is checked"
fi

# --- The action-graph route --------------------------------------------------
#   check_action_graph_route <cc> <workspace> <execroot> <listener BDF> <bazel command...>
# Uses $tmp, $inst, $here and the build flags in "${flags[@]}"; moves the
# listener's BDF aside. Returns 1 when a check failed.
check_action_graph_route() {
    local cc="$1" workspace="$2" execroot="$3" listener_bdf="$4"
    shift 4
    local bazel=("$@") status=0
    local out="$tmp/aquery-route-$cc" first="$tmp/listener-first-build-$cc.bdf"
    mkdir -p "$out/graph" "$out/cached"
    local aquery_args=(--workingDirectory "$execroot" --projectName example)

    echo "--- action graph ($cc) ---"
    if ! "$inst/bin/tarnwick-aquery" --aqueryOutput "$tmp/aquery-$cc.json" "${aquery_args[@]}" \
        --bdfOutputDir "$out/graph"; then
        echo "FAIL: tarnwick-aquery failed on the aquery output of the $cc build"
        return 1
    fi
    python3 "$here/check_bdf.py" same-records "$listener_bdf" "$out/graph/example.bdf" || status=1

    # Everything from the cache: the listener's extra actions are cache hits too.
    mv "$listener_bdf" "$first"
    if ! (cd "$workspace" && CC=$cc "${bazel[@]}" clean && CC=$cc "${bazel[@]}" build \
        "${flags[@]}" //...) > "$tmp/cached-build-$cc.log" 2>&1; then
        echo "FAIL: the build from the disk cache with $cc failed:"
        tail -20 "$tmp/cached-build-$cc.log"
        return 1
    fi
    if [[ -s "$listener_bdf" ]]; then
        echo "FAIL: the listener wrote $(grep -c '^-------' "$listener_bdf") records in a build" \
            "from the disk cache; it was expected to write none"
        status=1
    else
        echo "the build from the disk cache: the listener wrote no record"
    fi
    # Bazel 7 fetches from a cache only the outputs of the targets asked for
    # (--remote_download_outputs=toplevel): the header that @extlib's tool
    # writes is not one of them, and only the compile prerequisites' output
    # group (tarnwick-capture's build) makes it.
    local ext_header
    ext_header="$(find "$execroot/bazel-out/" -path '*/bin/external/extlib*/ext_config.h' | head -1)"
    if [[ $bazel_major -ge 7 ]]; then
        if [[ -n "$ext_header" ]]; then
            echo "FAIL: the build from the disk cache fetched $ext_header, not a top-level output"
            return 1
        fi
        if ! (cd "$workspace" && CC=$cc "${bazel[@]}" build "${flags[@]}" \
            --output_groups=compilation_prerequisites_INTERNAL_ //...) \
            >> "$tmp/cached-build-$cc.log" 2>&1 ||
            [[ -z "$(find "$execroot/bazel-out/" -path '*/bin/external/extlib*/ext_config.h')" ]]; then
            echo "FAIL: the compile prerequisites' build did not make @extlib's ext_config.h"
            return 1
        fi
        echo "the build from the disk cache left out @extlib's generated header" \
            "(--remote_download_outputs=toplevel); the compile prerequisites' build made it"
    elif [[ -z "$ext_header" ]]; then
        echo "FAIL: the build from the disk cache made no @extlib ext_config.h"
        return 1
    fi
    if ! (cd "$workspace" && CC=$cc "${bazel[@]}" aquery "${flags[@]}" --include_aspects --output=jsonproto \
        'mnemonic("CppCompile", deps(//...))' > "$out/cached/actions.json" \
        2> "$out/cached/aquery.log") ||
        ! "$inst/bin/tarnwick-aquery" --aqueryOutput - "${aquery_args[@]}" \
            --bdfOutputDir "$out/cached" < "$out/cached/actions.json"; then
        echo "FAIL: aquery or tarnwick-aquery failed after the build from the disk cache"
        return 1
    fi
    python3 "$here/check_bdf.py" same-records "$first" "$out/cached/example.bdf" || status=1
    in_env python3 "$tmp/check_bdf.py" records --bdf "$out/cached/example.bdf" \
        --aquery "$out/cached/actions.json" --working-dir "$execroot" --project-name example \
        --compiler "$cc" || status=1

    # Bazel's own binary graph. Bazel 4.2.3 ends it inside a field: the reader
    # must say so, point to jsonproto and leave the BDF alone. Where Bazel
    # writes it whole, it must give the same records as jsonproto.
    mkdir -p "$out/proto"
    cp "$out/cached/example.bdf" "$out/proto/example.bdf"
    if ! (cd "$workspace" && CC=$cc "${bazel[@]}" aquery "${flags[@]}" --include_aspects --output=proto \
        'mnemonic("CppCompile", deps(//...))' > "$out/proto/actions.pb" 2> "$out/proto/aquery.log"); then
        echo "FAIL: bazel aquery --output=proto failed"
        return 1
    fi
    local proto_status=0
    "$inst/bin/tarnwick-aquery" --aqueryOutput "$out/proto/actions.pb" --aqueryFormat proto \
        "${aquery_args[@]}" --bdfOutputDir "$out/proto" > /dev/null 2> "$out/proto/err" ||
        proto_status=$?
    if [[ $proto_status == 0 ]]; then
        python3 "$here/check_bdf.py" same-records "$out/cached/example.bdf" "$out/proto/example.bdf" ||
            status=1
        echo "tarnwick-aquery --aqueryFormat proto: Bazel's proto output read whole"
    elif [[ $proto_status == 2 ]] && grep -q "ends inside a message" "$out/proto/err" &&
        grep -q "jsonproto" "$out/proto/err" &&
        cmp -s "$out/cached/example.bdf" "$out/proto/example.bdf"; then
        echo "tarnwick-aquery --aqueryFormat proto on Bazel's cut-short proto output: exit 2," \
            "the BDF untouched: $(head -1 "$out/proto/err")"
    else
        echo "FAIL: tarnwick-aquery --aqueryFormat proto on Bazel's proto output: status" \
            "$proto_status, $(cat "$out/proto/err")"
        status=1
    fi
    return $status
}

# --- tarnwick-bdf verify -------------------------------------------------------
#   check_verify_built <cc> <bdf> <execroot>: right after the build.
check_verify_built() {
    local cc="$1" bdf="$2" execroot="$3" status=0 header log
    log="$tmp/verify-$cc.log"
    if ! in_env "$inst/bin/tarnwick-bdf" verify --compile --quiet "$bdf" > "$log" 2>&1; then
        echo "FAIL: tarnwick-bdf verify --compile fails on the $cc build's BDF:"
        tail -20 "$log"
        return 1
    fi
    echo "tarnwick-bdf verify --compile: $(tail -1 "$log")"
    header="$(find "$execroot/bazel-out/" -path '*/bin/lib/version.h' | head -1)"
    if [[ -z "$header" ]]; then
        echo "FAIL: no generated lib/version.h in the output tree of the $cc build"
        return 1
    fi
    mv "$header" "$header.aside"
    if in_env "$inst/bin/tarnwick-bdf" verify --compile --quiet "$bdf" > "$log" 2>&1 ||
        ! grep -q "compile error: .*" "$log" || ! grep -q "lib/version.h" "$log"; then
        echo "FAIL: without the generated header, verify --compile did not fail naming it:"
        tail -20 "$log"
        status=1
    else
        echo "without the generated header: $(grep -m1 'version.h' "$log" | sed 's/^ *//')"
    fi
    mv "$header.aside" "$header"
    return $status
}

#   check_verify_cleaned <cc> <bdf>: after `bazel clean`.
check_verify_cleaned() {
    local cc="$1" bdf="$2" log
    log="$tmp/verify-cleaned-$cc.log"
    if in_env "$inst/bin/tarnwick-bdf" verify --compile --quiet "$bdf" > "$log" 2>&1 ||
        grep -q "compile error" "$log" || ! grep -q " 0 ok, " "$log" ||
        ! grep -q '`tarnwick-capture` or a build makes' "$log"; then
        echo "FAIL: after bazel clean, verify --compile did not fail every record before compiling,"
        echo "      saying that tarnwick-capture or a build makes what is missing:"
        tail -20 "$log"
        return 1
    fi
    echo "after bazel clean: $(grep -m1 '^verified ' "$log"); $(head -1 "$log" | sed 's/.*): //')"
}

failed=0
for cc in "${compilers[@]}"; do
    echo "=== $cc ==="
    # A workspace of its own per build: the convenience symlinks (bazel-*) of
    # one output base would otherwise be packages to the other.
    workspace="$tmp/ws-$cc"
    cp -r "$src_dir/examples/bazel" "$workspace"
    rm -f "$workspace"/bazel-*
    # The example is wired as a user would wire it, to the install tree in
    # /opt/tarnwick (one line in WORKSPACE, one in .bazelrc); here that tree
    # is the temporary one.
    (cd "$workspace" && sed -i "s|/opt/tarnwick/|$inst/|g" "${wiring_files[@]}")
    if ! grep -q "^local_repository(name = \"tarnwick\", path = \"$inst/share/tarnwick/bazel\")" \
        "$workspace/WORKSPACE" ||
        ! grep -qx "    path = \"$inst/share/tarnwick/bazel\"," "$workspace/MODULE.bazel" ||
        ! grep -qx "import $inst/share/tarnwick/bazel/tarnwick.bazelrc" "$workspace/.bazelrc"; then
        echo "FAIL: the example's WORKSPACE, MODULE.bazel or .bazelrc does not wire in /opt/tarnwick"
        failed=1
        continue
    fi
    ob="$tmp/bazel-root/output-base-$cc"
    output_bases+=("$ob")
    bdf_dir="$tmp/bdf-$cc"
    [[ $cc == gcc ]] && bdf_dir="$outside_tmp/bdf-$cc"
    mkdir -p "$bdf_dir"
    # All of Bazel's state (output base, repository cache) stays in $tmp.
    bazel_cmd=("$bazel_bin" "--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root" "--output_base=$ob")
    execroot="$(cd "$workspace" && "${bazel_cmd[@]}" info execution_root 2> "$tmp/info-$cc.log")"

    flags=(
        "--repo_env=CC=$cc"
        --config=tarnwick
        "--action_env=TARNWICK_BDF_OUTPUT_DIR=$bdf_dir"
        --action_env=TARNWICK_PROJECT_NAME=example
        # For the build from the cache in check_action_graph_route.
        "--disk_cache=$tmp/disk-cache-$cc"
    )
    # With gcc tarnwick records the directory the extra action runs in (the
    # execution root); with clang the working directory is passed in.
    if [[ $cc == clang ]]; then
        flags+=("--action_env=TARNWICK_WORKING_DIR=$execroot")
    fi

    if ! (cd "$workspace" && CC=$cc "${bazel_cmd[@]}" test "${flags[@]}" //...) \
        > "$tmp/build-$cc.log" 2>&1; then
        echo "FAIL: bazel test with $cc failed:"
        tail -40 "$tmp/build-$cc.log"
        failed=1
        continue
    fi
    if grep -E "Failed to parse|CHECK failed|ERROR: " "$tmp/build-$cc.log"; then
        echo "FAIL: tarnwick reported problems during the $cc build"
        failed=1
    fi

    (cd "$workspace" && CC=$cc "${bazel_cmd[@]}" aquery "${flags[@]}" --include_aspects --output=jsonproto \
        'mnemonic("CppCompile", deps(//...))' > "$tmp/aquery-$cc.json" 2> "$tmp/aquery-$cc.log") || {
        echo "FAIL: bazel aquery with $cc failed:"
        tail -20 "$tmp/aquery-$cc.log"
        failed=1
        continue
    }

    bdf="$bdf_dir/example.bdf"
    if [[ ! -s "$bdf" ]]; then
        echo "FAIL: no BDF at $bdf"
        ls -la "$bdf_dir"
        failed=1
        continue
    fi
    in_env python3 "$tmp/check_bdf.py" records --bdf "$bdf" --aquery "$tmp/aquery-$cc.json" \
        --working-dir "$execroot" --project-name example --compiler "$cc" || failed=1

    # tarnwick-bdf: the BDF is whole, and its compilation database is read by
    # a real client, clang-check, run from the execution root on one source.
    # The gcc build's arguments hold gcc-only options that clang refuses, so
    # clang-check reads the clang build's database.
    if ! "$inst/bin/tarnwick-bdf" check "$bdf" > "$tmp/bdf-check-$cc.log" 2>&1; then
        echo "FAIL: tarnwick-bdf check finds the $cc build's BDF damaged:"
        cat "$tmp/bdf-check-$cc.log"
        failed=1
    fi
    compdb_dir="$tmp/compdb-$cc"
    mkdir -p "$compdb_dir"
    if ! "$inst/bin/tarnwick-bdf" compdb "$bdf" --output "$compdb_dir/compile_commands.json"; then
        echo "FAIL: tarnwick-bdf compdb failed on the $cc build's BDF"
        failed=1
    elif [[ $cc == clang && -n "$clang_check" ]]; then
        source_file="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0]["file"])' \
            "$compdb_dir/compile_commands.json")"
        if (cd "$execroot" && in_env "$clang_check" -p "$compdb_dir" "$source_file") \
            > "$tmp/clang-check.log" 2>&1; then
            echo "clang-check parsed $source_file with tarnwick-bdf's compilation database"
        else
            echo "FAIL: clang-check could not parse $source_file with tarnwick-bdf's compilation database:"
            tail -20 "$tmp/clang-check.log"
            failed=1
        fi
    fi

    # compdb --forClang makes the gcc build's database one that clangd reads.
    for_clang="$compdb_dir/for-clang"
    if [[ $cc == gcc ]] && command -v clangd > /dev/null && mkdir -p "$for_clang" &&
        "$inst/bin/tarnwick-bdf" compdb "$bdf" --forClang --output "$for_clang/compile_commands.json"; then
        source_file="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0]["file"])' \
            "$for_clang/compile_commands.json")"
        if (cd "$execroot" && HOME="$tmp" clangd --check="$source_file" \
            --compile-commands-dir="$for_clang") > "$tmp/clangd.log" 2>&1; then
            echo "clangd checked $source_file with compdb --forClang's database of the gcc build"
        else
            echo "FAIL: clangd --check failed on $source_file with compdb --forClang's database:"
            grep -E '^E\[' "$tmp/clangd.log" | tail -20
            failed=1
        fi
    fi

    # The action files stay in the output tree after the build.
    mapfile -t action_files < <(find "$execroot/bazel-out/" -path '*/extra_actions/*' \
        -name '*.xa' | sort)
    echo "${#action_files[@]} action files"
    for tree in "$inst" "$inst_bazel"; do
        rm -rf "$tree/out"
        mkdir -p "$tree/out"
        for f in "${action_files[@]}"; do
            TARNWICK_BDF_OUTPUT_DIR="$tree/out" TARNWICK_WORKING_DIR="$execroot" \
                TARNWICK_PROJECT_NAME=example "$tree/bin/tarnwick" --targetInputFile "$f" ||
                {
                    echo "FAIL: tarnwick ($tree) failed on $f"
                    failed=1
                }
        done
    done
    if cmp "$inst/out/example.bdf" "$inst_bazel/out/example.bdf"; then
        echo "our schema and Bazel's give identical BDFs ($(grep -c '^-------' "$inst/out/example.bdf") records)"
    else
        echo "FAIL: our schema and Bazel's give different BDFs:"
        diff "$inst/out/example.bdf" "$inst_bazel/out/example.bdf" | head -20
        failed=1
    fi
    python3 "$here/check_bdf.py" same-records "$bdf" "$inst/out/example.bdf" || failed=1

    cp "$bdf" "$tmp/verified-$cc.bdf"
    check_verify_built "$cc" "$tmp/verified-$cc.bdf" "$execroot" || failed=1

    check_action_graph_route "$cc" "$workspace" "$execroot" "$bdf" "${bazel_cmd[@]}" || failed=1

    (cd "$workspace" && CC=$cc "${bazel_cmd[@]}" clean > /dev/null 2>&1) || true
    check_verify_cleaned "$cc" "$tmp/verified-$cc.bdf" || failed=1

    "${bazel_cmd[@]}" shutdown > /dev/null 2>&1 || true
done

if [[ $failed != 0 ]]; then
    echo "FAILED"
    exit 1
fi
if [[ -z "$clang_check" ]]; then
    echo "SKIPPED: the builds passed, but clang-check is not installed; run scripts/setup.sh --bazel"
    exit $skip_status
fi
if [[ ${#compilers[@]} -lt 2 ]]; then
    echo "SKIPPED: the gcc build passed, but clang is not installed; run scripts/bazel-setup.sh"
    exit $skip_status
fi
echo "PASSED"
