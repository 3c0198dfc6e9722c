// Linked into the tarnwick executable only (see tarnwick_short_run in the top
// CMakeLists.txt): the global operator new and operator delete of a process
// that lives for one action.
//
// A run makes about 3,000 small allocations, most of them while protobuf
// compiles the schema, and frees most of them again; glibc's malloc and free
// spent about a quarter of the run's instructions on them. Here the small
// ones are cut from one fixed region in order and never given back: the run
// ends long before that matters. A run of an ordinary action allocates about
// 200 KiB in all, so the region covers it; once the region is used up, and
// for every large block, allocation falls back to malloc, and those blocks are
// freed as usual. The region adds at most its own size to the peak memory.
// The array, nothrow and sized forms end up here; over-aligned types keep the
// library's aligned forms, which use aligned_alloc and free.
//
// The region is 1 MiB, in .bss: its pages are only mapped when first
// touched, and it is too small for the kernel to back it with a huge page,
// whose clearing alone would cost more than the allocations save.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kRegionBytes = std::size_t{1} << 20;
// Larger blocks go to malloc, so that one big string cannot use up the region.
constexpr std::size_t kLargestFromRegion = std::size_t{64} << 10;
constexpr std::size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

alignas(kAlignment) char region[kRegionBytes];
// The process runs one thread, but nothing stops a library from starting
// another, so the offset is taken atomically.
std::atomic<std::size_t> regionUsed{0};

void* fromRegion(std::size_t size) {
    if (size > kLargestFromRegion) return nullptr;
    // Zero bytes still get an address of their own.
    const std::size_t rounded =
        size == 0 ? kAlignment : (size + kAlignment - 1) & ~(kAlignment - 1);
    std::size_t used = regionUsed.load(std::memory_order_relaxed);
    do {
        if (rounded > kRegionBytes - used) return nullptr;
    } while (!regionUsed.compare_exchange_weak(used, used + rounded, std::memory_order_relaxed));
    return region + used;
}

bool inRegion(const void* pointer) {
    // One comparison: below the region the difference wraps round to a large
    // number.
    return reinterpret_cast<std::uintptr_t>(pointer) - reinterpret_cast<std::uintptr_t>(region) <
           kRegionBytes;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = fromRegion(size)) return block;
    // What the library's own operator new does.
    for (;;) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* block) noexcept {
    if (!inRegion(block)) std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
