#!/usr/bin/env python3
"""Checks a BDF written during a Bazel build against Bazel's own view of it.

  check_bdf.py records --bdf FILE --aquery JSON --working-dir DIR
               --project-name NAME --compiler NAME [--no-replay]
               [--reference-target LABEL]
  check_bdf.py same-records A.bdf B.bdf
  check_bdf.py subset PART.bdf WHOLE.bdf
  (both take --leave-out-source SUFFIX: the compiles of sources ending so
  are left out of the comparison, records and actions alike)

"records" compares every record with the compile actions that
`bazel aquery --output=jsonproto` reports for the same build:

  * every record is well formed, with the working directory and project name
    that the build passed in and the compiler driver it chose, and belongs to a CppCompile action of the query
    (matched through the object file after -o) whose owner it names;
  * every compile action of the build's target configuration has exactly one
    record (actions of the host configuration that the build never ran, such
    as @bazel_tools' launcher, may have none);
  * the record's "arg=" lines equal the action's arguments exactly, one for
    one, and the record has no comment lines (the shipped settings read the
    arguments exactly and rewrite nothing);
  * replay: each record's command, run from its working directory as a
    syntax-only compile with every output sent to /dev/null, succeeds.

"same-records" checks that two BDF files hold the same records, in any order.

"subset" checks that every record of PART is, byte for byte, WHOLE's record
of the same compile (the same object file after -o), once.

Exit status 0 when everything holds, 1 otherwise; the findings go to stdout.
"""

import argparse
import collections
import json
import os
import subprocess
import sys

TAG = "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------"
SUBTYPE = "[blaze.CppCompileInfo.cpp_compile_info]"


class Record:
    def __init__(self, lines, index):
        self.index = index
        self.lines = lines
        self.errors = []
        self.owner = self.mnemonic = self.subtype = None
        self.working_dir = self.project_name = None
        self.args = []
        self.comments = []
        self._parse()

    def _parse(self):
        lines = list(self.lines)
        if not lines or lines[0] != TAG:
            self.errors.append("does not start with the tag line")
            return
        pos = 1

        def take(prefix, optional=False):
            nonlocal pos
            if pos < len(lines) and lines[pos].startswith(prefix):
                pos += 1
                return lines[pos - 1][len(prefix) :]
            if not optional:
                self.errors.append("missing header line %r" % prefix)
            return None

        self.owner = take("# owner: ")
        self.mnemonic = take("# mnemonic: ")
        self.subtype = take("# subtype: ", optional=True)
        self.working_dir = take("working_dir=")
        self.project_name = take("project_name=")
        for line in lines[pos:]:
            if line.startswith("arg="):
                self.args.append(line[len("arg=") :])
            elif line.startswith("# "):
                self.comments.append(line)
            else:
                self.errors.append("unexpected body line %r" % line)

    def option_value(self, option):
        for i, a in enumerate(self.args[:-1]):
            if a == option:
                return self.args[i + 1]
        return None

    def name(self):
        src = self.option_value("-c")
        return "record %d (%s, %s)" % (self.index, self.owner, src)


