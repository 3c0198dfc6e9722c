"""tarnwick's aspect: one BDF record fragment per C/C++ compile action.

    bazel build --config=tarnwick_aspect //...

(see tarnwick.bazelrc) visits every target that the patterns reach through the
attributes that carry C/C++ dependencies, external repositories included. For
each CppCompile action of a target it writes the compile's argument list
(json.encode of action.argv, exact: nothing goes through a shell) and runs
tarnwick --argumentsFile on it, which writes the record fragment: the record
without its working directory and project name, so that a fragment made in
one checkout serves every other from a disk or remote cache. Its inputs are
tarnwick, its settings and the argument list: it waits for no compile and
reads none of its files. The fragments form the output group tarnwick_bdf;
tarnwick-capture --route aspect (or --fragmentsFrom, for a build of one's own
with --build_event_json_file) assembles them into the BDF.

action.argv needs Bazel 7 or later; on older ones the aspect stops the build
with a message, and the listener (--config=tarnwick) or tarnwick-capture are
the routes there.
"""

# The attributes of the C/C++ rules (and of the rules that wrap them) through
# which compiles of other targets are reached.
_DEP_ATTRIBUTES = [
    "deps",
    "implementation_deps",
    "interface_deps",
    "dynamic_deps",
    "exports",
    "srcs",
    "hdrs",
    "textual_hdrs",
    "data",
    "runtime_deps",
    "actual",
]

TarnwickFragmentsInfo = provider(
    doc = "The record fragments of a target and of everything it reaches.",
    fields = {"fragments": "depset of the fragment files"},
)

def _dependencies(ctx):
    found = []
    for name in _DEP_ATTRIBUTES:
        value = getattr(ctx.rule.attr, name, None)
        if value == None:
            continue
        if type(value) != "list":
            value = [value]
        for dep in value:
            if type(dep) == "Target" and TarnwickFragmentsInfo in dep:
                found.append(dep[TarnwickFragmentsInfo].fragments)
    return found

def _bdf_aspect_impl(target, ctx):
    fragments = []
    number = 0
    for action in target.actions:
        if action.mnemonic != "CppCompile":
            continue
        if action.argv == None:
            fail("tarnwick's bdf_aspect needs the command lines of the compiles " +
                 "(action.argv), which this Bazel does not give to aspects; it " +
                 "takes Bazel 7 or later. On this Bazel use the listener " +
                 "(--config=tarnwick) or tarnwick-capture without --route aspect.")
        number += 1
        stem = "%s.tarnwick/%d" % (target.label.name, number)
        arguments = ctx.actions.declare_file(stem + ".json")
        ctx.actions.write(arguments, json.encode(action.argv))
        fragment = ctx.actions.declare_file(stem + ".bdf")
        args = ctx.actions.args()
        args.add("--argumentsFile", arguments)
        args.add("--owner", _owner(target.label))
        args.add("--fragmentFile", fragment)
        ctx.actions.run(
            executable = ctx.executable._tarnwick,
            arguments = [args],
            inputs = [arguments] + ctx.files._settings,
            outputs = [fragment],
            mnemonic = "TarnwickFragment",
            progress_message = "Writing the BDF record of %{label}",
        )
        fragments.append(fragment)
    everything = depset(fragments, transitive = _dependencies(ctx))
    return [
        TarnwickFragmentsInfo(fragments = everything),
        OutputGroupInfo(tarnwick_bdf = everything),
    ]

def _owner(label):
    # As the listener and aquery name the target: "//pkg:name" in the main
    # repository, "@@repo//pkg:name" (the canonical name) elsewhere, through
    # MODULE.bazel ("@@extlib~//:ext") and WORKSPACE ("@@extlib//:ext") alike;
    # str(label) gives "@extlib//:ext" for the latter.
    repo = label.repo_name if hasattr(label, "repo_name") else label.workspace_name
    if not repo:
        return "//%s:%s" % (label.package, label.name)
    return "@@%s//%s:%s" % (repo, label.package, label.name)

bdf_aspect = aspect(
    implementation = _bdf_aspect_impl,
    attr_aspects = _DEP_ATTRIBUTES,
    # Applied after an aspect that provides CcInfo (Bazel's cc_proto_aspect on
    # a proto_library), this aspect sees that aspect's actions in
    # target.actions: the compile of the generated .pb.cc among them.
    required_aspect_providers = [[CcInfo]],
    attrs = {
        "_tarnwick": attr.label(
            default = Label("//:tarnwick"),
            allow_single_file = True,
            executable = True,
            cfg = "exec",
        ),
        "_settings": attr.label(
            default = Label("//:tarnwick_settings"),
            allow_files = True,
        ),
    },
)
