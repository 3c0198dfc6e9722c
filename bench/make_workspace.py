#!/usr/bin/env python3
"""Writes a synthetic Bazel workspace of N cc_library targets for the
action-graph benchmark (bench/aquery_bazel.sh).

  make_workspace.py N DIR TARNWICK_BAZEL_REPOSITORY

Target i lives in package //libs/l<i> and depends on targets i-1 and i/2, so
that compile actions see include paths and headers of other packages as in a
real build. The workspace wires in tarnwick's listener repository (the
install tree's share/tarnwick/bazel) for the builds that use it.
"""

import os
import sys


def main():
    n, root, repository = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "WORKSPACE"), "w") as f:
        f.write('workspace(name = "bench")\n\n')
        f.write('local_repository(name = "tarnwick", path = "%s")\n' % repository)
    for i in range(n):
        pkg = os.path.join(root, "libs", "l%d" % i)
        os.makedirs(pkg, exist_ok=True)
        deps = sorted({d for d in (i - 1, i // 2) if 0 <= d < i})
        with open(os.path.join(pkg, "BUILD"), "w") as f:
            f.write('cc_library(\n    name = "l%d",\n' % i)
            f.write('    srcs = ["l%d.cc"],\n    hdrs = ["l%d.h"],\n' % (i, i))
            f.write('    copts = ["-DL%d_LEVEL=%d"],\n' % (i, i % 7))
            f.write("    deps = [%s],\n" % ", ".join('"//libs/l%d"' % d for d in deps))
            f.write('    visibility = ["//visibility:public"],\n)\n')
        with open(os.path.join(pkg, "l%d.h" % i), "w") as f:
            f.write("#pragma once\nint l%d(int x);\n" % i)
        with open(os.path.join(pkg, "l%d.cc" % i), "w") as f:
            f.write('#include "libs/l%d/l%d.h"\n' % (i, i))
            for d in deps:
                f.write('#include "libs/l%d/l%d.h"\n' % (d, d))
            body = " + ".join(["x * L%d_LEVEL" % i] + ["l%d(x - 1)" % d for d in deps])
            f.write("int l%d(int x) { return x <= 0 ? 0 : %s; }\n" % (i, body))


if __name__ == "__main__":
    main()
