#!/usr/bin/env bash
# Time and peak memory of `tarnwick-bdf check`, `dedupe` and `verify`'s quick
# look on one large BDF, against `wc -l` on the same file:
#
#   bench/bdf_memory.sh [BUILD_DIR] [MIB]      (defaults: build, 1024)
#
# The BDF is made at bench time in a temporary directory: Bazel-like compile
# records of about 40 arguments (about 2 KiB each) whose working directory,
# compiler, source and -include file exist, so that the quick look passes
# them; one record in ten repeats an earlier record's output, so that dedupe
# has records to drop. Each command runs once under /usr/bin/time -v (dedupe
# on a fresh copy, since it replaces the file); the page cache holds the file
# (one `cat` before). Reported: wall time, peak RSS, and both as ratios to
# `wc -l`'s time and to the file's size.
#
# TARNWICK_BDF overrides the tarnwick-bdf binary (e.g. an older build's, for
# a before-and-after table).
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$src_dir/build}" && pwd)"
mib="${2:-1024}"
bdf_tool="${TARNWICK_BDF:-$build_dir/cmd/tarnwick-bdf/tarnwick-bdf}"
[ -x "$bdf_tool" ] || { echo "no tarnwick-bdf at $bdf_tool" >&2; exit 2; }

tmp="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bdf-memory.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
bdf="$tmp/big.bdf"

python3 - "$tmp/ws" "$bdf" "$mib" << 'PY'
import os, sys
root, bdf, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
tag = "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------"
os.makedirs(os.path.join(root, "src"), exist_ok=True)
os.makedirs(os.path.join(root, "inc"), exist_ok=True)
open(os.path.join(root, "inc", "config.h"), "w").close()
sources = 1000
for i in range(sources):
    open(os.path.join(root, "src", "f%d.cc" % i), "w").close()
flags = ["-U_FORTIFY_SOURCE", "-fstack-protector", "-Wall", "-Wunused-but-set-parameter",
         "-Wno-free-nonheap-object", "-fno-omit-frame-pointer", "-std=c++17", "-MD", "-MF",
         "bazel-out/k8-fastbuild/bin/pkg/_objs/lib/f.pic.d", "-frandom-seed=x", "-fPIC",
         "-DBAZEL_CURRENT_REPOSITORY=\"\"", "-iquote", ".", "-iquote", "bazel-out/k8-fastbuild/bin",
         "-iquote", "external/bazel_tools", "-include", "inc/config.h",
         "-fno-canonical-system-headers", "-Wno-builtin-macro-redefined",
         "-D__DATE__=\"redacted\"", "-D__TIMESTAMP__=\"redacted\"", "-D__TIME__=\"redacted\""]
flags += ["-Ithird_party/include/dir%d" % i for i in range(12)]
limit = mib << 20
written = 0
n = 0
with open(bdf, "w", buffering=1 << 22) as out:
    while written < limit:
        # One record in ten compiles what an earlier one compiled.
        k = n - 5 if n % 10 == 9 else n
        args = ["/usr/bin/gcc"] + flags + ["-c", "src/f%d.cc" % (k % sources),
                                           "-o", "bazel-out/k8-fastbuild/bin/pkg/_objs/lib%d/f.pic.o" % k]
        text = (tag + "\n# owner: //pkg:lib%d\n# mnemonic: CppCompile\n"
                "# subtype: [blaze.CppCompileInfo.cpp_compile_info]\n"
                "working_dir=%s\nproject_name=big\n" % (k, root) +
                "".join("arg=%s\n" % a for a in args))
        out.write(text)
        written += len(text)
        n += 1
print("records", n)
PY
size=$(stat -c %s "$bdf")
cat "$bdf" > /dev/null

# Runs "$@" under /usr/bin/time -v; prints "<seconds> <peak KiB>".
measure() {
    /usr/bin/time -v -o "$tmp/time.txt" "$@" > "$tmp/out.txt" 2> "$tmp/err.txt" || true
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
                                          for (i = 1; i <= n; i++) s = s * 60 + p[i]; t = s }
                /Maximum resident set size/ { m = $2 }
                END { print t, m }' "$tmp/time.txt"
}

read -r wc_s wc_kib < <(measure wc -l "$bdf")
read -r check_s check_kib < <(measure "$bdf_tool" check "$bdf")
tail -n 1 "$tmp/out.txt" >&2
cp "$bdf" "$tmp/copy.bdf"
cat "$tmp/copy.bdf" > /dev/null
read -r dedupe_s dedupe_kib < <(measure "$bdf_tool" dedupe "$tmp/copy.bdf")
cat "$tmp/out.txt" "$tmp/err.txt" >&2
rm -f "$tmp/copy.bdf"
read -r verify_s verify_kib < <(measure "$bdf_tool" verify --quiet "$bdf")
tail -n 1 "$tmp/out.txt" >&2

echo "BDF: $size bytes ($(awk -v b="$size" 'BEGIN { printf "%.2f", b / 1e9 }') GB); tarnwick-bdf: $bdf_tool"
echo
echo "| command | wall (s) | / wc -l | peak RSS (MiB) | / file size |"
echo "|---|---:|---:|---:|---:|"
row() {
    awk -v name="$1" -v s="$2" -v kib="$3" -v wc="$wc_s" -v size="$size" 'BEGIN {
        printf "| %s | %.2f | %.2f | %.1f | %.3f |\n", name, s, (wc > 0 ? s / wc : 0),
               kib / 1024, kib * 1024 / size }'
}
row "wc -l" "$wc_s" "$wc_kib"
row "check" "$check_s" "$check_kib"
row "dedupe" "$dedupe_s" "$dedupe_kib"
row "verify (quick look)" "$verify_s" "$verify_kib"
