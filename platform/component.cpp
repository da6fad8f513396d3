#include "platform/component.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/object.h"
#include "platform/registry.h"

#if defined(__SANITIZE_ADDRESS__)
#define NAVAL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NAVAL_ASAN 1
#endif
#endif
#ifdef NAVAL_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace eng {

namespace detail {

namespace {

// Free blocks by size in steps of kGrain, each list threaded through its blocks' first bytes. Larger
// blocks (long lists of children) go to the heap as usual.
constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargest = 4096;
constexpr std::size_t kClasses = kLargest / kGrain;
// An empty list is refilled with as many blocks as its size has made so far (one heap allocation for
// all of them, at least kFirst and at most kChunk bytes): a battle that outgrows the last one's peak
// usually finds the room already made. Without the floor a size stepped 1, 2, 4, ... 16, and a later
// battle needing a 17th skill at once went to the heap mid-battle.
constexpr std::size_t kFirst = 4 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

struct FreeBlock {
    FreeBlock* next;
};
FreeBlock* freeLists[kClasses + 1] = {};
std::size_t blocksMade[kClasses + 1] = {};

std::size_t sizeClass(std::size_t size) {
    return (size + kGrain - 1) / kGrain;
}

// Under AddressSanitizer a free block is poisoned, and a freed one waits behind the last kQuarantine
// freed ones before it can be reused, so a use after free still reports instead of reading the next
// object.
#ifdef NAVAL_ASAN
constexpr std::size_t kQuarantine = 4096;
void poison(void* p, std::size_t n) {
    ASAN_POISON_MEMORY_REGION(p, n);
}
void unpoison(void* p, std::size_t n) {
    ASAN_UNPOISON_MEMORY_REGION(p, n);
}
#else
constexpr std::size_t kQuarantine = 0;
void poison(void*, std::size_t) {}
void unpoison(void*, std::size_t) {}
#endif

struct Held {
    void* block;
    std::size_t cls;
};
Held quarantine[kQuarantine + 1];
std::size_t quarantineNext = 0, quarantineCount = 0;

void pushFree(void* p, std::size_t cls) {
    unpoison(p, sizeof(FreeBlock));
    static_cast<FreeBlock*>(p)->next = freeLists[cls];
    poison(p, cls * kGrain);
    freeLists[cls] = static_cast<FreeBlock*>(p);
}

void* popFree(std::size_t cls) {
    FreeBlock* b = freeLists[cls];
    if (!b) return nullptr;
    unpoison(b, cls * kGrain);
    freeLists[cls] = b->next;
    return b;
}

// Chunks are cut from slabs of one huge page each, which the kernel may back as such: a crowd's
// objects and components span megabytes, and in 4 KB pages a walk over them misses the TLB at almost
// every step.
constexpr std::size_t kSlab = 2 * 1024 * 1024;
char* slabAt = nullptr;
std::size_t slabLeft = 0;

// Chunks start on cache lines, so a block whose size is a whole number of lines is line-aligned.
constexpr std::size_t kLine = 64;
static_assert(kSlab % kLine == 0);

char* takeChunk(std::size_t bytes) {
    bytes = (bytes + kLine - 1) / kLine * kLine;
    if (bytes > slabLeft) {
        slabAt = static_cast<char*>(::operator new (kSlab, std::align_val_t{kSlab}));
#ifdef NAVAL_ASAN
        // The pool keeps its blocks for good, threaded through poisoned memory the leak checker does
        // not follow: they are the pool's, not leaks.
        __lsan_ignore_object(slabAt);
#endif
#ifdef MADV_HUGEPAGE
        madvise(slabAt, kSlab, MADV_HUGEPAGE);  // only a hint: without it the slab still works
#endif
        slabLeft = kSlab;
    }
    char* chunk = slabAt;
    slabAt += bytes;
    slabLeft -= bytes;
    return chunk;
}

void refill(std::size_t cls) {
    const std::size_t size = cls * kGrain;
    const std::size_t n = std::max<std::size_t>({1, kFirst / size, std::min(blocksMade[cls], kChunk / size)});
    char* chunk = takeChunk(n * size);
    blocksMade[cls] += n;
    for (std::size_t k = n; k-- > 0;) pushFree(chunk + k * size, cls);
}

void release(void* p, std::size_t cls) {
    if (kQuarantine == 0) {
        pushFree(p, cls);
        return;
    }
    poison(p, cls * kGrain);
    if (quarantineCount == kQuarantine) {
        const Held oldest = quarantine[quarantineNext];
        pushFree(oldest.block, oldest.cls);
    } else {
        ++quarantineCount;
    }
    quarantine[quarantineNext] = {p, cls};
    if (++quarantineNext == kQuarantine) quarantineNext = 0;
}

// Ascending, by a radix sort on the address bits that differ among them: a 200,000-object scene
// leaves as many free blocks, and a comparison sort of them took longer than the rest of its teardown.
void sortAddresses(std::vector<uintptr_t>& v, std::vector<uintptr_t>& spare) {
    if (v.size() < 2) return;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const uintptr_t base = *lo, span = *hi - *lo;
    constexpr int kDigit = 11;
    constexpr uintptr_t kMask = (uintptr_t(1) << kDigit) - 1;
    spare.resize(v.size());
    for (int shift = 0; shift < 64 && (span >> shift) != 0; shift += kDigit) {
        std::size_t count[kMask + 2] = {};
        for (uintptr_t a : v) ++count[(((a - base) >> shift) & kMask) + 1];
        for (std::size_t d = 1; d <= kMask + 1; ++d) count[d] += count[d - 1];
        for (uintptr_t a : v) spare[count[((a - base) >> shift) & kMask]++] = a;
        v.swap(spare);
    }
}

}  // namespace

void tidyBlocks() {
    std::vector<uintptr_t> blocks, spare;
    for (std::size_t cls = 1; cls <= kClasses; ++cls) {
        if (!freeLists[cls]) continue;
        blocks.clear();
        while (void* b = popFree(cls)) blocks.push_back(reinterpret_cast<uintptr_t>(b));
        sortAddresses(blocks, spare);
        for (std::size_t k = blocks.size(); k-- > 0;) pushFree(reinterpret_cast<void*>(blocks[k]), cls);
    }
}

void* takeBlock(std::size_t size) {
    if (size > kLargest) return ::operator new(size);
    const std::size_t cls = sizeClass(size);
    if (!freeLists[cls]) refill(cls);
    return popFree(cls);
}

void giveBlock(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (size > kLargest) {
        ::operator delete(p);
        return;
    }
    release(p, sizeClass(size));
}

}  // namespace detail

Component::~Component() = default;

Engine& Component::engine() const {
    return owner_->engine();
}

const std::string& Component::typeName() const {
    return type_->name;
}

}  // namespace eng
