// Linked into the fully static executables only, together with
// -Wl,--eh-frame-hdr and -Wl,--wrap for the two functions below (see
// tarnwick_static_executable in the top CMakeLists.txt).
//
// A static link starts with crtbeginT.o, which hands the executable's whole
// .eh_frame to the unwinder with __register_frame_info. The first exception
// thrown then decodes and sorts every frame entry of the executable, about
// 30 million instructions, more than ten runs' worth of work. With an
// .eh_frame_hdr the unwinder finds the entries through that header's sorted
// table instead (dl_iterate_phdr works in static programs too), so the
// registration is turned into nothing and the first exception costs what
// every later one does.

extern "C" void __wrap___register_frame_info(const void*, void*) {}

extern "C" void* __wrap___deregister_frame_info(const void*) { return nullptr; }
