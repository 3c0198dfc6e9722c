#!/usr/bin/env bash
# The two goals of `tarnwick-bdf verify`:
#
#   bench/verify_bench.sh [BUILD_DIR] [quick|compile|all]   (defaults: build, quick)
#
# quick   The quick look over a synthetic BDF of 100,000 records whose files
#         all exist (Bazel-like records of about 40 arguments, one source per
#         record, an -include file that exists, include directories that do
#         not): wall time on one core (taskset -c 0, hyperfine), goal at most
#         2 s; peak RSS (/usr/bin/time -v), goal at most 2x the file's size.
# compile `verify --compile --jobs 2` over the BDF of the synthetic 1,000-target
#         workspace (bench/make_workspace.py), built once with the listener so
#         that every generated file and link exists. In the same run, each
#         record's syntax-only compile is timed alone, one after another
#         (tests/bazel/check_bdf.py's replay command); goal: the wall time of
#         verify at most 1.1x (sum of the single compiles) / 2. Needs Bazel
#         (scripts/bazel-setup.sh) and a machine with two idle cores.
#
# BUILD_DIR holds a built tarnwick-bdf; for the compile goal, a whole build
# (`cmake --build`), which is installed into a temporary tree.
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$src_dir/build}" && pwd)"
what="${2:-quick}"
records="${VERIFY_BENCH_RECORDS:-100000}"

tmp="$(mktemp -d /tmp/tarnwick-verify-bench.XXXXXX)"
cleanup_bazel=:
trap '$cleanup_bazel; chmod -R u+w "$tmp" 2> /dev/null || true; rm -rf "$tmp"' EXIT
bdf_tool="$build_dir/cmd/tarnwick-bdf/tarnwick-bdf"

quick_goal() {
    local root="$tmp/quick" bdf="$tmp/quick.bdf"
    python3 - "$root" "$bdf" "$records" << 'PY'
import os, sys
root, bdf, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
tag = "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------"
os.makedirs(os.path.join(root, "inc"), exist_ok=True)
open(os.path.join(root, "inc", "config.h"), "w").close()
out = "bazel-out/k8-fastbuild/bin"
with open(bdf, "w") as f:
    for i in range(n):
        pkg = "libs/d%d" % (i // 1000)
        if i % 1000 == 0:
            os.makedirs(os.path.join(root, pkg), exist_ok=True)
        src = "%s/l%d.cc" % (pkg, i)
        open(os.path.join(root, src), "w").close()
        obj = "%s/%s/_objs/l%d/l%d.pic" % (out, pkg, i, i)
        args = ["/usr/bin/gcc", "-U_FORTIFY_SOURCE", "-fstack-protector", "-Wall",
                "-Wunused-but-set-parameter", "-Wno-free-nonheap-object", "-fno-omit-frame-pointer",
                "-g0", "-O2", "-D_FORTIFY_SOURCE=1", "-DNDEBUG", "-ffunction-sections",
                "-fdata-sections", "-std=c++0x", "-MD", "-MF", obj + ".d", "-frandom-seed=" + obj + ".o",
                "-fPIC", "-DL%d_LEVEL=%d" % (i, i % 7), "-iquote", ".", "-iquote", out,
                "-iquote", "external/bazel_tools", "-iquote", out + "/external/bazel_tools",
                "-include", "inc/config.h", "-fno-canonical-system-headers",
                "-Wno-builtin-macro-redefined", "-D__DATE__=\"redacted\"",
                "-D__TIMESTAMP__=\"redacted\"", "-D__TIME__=\"redacted\"", "-c", src, "-o", obj + ".o"]
        f.write("%s\n# owner: //%s:l%d\n# mnemonic: CppCompile\n"
                "# subtype: [blaze.CppCompileInfo.cpp_compile_info]\nworking_dir=%s\n"
                "project_name=bench\n" % (tag, pkg, i, root))
        f.write("".join("arg=%s\n" % a for a in args))
PY
    local size
    size=$(stat -c %s "$bdf")
    echo "quick look: $records records, $((size / 1048576)) MiB ($size bytes)"
    # The page cache holds the files after the first run; hyperfine warms up.
    # `check` reads the same file with the same record reader and looks at
    # nothing; it takes the file in one piece and keeps every record, where
    # verify reads 64 KiB pieces into the same records over and over.
    hyperfine --warmup 1 --runs 5 --export-json "$tmp/quick.json" \
        "taskset -c 0 '$bdf_tool' verify --quiet '$bdf'" \
        "taskset -c 0 '$bdf_tool' check '$bdf'"
    /usr/bin/time -v "$bdf_tool" verify --quiet "$bdf" > "$tmp/quick.out" 2> "$tmp/quick.time"
    cat "$tmp/quick.out"
    python3 - "$tmp/quick.json" "$tmp/quick.time" "$size" << 'PY'
import json, re, sys
times = json.load(open(sys.argv[1]))["results"][0]
check = json.load(open(sys.argv[1]))["results"][1]
rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(sys.argv[2]).read()).group(1)) * 1024
size = int(sys.argv[3])
median = times["median"]
cpu = times["user"] + times["system"]
print("wall on one core: median %.3f s (min %.3f, max %.3f); CPU %.3f s (user %.3f, system %.3f);"
      " goal at most 2 s: %s" % (median, times["min"], times["max"], cpu, times["user"],
                                 times["system"], "met" if median <= 2 else "NOT met"))
