#!/usr/bin/env python3
"""Writes the workspace of the scoped capture test (run_scope_test.sh) and
commits it as the base of every case:

  make_scope_workspace.py DIR

A git repository of a few dozen cc_library and cc_binary targets over
several packages, wired for Bazel 4 (WORKSPACE) and Bazel 7 (MODULE.bazel),
with no repository of its own to fetch. Each kind of path by which a compile
can read a file has a file that only that path reaches:

  leaf/leaf.cc               read by its own compile only
  base/shared.h              included directly by some users, through
                             base/wrapper.h by others
  forced/forced.h            reached only through copts = ["-include", ...]
  incl/inc/incl_only.h       reached only through includes = ["inc"]
  strip/public/stripped.h    reached only through strip_include_prefix
  gen/generated.h.in         the source of gen/generated.h, which a genrule
                             makes
  cfg/BUILD                  copts and defines (the defines reach the
                             compiles of cfgusers)
  globbed/gone.h             in a glob; read through __has_include, so that
                             its compile still builds when it is deleted
  tmpl/impl.cc               a source used as a header: in textual_hdrs,
                             included by tmpl/tmpl.h, read by tmplusers' compile
  stray.h                    at the root, which is no package: no compile
                             reads it
  .bazelrc                   a --copt that every compile gets
"""

import os
import subprocess
import sys

# Users of base/shared.h: even ones include it, odd ones through wrapper.h.
SHARED_USERS = 8
# Users that read nothing of base.
PLAIN_USERS = 4


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


def library(name, srcs, hdrs=(), deps=(), extra=""):
    text = 'cc_library(\n    name = "%s",\n    srcs = %s,\n' % (name, srcs)
    if hdrs:
        text += "    hdrs = %s,\n" % (hdrs if isinstance(hdrs, str) else list(hdrs))
    if deps:
        text += "    deps = %s,\n" % list(deps)
    text += extra
    return text + '    visibility = ["//visibility:public"],\n)\n'


def function(name, body="return x;"):
    return "int %s(int x) { %s }\n" % (name, body)


