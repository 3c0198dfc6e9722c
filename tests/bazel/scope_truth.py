#!/usr/bin/env python3
"""The ground truth of the scoped capture test (run_scope_test.sh): which
compiles a change can affect, as a real build says, and how a scoped BDF
compares with it.

  scope_truth.py deps --bdf FULL.bdf --execroot DIR --workspace DIR
                 --bazel WORD [--bazel WORD ...] > MAP.json
  scope_truth.py score --case NAME --full FULL.bdf --scoped SCOPED.bdf
                 [--map MAP.json --changed FILE ... ]
                 [--base-map MAP.json --deleted FILE ...]
                 [--base-full BASE.bdf] [--everything]

"deps" reads the .d file (the record's -MF) that the build left for every
compile of FULL.bdf and writes, for each compile (by object file), the
workspace files that it read: paths under the execution root are resolved
(_virtual_includes and the execution root's own links lead to the
workspace); a generated file (under bazel-out/, not a link into the
workspace) stands for the workspace files that it is made from, as
`bazel query "kind('source file', deps(FILE))"` says (the --bazel words are
the command that runs that Bazel, startup options included). System headers
and external repositories are left out.

"score" takes as the truth the union of: the compiles of MAP that read a
--changed file; the compiles of BASE-MAP (the base revision's build) that
read a --deleted file, if FULL still has them; with --base-full, the
compiles whose record in FULL differs from BASE's for the same object file
or that BASE lacks; with --everything, every compile of FULL. It prints one
line, e.g.

  scope: leaf .cc: truth 1, scoped 1, recall 100 %, precision 100 %

and names every compile of the truth that SCOPED lacks. Exit status 0 when
the recall is 100 %, 1 otherwise (the precision is printed, not checked).
"""

import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_bdf import read_records  # noqa: E402


def records_by_object(path):
    if not os.path.exists(path):
        return {}
    records, problems = read_records(path)
    if problems:
        sys.exit("scope_truth.py: %s: %s" % (path, "; ".join(problems)))
    return {r.option_value("-o"): r for r in records}


def dependencies(d_file):
    """The prerequisites of the one rule of a .d file, as written."""
    with open(d_file) as f:
        text = f.read().replace("\\\n", " ")
    _, _, prerequisites = text.partition(": ")
    return prerequisites.split()


def inside(path, root):
    return path == root or path.startswith(root.rstrip("/") + "/")


def workspace_files(dep, execroot, workspace, generated_sources):
    """The workspace files that one prerequisite of a compile stands for."""
    if os.path.isabs(dep) and not inside(dep, execroot):
        return []
    real = os.path.realpath(os.path.join(execroot, dep))
    if inside(real, workspace):
        return [os.path.relpath(real, workspace)]
    if dep.startswith("bazel-out/"):
        return generated_sources(dep)
    return []


def label_path(label):
    """//pkg:name as a workspace path; None for other repositories'."""
    if not label.startswith("//"):
        return None
    package, _, name = label[2:].partition(":")
    return os.path.join(package, name) if package else name


def make_deps(opts):
    execroot = os.path.realpath(opts.execroot)
    workspace = os.path.realpath(opts.workspace)
    cache = {}

    def generated_sources(dep):
        # bazel-out/<configuration>/bin/<package path>/<name>
        pieces = dep.split("/", 3)
        if len(pieces) < 4 or pieces[2] != "bin":
            return []
        path = pieces[3]
        if path not in cache:
            query = opts.bazel + ["query", "kind('source file', deps(%s))" % path,
                                  "--output=label"]
            p = subprocess.run(query, cwd=workspace, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, universal_newlines=True)
            if p.returncode != 0:
                sys.exit("scope_truth.py: %s failed:\n%s" % (" ".join(query), p.stderr))
            cache[path] = sorted(filter(None, map(label_path, p.stdout.split())))
        return cache[path]

    result = {}
    for obj, record in sorted(records_by_object(opts.bdf).items()):
        d_file = record.option_value("-MF")
        if d_file is None:
            sys.exit("scope_truth.py: the compile of %s has no -MF" % obj)
        files = set()
        for dep in dependencies(os.path.join(execroot, d_file)):
            files.update(workspace_files(dep, execroot, workspace, generated_sources))
        result[obj] = sorted(files)
    json.dump(result, sys.stdout, indent=1, sort_keys=True)
    return 0


def reading(deps_map, files):
    return {obj for obj, read in deps_map.items() if files & set(read)}


def load(path):
    with open(path) as f:
        return json.load(f)


def score(opts):
    full = records_by_object(opts.full)
    scoped = set(records_by_object(opts.scoped))
    truth = set()
    if opts.changed:
        truth |= reading(load(opts.map), set(opts.changed))
    if opts.deleted:
        truth |= reading(load(opts.base_map), set(opts.deleted)) & set(full)
    if opts.base_full:
        base = records_by_object(opts.base_full)
        truth |= {obj for obj, r in full.items()
                  if obj not in base or base[obj].lines != r.lines}
    if opts.everything:
        truth |= set(full)
    found = truth & scoped
    recall = 100.0 * len(found) / len(truth) if truth else 100.0
    precision = "%.0f %%" % (100.0 * len(found) / len(scoped)) if scoped else "n/a"
    print("scope: %s: truth %d, scoped %d, recall %.0f %%, precision %s"
          % (opts.case, len(truth), len(scoped), recall, precision))
    for obj in sorted(truth - scoped):
        print("FAIL: %s: the scoped BDF misses the compile of %s (%s)"
              % (opts.case, obj, full[obj].owner if obj in full else "no record"))
    return 0 if truth <= scoped else 1


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    d = sub.add_parser("deps")
    d.add_argument("--bdf", required=True)
    d.add_argument("--execroot", required=True)
    d.add_argument("--workspace", required=True)
    d.add_argument("--bazel", action="append", required=True)
    s = sub.add_parser("score")
    s.add_argument("--case", required=True)
    s.add_argument("--full", required=True)
    s.add_argument("--scoped", required=True)
    s.add_argument("--map")
    s.add_argument("--changed", action="append", default=[])
    s.add_argument("--base-map")
    s.add_argument("--deleted", action="append", default=[])
    s.add_argument("--base-full")
    s.add_argument("--everything", action="store_true")
    opts = p.parse_args()
    return make_deps(opts) if opts.cmd == "deps" else score(opts)


if __name__ == "__main__":
    sys.exit(main())
