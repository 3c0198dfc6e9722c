#!/usr/bin/env python3
"""Writes a synthetic Bazel workspace of N cc_library targets for the
benchmarks of the two routes (bench/aquery_bazel.sh, bench/listener_bazel.sh).

  make_workspace.py [--std-headers] [--shared-header] [--modules M] N DIR TARNWICK_BAZEL_REPOSITORY

Target i lives in package //libs/l<i> and depends on targets i-1 and i/2, so
that compile actions see include paths and headers of other packages as in a
real build; the last target then depends on every other one. With --modules
M the targets form M modules of N/M consecutive targets, shaped as a
monorepo is: within a module target i depends on i-1 and on the target
halfway back to the module's first, and the first target of every module
but the first depends on the last target of the first module (the base that
everything uses). No target then depends on more than 2N/M others. Its source is one line; with --std-headers it also includes the
standard headers most C++ sources include (<string>, <vector>, <map>,
<memory>, <algorithm>, <iostream>) and uses a few of their templates, so that
a compile takes a few hundred milliseconds instead of a few tens. With
--shared-header, N/100 more targets (1 %), //libs/common:u<k>, each include
libs/common/common.h (the header that bench/scoped_capture.sh changes) and
the header of target 100k; no target depends on them, so that no other
compile declares common.h among its inputs. The
workspace wires in tarnwick's listener repository (the install tree's
share/tarnwick/bazel) the way doc/bazel.md says: a local_repository in the
WORKSPACE file and an import of its tarnwick.bazelrc in .bazelrc.
"""

import os
import sys

STD_HEADERS = ["algorithm", "iostream", "map", "memory", "string", "vector"]


def std_header_body(i):
    """Code that instantiates a few templates of the standard headers."""
    return (
        "static int uses%d(int x) {\n"
        "  std::vector<std::string> words(x > 0 ? x : 1, \"l%d\");\n"
        "  std::map<int, std::string> named;\n"
        "  named[x] = words.front();\n"
        "  auto shared = std::make_shared<int>(x);\n"
        "  if (x < 0) std::cout << named[x] << std::endl;\n"
        "  return static_cast<int>(std::count(words.begin(), words.end(), words.front())) +\n"
        "         *shared + static_cast<int>(named.size());\n"
        "}\n" % (i, i)
    )


def main():
    args = sys.argv[1:]
    std_headers = "--std-headers" in args
    if std_headers:
        args.remove("--std-headers")
    shared_header = "--shared-header" in args
    if shared_header:
        args.remove("--shared-header")
    modules = 1
    if "--modules" in args:
        at = args.index("--modules")
        modules = int(args[at + 1])
        del args[at : at + 2]
    n, root, repository = int(args[0]), args[1], args[2]
    size = max(1, n // modules)
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "WORKSPACE"), "w") as f:
        f.write('workspace(name = "bench")\n\n')
        f.write('local_repository(name = "tarnwick", path = "%s")\n' % repository)
    with open(os.path.join(root, ".bazelrc"), "w") as f:
        f.write("import %s/tarnwick.bazelrc\n" % repository)
    if shared_header:
        common = os.path.join(root, "libs", "common")
        os.makedirs(common, exist_ok=True)
        with open(os.path.join(common, "common.h"), "w") as f:
            f.write("#pragma once\n#define COMMON_VALUE 1\n")
        with open(os.path.join(common, "BUILD"), "w") as f:
            f.write('cc_library(\n    name = "common",\n    hdrs = ["common.h"],\n)\n')
            for k in range(n // 100):
                f.write('\ncc_library(\n    name = "u%d",\n    srcs = ["u%d.cc"],\n'
                        '    deps = [":common", "//libs/l%d"],\n)\n' % (k, k, 100 * k))
                with open(os.path.join(common, "u%d.cc" % k), "w") as u:
                    u.write('#include "libs/common/common.h"\n#include "libs/l%d/l%d.h"\n'
                            "int u%d(int x) { return l%d(x) + COMMON_VALUE; }\n"
                            % (100 * k, 100 * k, k, 100 * k))
    for i in range(n):
        pkg = os.path.join(root, "libs", "l%d" % i)
        os.makedirs(pkg, exist_ok=True)
        if modules == 1:
            deps = sorted({d for d in (i - 1, i // 2) if 0 <= d < i})
        else:
            first, local = i - i % size, i % size
            deps = sorted({first + d for d in (local - 1, local // 2) if 0 <= d < local})
            if local == 0 and first > 0:
                deps = [size - 1]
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
            terms = ["x * L%d_LEVEL" % i] + ["l%d(x - 1)" % d for d in deps]
            if std_headers:
                for header in STD_HEADERS:
                    f.write("#include <%s>\n" % header)
                f.write(std_header_body(i))
                terms.append("uses%d(x)" % i)
            f.write("int l%d(int x) { return x <= 0 ? 0 : %s; }\n" % (i, " + ".join(terms)))


if __name__ == "__main__":
    main()