print("check (the record reader, the whole file at once): median %.3f s, CPU %.3f s"
      % (check["median"], check["user"] + check["system"]))
print("peak RSS %.1f MiB = %.2f x the file; goal at most 2x: %s"
      % (rss / 1048576, rss / size, "met" if rss <= 2 * size else "NOT met"))
PY
}

compile_goal() {
    local n=1000 ws="$tmp/ws" bdf_dir="$tmp/bdf"
    local execroot
    cmake --install "$build_dir" --prefix "$tmp/inst" > /dev/null
    rc_file="$(TARNWICK_BAZEL_CACHE="$tmp/setup" bash "$src_dir/scripts/bazel-setup.sh" --no-install)"
    bazel_in_tmp() {
        bazel "--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root" "--output_base=$tmp/ob" "$@"
    }
    cleanup_bazel='bazel_in_tmp shutdown > /dev/null 2>&1 || true'
    python3 "$src_dir/bench/make_workspace.py" "$n" "$ws" "$tmp/inst/share/tarnwick/bazel"
    mkdir -p "$bdf_dir"
    execroot="$(cd "$ws" && bazel_in_tmp info execution_root 2> /dev/null)"
    echo "building the $n-target workspace with the listener..."
    (cd "$ws" && bazel_in_tmp build --config=tarnwick \
        "--action_env=TARNWICK_BDF_OUTPUT_DIR=$bdf_dir" --action_env=TARNWICK_PROJECT_NAME=bench \
        "--action_env=TARNWICK_WORKING_DIR=$execroot" //... > "$tmp/build.log" 2>&1) || {
        tail -30 "$tmp/build.log" >&2
        exit 1
    }
    local bdf="$bdf_dir/bench.bdf"
    echo "$(grep -c '^-------' "$bdf") records"
    # The single compiles, one after another, each timed alone.
    local single
    single="$(python3 - "$src_dir/tests/bazel" "$bdf" << 'PY'
import subprocess, sys, time
sys.path.insert(0, sys.argv[1])
import check_bdf
total = 0.0
records, problems = check_bdf.read_records(sys.argv[2])
for r in records:
    start = time.monotonic()
    p = subprocess.run(check_bdf.replay_command(r.args), cwd=r.working_dir,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total += time.monotonic() - start
    if p.returncode != 0:
        sys.exit("the compile of %s failed" % r.owner)
print("%.3f" % total)
PY
)"
    hyperfine --runs 3 --export-json "$tmp/compile.json" \
        "'$bdf_tool' verify --compile --jobs 2 --quiet '$bdf'"
    python3 - "$tmp/compile.json" "$single" << 'PY'
import json, sys
wall = json.load(open(sys.argv[1]))["results"][0]["median"]
single = float(sys.argv[2])
goal = 1.1 * single / 2
print("sum of the single compiles %.3f s; verify --compile --jobs 2: median %.3f s = %.3f x (sum / 2);"
      " goal at most 1.1: %s" % (single, wall, wall / (single / 2), "met" if wall <= goal else "NOT met"))
PY
}

case "$what" in
    quick) quick_goal ;;
    compile) compile_goal ;;
    all) quick_goal && compile_goal ;;
    *)
        echo "usage: $0 [BUILD_DIR] [quick|compile|all]" >&2
        exit 2
        ;;
esac
