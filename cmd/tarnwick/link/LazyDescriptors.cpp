// Linked into the tarnwick executable only, together with -Wl,--wrap for the
// constructor below (see tarnwick_short_run in the top CMakeLists.txt).
//
// Every generated .pb.cc that a link pulls in registers its file with
// protobuf's generated pool from a static initialiser, before main(). For
// descriptor.proto, which libprotobuf itself needs, that means decoding and
// indexing the whole file on every start: about 450,000 instructions, close
// to a fifth of one run of tarnwick, which never looks at the generated pool
// unless a schema declares options.
//
// protobuf registers a file on first use as well: the first call to
// GetDescriptor() or to the reflection of one of its messages adds the file
// (and the files it imports) before it builds anything from it. So the eager
// registration is turned into nothing, and the files that a run uses are
// registered when it uses them.

// google::protobuf::internal::AddDescriptorsRunner::AddDescriptorsRunner(
// const DescriptorTable*), the constructor that the generated code calls. If a
// later protobuf names it otherwise, the wrap matches nothing and the link
// keeps the eager registration: slower, never wrong, and the link test
// (tests/link/CheckWraps.sh) fails, since nothing calls the wrapper any more.
// Should protobuf stop registering files on first use, a run whose schema
// declares options would fail; an end-to-end test runs one.
extern "C" void
__wrap__ZN6google8protobuf8internal20AddDescriptorsRunnerC1EPKNS1_15DescriptorTableE(void*,
                                                                                     const void*) {}
