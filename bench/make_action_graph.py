#!/usr/bin/env python3
"""Writes a synthetic action graph in the form of `bazel aquery
--output=jsonproto` (Bazel 4.2): N CppCompile actions, one per cc_library
target, with the command line, files, path fragments and dep sets that Bazel
gives such an action.

  make_action_graph.py N > actions.json

Also used for the converter's benchmark: the arguments are those of a real
action of examples/bazel with the names of target i.
"""

import json
import sys


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    fragments = {}  # path -> id
    fragment_list = []

    def fragment(path):
        parent = 0
        prefix = ""
        for part in path.split("/"):
            prefix = prefix + "/" + part
            if prefix not in fragments:
                fragments[prefix] = len(fragments) + 1
                entry = {"id": fragments[prefix], "label": part}
                if parent:
                    entry["parentId"] = parent
                fragment_list.append(entry)
            parent = fragments[prefix]
        return parent

    artifacts = []

    def artifact(path):
        artifacts.append({"id": len(artifacts) + 1, "pathFragmentId": fragment(path)})
        return len(artifacts)

    toolchain = [artifact("external/local_config_cc/" + f)
                 for f in ("cc_wrapper.sh", "builtin_include_directory_paths")]
    dep_sets = [{"id": 1, "directArtifactIds": toolchain}]
    actions, targets = [], []
    for i in range(n):
        pkg = "pkg%d" % i
        name = "lib%d" % i
        obj = "bazel-out/k8-fastbuild/bin/%s/_objs/%s/%s.pic.o" % (pkg, name, name)
        dep = obj[:-1] + "d"
        source = artifact("%s/%s.cc" % (pkg, name))
        header = artifact("%s/%s.h" % (pkg, name))
        dep_sets.append({"id": len(dep_sets) + 1, "transitiveDepSetIds": [1],
                         "directArtifactIds": [source, header]})
        outputs = [artifact(obj), artifact(dep)]
        targets.append({"id": i + 1, "label": "//%s:%s" % (pkg, name), "ruleClassId": 1})
        arguments = [
            "/usr/bin/gcc", "-U_FORTIFY_SOURCE", "-fstack-protector", "-Wall",
            "-Wunused-but-set-parameter", "-Wno-free-nonheap-object",
            "-fno-omit-frame-pointer", "-std=c++0x", "-MD", "-MF", dep,
            "-frandom-seed=" + obj, "-fPIC", "-DLIB%d_SHOUT=0" % i, "-DLIB%d_IMPL" % i,
            '-DGREETING="hello world"', "-iquote", ".", "-iquote",
            "bazel-out/k8-fastbuild/bin", "-iquote", "external/third_party_repo",
            "-iquote", "bazel-out/k8-fastbuild/bin/external/third_party_repo",
            "-Ibazel-out/k8-fastbuild/bin/%s/_virtual_includes/%s" % (pkg, name),
            "-isystem", "external/third_party_repo/include", "-isystem",
            "bazel-out/k8-fastbuild/bin/external/third_party_repo/include", "-Wall",
            "-Wextra", "-std=c++17", "-fno-canonical-system-headers",
            "-Wno-builtin-macro-redefined", '-D__DATE__="redacted"',
            '-D__TIMESTAMP__="redacted"', '-D__TIME__="redacted"', "-c",
            "%s/%s.cc" % (pkg, name), "-o", obj,
        ]
        actions.append({
            "targetId": i + 1,
            "actionKey": "%064x" % (i * 2654435761),
            "mnemonic": "CppCompile",
            "configurationId": 1,
            "arguments": arguments,
            "environmentVariables": [{"key": "PWD", "value": "/proc/self/cwd"}],
            "inputDepSetIds": [len(dep_sets)],
            "outputIds": outputs,
            "discoversInputs": True,
            "executionInfo": [],
            "primaryOutputId": outputs[0],
        })
    graph = {
        "artifacts": artifacts,
        "actions": actions,
        "targets": targets,
        "depSetOfFiles": dep_sets,
        "configuration": [{"id": 1, "mnemonic": "k8-fastbuild", "platformName": "k8",
                           "checksum": "f5527a63a4773d9b4b1610a7539d7f704d66ef0e"}],
        "ruleClasses": [{"id": 1, "name": "cc_library"}],
        "pathFragments": fragment_list,
    }
    json.dump(graph, sys.stdout, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