def files():
    f = {
        "WORKSPACE": 'workspace(name = "scope_test")\n',
        "MODULE.bazel": 'module(name = "scope_test")\n',
        ".bazelrc": "# Every compile of the workspace gets this.\nbuild --copt=-DSCOPE_RC=1\n",
        "stray.h": "/* In no package: nothing builds or reads it. */\n",
        "leaf/BUILD": library("leaf", ["leaf.cc"], ["leaf.h"]),
        "leaf/leaf.h": "#pragma once\nint leaf(int x);\n",
        "leaf/leaf.cc": '#include "leaf/leaf.h"\n' + function("leaf", "return x + 1;"),
        "base/BUILD": library("shared", ["shared.cc"], ["shared.h", "wrapper.h"]),
        "base/shared.h": "#pragma once\n#define SHARED_VALUE 1\nint shared(int x);\n",
        "base/wrapper.h": '#pragma once\n#include "base/shared.h"\n#define WRAPPED(x) (shared(x) + 1)\n',
        "base/shared.cc": '#include "base/shared.h"\n' + function("shared", "return x * SHARED_VALUE;"),
        "forced/BUILD": library("forced", [], ["forced.h"]),
        "forced/forced.h": "#pragma once\n#define FORCED_VALUE 3\n",
        "forceduse/BUILD": library("fu", ["fu.cc"], deps=["//forced"],
                                   extra='    copts = ["-include", "forced/forced.h"],\n'),
        "forceduse/fu.cc": function("fu", "return x + FORCED_VALUE;"),
        "incl/BUILD": library("incl", [], ["inc/incl_only.h"], extra='    includes = ["inc"],\n'),
        "incl/inc/incl_only.h": "#pragma once\n#define INCL_VALUE 4\n",
        "inclusers/BUILD": library("iu", ["iu.cc"], deps=["//incl"]),
        "inclusers/iu.cc": "#include <incl_only.h>\n" + function("iu", "return x + INCL_VALUE;"),
        "strip/BUILD": library("strip", [], ["public/stripped.h"],
                               extra='    strip_include_prefix = "public",\n'),
        "strip/public/stripped.h": "#pragma once\n#define STRIPPED_VALUE 5\n",
        "stripusers/BUILD": library("su", ["su.cc"], deps=["//strip"]),
        "stripusers/su.cc": '#include "stripped.h"\n' + function("su", "return x + STRIPPED_VALUE;"),
        "gen/BUILD": (
            'genrule(\n    name = "gen_h",\n    srcs = ["generated.h.in"],\n'
            '    outs = ["generated.h"],\n    cmd = "sed s/@VALUE@/6/ $< > $@",\n)\n\n'
            + library("gen", [], [":gen_h"])
        ),
        "gen/generated.h.in": "#pragma once\n#define GENERATED_VALUE @VALUE@\n",
        "genusers/BUILD": library("gu", ["gu.cc"], deps=["//gen"]),
        "genusers/gu.cc": '#include "gen/generated.h"\n' + function("gu", "return x + GENERATED_VALUE;"),
        "cfg/BUILD": (
            library("cfg", ["cfg.cc"], extra='    copts = ["-DCFG_LEVEL=1"],\n'
                    '    defines = ["CFG_MODE=1"],\n')
            + "\n" + library("cfg_extra", ["extra.cc"], extra='    copts = ["-DCFG_LEVEL=1"],\n')
        ),
        "cfg/cfg.cc": function("cfg", "return x + CFG_LEVEL + CFG_MODE;"),
        "cfg/extra.cc": function("cfg_extra", "return x + CFG_LEVEL;"),
        "cfgusers/BUILD": library("cu", ["cu.cc"], deps=["//cfg"]),
        "cfgusers/cu.cc": function("cu", "return x + CFG_MODE;"),
        "globbed/BUILD": library("globbed", 'glob(["*.cc"])', 'glob(["*.h"])'),
        "globbed/gone.h": "#pragma once\n#define GONE_VALUE 7\n",
        "globbed/a.cc": (
            '#if __has_include("globbed/gone.h")\n#include "globbed/gone.h"\n#else\n'
            "#define GONE_VALUE 0\n#endif\n" + function("globbed_a", "return x + GONE_VALUE;")
        ),
        "globbed/b.cc": function("globbed_b"),
        "tmpl/BUILD": library("tmpl", [], ["tmpl.h"],
                              extra='    textual_hdrs = ["impl.cc"],\n'),
        "tmpl/tmpl.h": '#pragma once\n#include "tmpl/impl.cc"\n',
        "tmpl/impl.cc": "#define TMPL_VALUE 8\n",
        "tmplusers/BUILD": library("tu", ["tu.cc"], deps=["//tmpl"]),
        "tmplusers/tu.cc": '#include "tmpl/tmpl.h"\n' + function("tu", "return x + TMPL_VALUE;"),
    }
    users = []
    for i in range(SHARED_USERS + PLAIN_USERS):
        pkg = "users/u%d" % i
        users.append("//" + pkg)
        if i < SHARED_USERS:
            header, body = (("base/shared.h", "return shared(x);") if i % 2 == 0
                            else ("base/wrapper.h", "return WRAPPED(x);"))
            f[pkg + "/BUILD"] = library("u%d" % i, ["u%d.cc" % i], deps=["//base:shared"])
            f["%s/u%d.cc" % (pkg, i)] = '#include "%s"\n' % header + function("u%d" % i, body)
        else:
            f[pkg + "/BUILD"] = library("u%d" % i, ["u%d.cc" % i])
            f["%s/u%d.cc" % (pkg, i)] = function("u%d" % i)
    f["app/BUILD"] = (
        'cc_binary(\n    name = "app",\n    srcs = ["main.cc"],\n    deps = %s,\n)\n'
        % (["//leaf", "//forceduse:fu", "//inclusers:iu", "//stripusers:su", "//genusers:gu",
            "//cfgusers:cu", "//cfg:cfg_extra", "//globbed", "//tmplusers:tu"] + users)
    )
    f["app/main.cc"] = '#include "leaf/leaf.h"\nint main() { return leaf(0) - 1; }\n'
    return f


def git(root, *args):
    env = dict(os.environ, GIT_AUTHOR_NAME="scope test", GIT_AUTHOR_EMAIL="scope@test",
               GIT_COMMITTER_NAME="scope test", GIT_COMMITTER_EMAIL="scope@test")
    subprocess.run(["git", "-C", root] + list(args), check=True, env=env,
                   stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_scope_workspace.py DIR")
    root = sys.argv[1]
    for path, text in files().items():
        write(root, path, text)
    write(root, ".gitignore", "/bazel-*\n/MODULE.bazel.lock\n")
    git(root, "init", "-q", "-b", "main")
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", "base")


if __name__ == "__main__":
    main()