def read_records(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8", "surrogateescape")
    problems = []
    if text and not text.endswith("\n"):
        problems.append("the file does not end with a line feed")
    chunks, cur = [], None
    lines = text.split("\n") if text else []
    for line in lines[:-1] if text.endswith("\n") else lines:
        if line == TAG:
            cur = [line]
            chunks.append(cur)
        elif cur is None:
            problems.append("text before the first record: %r" % line)
        else:
            cur.append(line)
    return [Record(c, i + 1) for i, c in enumerate(chunks)], problems


def compare_args(action_args, record_args):
    """The record's arguments must be the action's, one for one."""
    if action_args == record_args:
        return True, ""
    for i, (a, r) in enumerate(zip(action_args, record_args)):
        if a != r:
            return False, "argument %d is %r in the action but %r in the record" % (i, a, r)
    return False, "the action has %d arguments, the record %d" % (len(action_args),
                                                                   len(record_args))


def replay_command(args):
    """The command with its outputs sent to /dev/null, as a syntax check."""
    out, i = [], 0
    while i < len(args):
        if args[i] in ("-o", "-MF") and i + 1 < len(args):
            out += [args[i], os.devnull]
            i += 2
            continue
        out.append(args[i])
        i += 1
    return out + ["-fsyntax-only"]


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def check_records(opts):
    failures = []
    records, problems = read_records(opts.bdf)
    failures += problems
    with open(opts.aquery) as f:
        aq = json.load(f)
    labels = {t["id"]: t["label"] for t in aq.get("targets", [])}
    configs = {c["id"]: c["mnemonic"] for c in aq.get("configuration", [])}
    actions = [a for a in aq.get("actions", []) if a.get("mnemonic") == "CppCompile"
               and not left_out(a["arguments"], opts.leave_out_source)]
    records = [r for r in records if not left_out(r.args, opts.leave_out_source)]

    def output_of(args):
        for i, a in enumerate(args[:-1]):
            if a == "-o":
                return args[i + 1]
        return None

    by_output = {}
    for a in actions:
        by_output[output_of(a["arguments"])] = a
    # The target configuration is the one of the workspace's own target.
    target_configs = {
        configs[a["configurationId"]] for a in actions
        if labels[a["targetId"]] == opts.reference_target
    }
    if not target_configs:
        failures.append("aquery reported no compile action of %s" % opts.reference_target)

    print("%d records in %s, %d CppCompile actions in the query" % (len(records), opts.bdf,
                                                                     len(actions)))
    seen = collections.Counter()
    matched = []
    for r in records:
        for e in r.errors:
            failures.append("%s: %s" % (r.name(), e))
        if r.mnemonic != "CppCompile":
            failures.append("%s: mnemonic %r" % (r.name(), r.mnemonic))
        if r.subtype != SUBTYPE:
            failures.append("%s: subtype %r, expected %r" % (r.name(), r.subtype, SUBTYPE))
        if r.working_dir != opts.working_dir:
            failures.append("%s: working_dir=%s, expected %s" % (r.name(), r.working_dir,
                                                                 opts.working_dir))
        if r.project_name != opts.project_name:
            failures.append("%s: project_name=%s, expected %s" % (r.name(), r.project_name,
                                                                  opts.project_name))
        driver = os.path.basename(r.args[0]) if r.args else ""
        if not driver.startswith(opts.compiler):
            failures.append("%s: compiler driver %r, expected %s" % (r.name(), driver,
                                                                   opts.compiler))
        for c in r.comments:
            failures.append("%s: unexpected comment %r" % (r.name(), c))
        out = r.option_value("-o")
        action = by_output.get(out)
        if action is None:
            failures.append("%s: no compile action of the query writes %r" % (r.name(), out))
            continue
        seen[out] += 1
        label = labels[action["targetId"]]
        if r.owner != label:
            failures.append("%s: owner %r, the action's is %r" % (r.name(), r.owner, label))
        ok, msg = compare_args(action["arguments"], r.args)
        if not ok:
            failures.append("%s: %s" % (r.name(), msg))
        matched.append((r, action))

    for out, a in by_output.items():
        n = seen[out]
        # Bazel 4.2 names its host configuration as a target one (k8-opt
        # with -c opt); its outputs lie under bazel-out/host/.
        in_target = (configs[a["configurationId"]] in target_configs
                     and not (out or "").startswith("bazel-out/host/"))
        if n > 1:
            failures.append("%d records for the action writing %s" % (n, out))
        elif n == 0 and in_target:
            failures.append("no record for the action of %s writing %s" %
                            (labels[a["targetId"]], out))
    if not opts.no_replay:
        failures += replay(matched)

    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


def replay(matched):
    failures = []
    passed = 0
    for r, action in matched:
        # The action's own command must compile, or the replay proves nothing.
        rc, log = run(replay_command(action["arguments"]), r.working_dir)
        if rc != 0:
            failures.append("%s: Bazel's own command does not replay here:\n%s" % (r.name(), log))
            continue
        rc, log = run(replay_command(r.args), r.working_dir)
        if rc == 0:
            passed += 1
        else:
            failures.append("%s: replay failed:\n%s" % (r.name(), log))
    print("replay: %d of %d records compile" % (passed, len(matched)))
    return failures


def left_out(args, suffix):
    """Whether the compile of `args` is of a source that ends with `suffix`."""
    if not suffix:
        return False
    return any(args[i] == "-c" and args[i + 1].endswith(suffix) for i in range(len(args) - 1))


def same_records(a, b, suffix=None):
    ra, pa = read_records(a)
    rb, pb = read_records(b)
    ra = [r for r in ra if not left_out(r.args, suffix)]
    rb = [r for r in rb if not left_out(r.args, suffix)]
    failures = pa + pb
    ca = collections.Counter(tuple(r.lines) for r in ra)
    cb = collections.Counter(tuple(r.lines) for r in rb)
    if ca != cb:
        failures.append("%s and %s hold different records (%d and %d; %d only in the first, "
                        "%d only in the second)" % (a, b, len(ra), len(rb),
                                                   sum((ca - cb).values()),
                                                   sum((cb - ca).values())))
    if not ra:
        failures.append("%s holds no record" % a)
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("%s and %s hold the same %d records" % (a, b, len(ra)))
    return 1 if failures else 0


def subset(part, whole):
    rp, pp = read_records(part)
    rw, pw = read_records(whole)
    failures = pp + pw
    by_output = {r.option_value("-o"): r for r in rw}
    seen = collections.Counter(r.option_value("-o") for r in rp)
    for r in rp:
        out = r.option_value("-o")
        w = by_output.get(out)
        if w is None:
            failures.append("%s: %s has no record of %s" % (r.name(), whole, out))
        elif w.lines != r.lines:
            failures.append("%s: differs from %s's record of %s" % (r.name(), whole, out))
    failures += ["%d records of %s in %s" % (n, out, part) for out, n in seen.items() if n > 1]
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("the %d records of %s are %s's, byte for byte" % (len(rp), part, whole))
    return 1 if failures else 0


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("records")
    r.add_argument("--bdf", required=True)
    r.add_argument("--aquery", required=True)
    r.add_argument("--working-dir", required=True)
    r.add_argument("--project-name", required=True)
    r.add_argument("--compiler", required=True)
    r.add_argument("--no-replay", action="store_true")
    r.add_argument("--reference-target", default="//app:hello",
                   help="a target of the build's own configuration (default: the example's)")
    s = sub.add_parser("same-records")
    s.add_argument("a")
    s.add_argument("b")
    t = sub.add_parser("subset")
    t.add_argument("part")
    t.add_argument("whole")
    for q in (r, s):
        q.add_argument("--leave-out-source", default=None,
                       help="leave out the compiles of sources that end with this")
    opts = p.parse_args()
    if opts.cmd == "records":
        return check_records(opts)
    if opts.cmd == "subset":
        return subset(opts.part, opts.whole)
    return same_records(opts.a, opts.b, opts.leave_out_source)


if __name__ == "__main__":
    sys.exit(main())
