#!/usr/bin/env python3
"""Writes a synthetic action graph as `bazel aquery` writes it: N CppCompile
actions, one per cc_library target, with the command line (about 60
arguments), files, path fragments (paths of real depth) and dep sets that
Bazel gives such an action.

  make_action_graph.py N [--format jsonproto|proto|streamed_proto] > graph

jsonproto is one document with the lists in Bazel's order (artifacts,
actions, targets, depSetOfFiles, configuration, ruleClasses, pathFragments);
proto and streamed_proto write each element before the first action that
uses it, the one as a single ActionGraphContainer, the other as one
length-delimited container per element. The graph is written as it is made,
in memory bounded whatever N.
"""

import argparse
import json
import sys

AREAS = 10  # src/area<a>/comp<c>/pkg<i>/...
COMPONENTS = 10
# Per target: 4 artifacts, 8 path fragments (see target_fragments).
ARTIFACTS_PER_TARGET = 4
FRAGMENTS_PER_TARGET = 8


class Layout:
    """Ids by formula, so that nothing grows with N but the output."""

    def __init__(self):
        self.shared = []  # (id, label, parent) of the fragments every target shares
        self.ids = {}

        def add(path):
            parent = 0
            prefix = ""
            for part in path.split("/"):
                prefix += "/" + part
                if prefix not in self.ids:
                    self.ids[prefix] = len(self.shared) + 1
                    self.shared.append((self.ids[prefix], part, parent))
                parent = self.ids[prefix]
            return parent

        self.add = add
        for a in range(AREAS):
            for c in range(COMPONENTS):
                add("src/area%d/comp%d" % (a, c))
                add("bazel-out/k8-fastbuild/bin/src/area%d/comp%d" % (a, c))
        self.toolchain = [add("external/local_config_cc/cc_wrapper.sh"),
                          add("external/local_config_cc/builtin_include_directory_paths")]
        self.first_target_fragment = len(self.shared) + 1

    def package(self, i):
        return "src/area%d/comp%d" % (i % AREAS, (i // AREAS) % COMPONENTS)

    def target_fragments(self, i):
        """(id, label, parent) of target i's own fragments."""
        base = self.first_target_fragment + FRAGMENTS_PER_TARGET * i
        pkg = self.package(i)
        src_dir = self.ids["/" + pkg]
        bin_dir = self.ids["/bazel-out/k8-fastbuild/bin/" + pkg]
        name = "lib%d" % i
        return [
            (base, "pkg%d" % i, src_dir),
            (base + 1, name + ".cc", base),
            (base + 2, name + ".h", base),
            (base + 3, "pkg%d" % i, bin_dir),
            (base + 4, "_objs", base + 3),
            (base + 5, name, base + 4),
            (base + 6, name + ".pic.o", base + 5),
            (base + 7, name + ".pic.d", base + 5),
        ]

    def artifacts(self, i):
        """(id, path fragment id): source, header, object, dependency file."""
        base = 3 + ARTIFACTS_PER_TARGET * i
        frag = self.first_target_fragment + FRAGMENTS_PER_TARGET * i
        return [(base, frag + 1), (base + 1, frag + 2), (base + 2, frag + 6), (base + 3, frag + 7)]


def arguments(layout, i):
    pkg = "%s/pkg%d" % (layout.package(i), i)
    name = "lib%d" % i
    out = "bazel-out/k8-fastbuild/bin/" + pkg
    obj = "%s/_objs/%s/%s.pic.o" % (out, name, name)
    dep = obj[:-1] + "d"
    args = [
        "/usr/bin/gcc", "-U_FORTIFY_SOURCE", "-fstack-protector", "-Wall",
        "-Wunused-but-set-parameter", "-Wno-free-nonheap-object", "-fno-omit-frame-pointer",
        "-g0", "-O2", "-D_FORTIFY_SOURCE=1", "-DNDEBUG", "-ffunction-sections",
        "-fdata-sections", "-std=c++0x", "-MD", "-MF", dep, "-frandom-seed=" + obj, "-fPIC",
        "-DLIB%d_SHOUT=0" % i, "-DLIB%d_IMPL" % i, '-DGREETING="hello world"',
        "-iquote", ".", "-iquote", "bazel-out/k8-fastbuild/bin",
        "-iquote", "external/third_party_repo",
        "-iquote", "bazel-out/k8-fastbuild/bin/external/third_party_repo",
        "-iquote", "external/com_google_absl",
        "-iquote", "bazel-out/k8-fastbuild/bin/external/com_google_absl",
        "-Ibazel-out/k8-fastbuild/bin/%s/_virtual_includes/%s" % (pkg, name),
        "-Ibazel-out/k8-fastbuild/bin/%s/_virtual_includes/%s_internal" % (pkg, name),
        "-isystem", "external/third_party_repo/include",
        "-isystem", "bazel-out/k8-fastbuild/bin/external/third_party_repo/include",
        "-isystem", "external/com_google_protobuf/src",
        "-isystem", "bazel-out/k8-fastbuild/bin/external/com_google_protobuf/src",
        "-Wall", "-Wextra", "-Werror=return-type", "-std=c++17",
        "-fno-canonical-system-headers", "-Wno-builtin-macro-redefined",
        '-D__DATE__="redacted"', '-D__TIMESTAMP__="redacted"', '-D__TIME__="redacted"',
        "-c", "%s/%s.cc" % (pkg, name), "-o", obj,
    ]
    return args


# Protocol buffer wire form.
def encode_varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


# Most varints are small (tags, lengths, ids below 2**14): looked up, not made.
SMALL_VARINTS = [encode_varint(v) for v in range(1 << 14)]


def varint(value):
    return SMALL_VARINTS[value] if value < 16384 else encode_varint(value)


def number(field, value):
    return varint(field << 3) + varint(value) if value else b""


def delimited(field, data):
    return varint(field << 3 | 2) + varint(len(data)) + data


def text(field, value):
    return delimited(field, value.encode())


def texts(field, values):
    """The strings as a repeated field: text() for each, in one go."""
    tag = varint(field << 3 | 2)
    return b"".join(tag + varint(len(data)) + data for data in (v.encode() for v in values))


def packed(field, values):
    return delimited(field, b"".join(varint(v) for v in values))


# Container fields and the elements of each list.
ARTIFACTS, ACTIONS, TARGETS, DEP_SETS, CONFIGURATION, RULE_CLASSES, PATH_FRAGMENTS = 1, 2, 3, 4, 5, 6, 8


def fragment_bytes(fid, label, parent):
    return number(1, fid) + text(2, label) + number(3, parent)


def action_bytes(layout, i, arts):
    return (number(1, i + 1) + text(2, "%064x" % (i * 2654435761)) + text(4, "CppCompile")
            + number(5, 1) + texts(6, arguments(layout, i))
            + packed(8, [i + 2]) + packed(9, [arts[2][0], arts[3][0]]) + number(10, 1)
            + number(13, arts[2][0]))


def write_binary(layout, n, out, streamed):
    def element(field, data):
        item = delimited(field, data)
        out.write(varint(len(item)) + item if streamed else item)

    element(CONFIGURATION, number(1, 1) + text(2, "k8-fastbuild") + text(3, "k8")
            + text(4, "f5527a63a4773d9b4b1610a7539d7f704d66ef0e"))
    element(RULE_CLASSES, number(1, 1) + text(2, "cc_library"))
    for fid, label, parent in layout.shared:
        element(PATH_FRAGMENTS, fragment_bytes(fid, label, parent))
    for k, fid in enumerate(layout.toolchain):
        element(ARTIFACTS, number(1, k + 1) + number(2, fid))
    element(DEP_SETS, number(1, 1) + packed(3, [1, 2]))
    for i in range(n):
        for fid, label, parent in layout.target_fragments(i):
            element(PATH_FRAGMENTS, fragment_bytes(fid, label, parent))
        arts = layout.artifacts(i)
        for aid, fid in arts:
            element(ARTIFACTS, number(1, aid) + number(2, fid))
        element(DEP_SETS, number(1, i + 2) + packed(2, [1]) + packed(3, [arts[0][0], arts[1][0]]))
        element(TARGETS, number(1, i + 1) + text(2, "//%s/pkg%d:lib%d" % (layout.package(i), i, i))
                + number(3, 1))
        element(ACTIONS, action_bytes(layout, i, arts))


def write_json(layout, n, out):
    encode = json.JSONEncoder(separators=(", ", ": ")).encode

    def write_list(name, items, first=False):
        out.write(("" if first else ",\n") + '  "%s": [' % name)
        # In batches: one write per element would cost more than the element.
        sep = "\n    "
        batch = []
        for item in items:
            batch.append(encode(item))
            if len(batch) == 1024:
                out.write(sep + ",\n    ".join(batch))
                sep = ",\n    "
                batch = []
        if batch:
            out.write(sep + ",\n    ".join(batch))
        out.write("\n  ]")

    def artifacts():
        for k, fid in enumerate(layout.toolchain):
            yield {"id": k + 1, "pathFragmentId": fid}
        for i in range(n):
            for aid, fid in layout.artifacts(i):
                yield {"id": aid, "pathFragmentId": fid}

    def actions():
        for i in range(n):
            arts = layout.artifacts(i)
            yield {"targetId": i + 1, "actionKey": "%064x" % (i * 2654435761),
                   "mnemonic": "CppCompile", "configurationId": 1,
                   "arguments": arguments(layout, i),
                   "environmentVariables": [{"key": "PWD", "value": "/proc/self/cwd"}],
                   "inputDepSetIds": [i + 2], "outputIds": [arts[2][0], arts[3][0]],
                   "discoversInputs": True, "primaryOutputId": arts[2][0]}

    def targets():
        for i in range(n):
            yield {"id": i + 1, "label": "//%s/pkg%d:lib%d" % (layout.package(i), i, i),
                   "ruleClassId": 1}

    def dep_sets():
        yield {"id": 1, "directArtifactIds": [1, 2]}
        for i in range(n):
            arts = layout.artifacts(i)
            yield {"id": i + 2, "transitiveDepSetIds": [1],
                   "directArtifactIds": [arts[0][0], arts[1][0]]}

    def fragments():
        for fid, label, parent in layout.shared:
            yield {"id": fid, "label": label, **({"parentId": parent} if parent else {})}
        for i in range(n):
            for fid, label, parent in layout.target_fragments(i):
                yield {"id": fid, "label": label, "parentId": parent}

    out.write("{\n")
    write_list("artifacts", artifacts(), first=True)
    write_list("actions", actions())
    write_list("targets", targets())
    write_list("depSetOfFiles", dep_sets())
    write_list("configuration", [{"id": 1, "mnemonic": "k8-fastbuild", "platformName": "k8",
                                  "checksum": "f5527a63a4773d9b4b1610a7539d7f704d66ef0e"}])
    write_list("ruleClasses", [{"id": 1, "name": "cc_library"}])
    write_list("pathFragments", fragments())
    out.write("\n}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("n", type=int, nargs="?", default=1000)
    parser.add_argument("--format", choices=("jsonproto", "proto", "streamed_proto"),
                        default="jsonproto")
    options = parser.parse_args()
    layout = Layout()
    if options.format == "jsonproto":
        write_json(layout, options.n, sys.stdout)
    else:
        out = sys.stdout.buffer
        write_binary(layout, options.n, out, options.format == "streamed_proto")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
