#include "tools/alloc_count/counting_new.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int64_t> gAllocations{0};
thread_local bool gTracing = false;
}  // namespace

namespace alloc_count {

int64_t allocations() {
    return gAllocations.load(std::memory_order_relaxed);
}

void traceAllocations(bool on) {
    static const bool wanted = std::getenv("NAVAL_ALLOC_TRACE") != nullptr;
    gTracing = on && wanted;
}

}  // namespace alloc_count

// GCC takes the free() below for the pair of a built-in new once both are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (gTracing) {
        gTracing = false;  // backtrace may allocate on its first call
        void* frames[24];
        const int depth = backtrace(frames, 24);
        (void)!write(2, "--- allocation\n", 15);
        backtrace_symbols_fd(frames, depth, 2);
        gTracing = true;
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
