#!/usr/bin/env bash
# make_action.sh OPTIONS OUT.textproto
#
# Writes a CppCompile action in protobuf text format, shaped like the ones
# Bazel hands to an extra_action: owner, id, mnemonic and the
# [blaze.CppCompileInfo.cpp_compile_info] block with the tool, OPTIONS compiler
# options, the source and output file and the inputs (sources_and_headers).
# With OPTIONS 35 the options are those of an ordinary fastbuild compile; a
# larger count adds include directories, quote directories and defines of
# further (made-up) external repositories before "-c", the way a target with
# many dependencies grows. Encode the result with encode_action or
# `protoc --encode=blaze.ExtraActionInfo`.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 OPTIONS OUT.textproto" >&2
    exit 2
fi
count=$1
out=$2
if [ "$count" -lt 35 ]; then
    echo "$0: at least 35 options" >&2
    exit 2
fi

awk -v count="$count" '
function opt(value) {
    gsub(/\\/, "\\\\", value)
    gsub(/"/, "\\\"", value)
    printf "  compiler_option: \"%s\"\n", value
    written++
}
BEGIN {
    obj = "bazel-out/k8-fastbuild/bin/lib/_objs/greeter/greeter.pic.o"
    print "owner: \"//lib:greeter\""
    print "id: \"5f2a7c9e1b3d5f7a9c1e3b5d7f9a1c3e5b7d9f1a3c5e7b9d1f3a5c7e9b1d3f5a\""
    print "mnemonic: \"CppCompile\""
    print "[blaze.CppCompileInfo.cpp_compile_info] {"
    print "  tool: \"/usr/bin/gcc\""
    # 28 options before the extra ones, 7 after: 35 in all.
    opt("-U_FORTIFY_SOURCE")
    opt("-fstack-protector")
    opt("-Wall")
    opt("-Wunused-but-set-parameter")
    opt("-fno-omit-frame-pointer")
    opt("-std=c++0x")
    opt("-MD")
    opt("-MF")
    opt("bazel-out/k8-fastbuild/bin/lib/_objs/greeter/greeter.pic.d")
    opt("-frandom-seed=" obj)
    opt("-fPIC")
    opt("-DBAZEL_CURRENT_REPOSITORY=\"\"")
    opt("-DGREETER_VERSION=\"1.2 beta\"")
    opt("-iquote")
    opt(".")
    opt("-iquote")
    opt("bazel-out/k8-fastbuild/bin")
    opt("-iquote")
    opt("external/bazel_tools")
    opt("-iquote")
    opt("bazel-out/k8-fastbuild/bin/external/bazel_tools")
    opt("-isystem")
    opt("lib/include")
    opt("-isystem")
    opt("bazel-out/k8-fastbuild/bin/lib/include")
    opt("-std=c++17")
    opt("-fno-canonical-system-headers")
    opt("-Wno-builtin-macro-redefined")
    extra = count - 35
    for (i = 0; extra > 0; i++) {
        kind = i % 4
        if (kind == 0 && extra >= 2) {
            opt("-isystem")
            opt(sprintf("external/dep_%05d/include", i))
        } else if (kind == 1 && extra >= 2) {
            opt("-iquote")
            opt(sprintf("bazel-out/k8-fastbuild/bin/external/dep_%05d", i))
        } else if (kind == 2) {
            opt(sprintf("-DDEP_%05d_ENABLED=1", i))
        } else {
            opt(sprintf("-Iexternal/dep_%05d/src", i))
        }
        extra = count - 35 - (written - 28)
    }
    opt("-D__DATE__=\"redacted\"")
    opt("-D__TIMESTAMP__=\"redacted\"")
    opt("-D__TIME__=\"redacted\"")
    opt("-c")
    opt("lib/src/greeter.cc")
    opt("-o")
    opt(obj)
    print "  source_file: \"lib/src/greeter.cc\""
    print "  output_file: \"" obj "\""
    print "  sources_and_headers: \"lib/src/greeter.cc\""
    print "  sources_and_headers: \"lib/include/greeter/greeter.h\""
    print "  sources_and_headers: \"lib/include/greeter/lang.h\""
    for (i = 0; i < 24; i++) {
        printf "  sources_and_headers: \"external/bazel_tools/tools/cpp/include_%02d.h\"\n", i
    }
    print "}"
}' > "$out"
