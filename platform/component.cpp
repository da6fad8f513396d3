#include "platform/component.h"

#include <new>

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

struct FreeBlock {
    FreeBlock* next;
};
FreeBlock* freeLists[kClasses + 1] = {};

std::size_t sizeClass(std::size_t size) {
    return (size + kGrain - 1) / kGrain;
}

#ifdef NAVAL_ASAN
// Under AddressSanitizer a freed block is poisoned and waits behind the last kQuarantine freed ones
// before it can be reused, so a use after free still reports instead of reading the next object.
constexpr std::size_t kQuarantine = 4096;
struct Held {
    void* block;
    std::size_t cls;
};
Held quarantine[kQuarantine];
std::size_t quarantineNext = 0, quarantineCount = 0;

void pushFree(void* p, std::size_t cls) {
    ASAN_UNPOISON_MEMORY_REGION(p, sizeof(FreeBlock));
    static_cast<FreeBlock*>(p)->next = freeLists[cls];
    ASAN_POISON_MEMORY_REGION(p, sizeof(FreeBlock));
    freeLists[cls] = static_cast<FreeBlock*>(p);
}

void* popFree(std::size_t cls) {
    FreeBlock* b = freeLists[cls];
    if (!b) return nullptr;
    ASAN_UNPOISON_MEMORY_REGION(b, cls * kGrain);
    freeLists[cls] = b->next;
    return b;
}

void release(void* p, std::size_t cls) {
    ASAN_POISON_MEMORY_REGION(p, cls * kGrain);
    if (quarantineCount == kQuarantine) {
        const Held oldest = quarantine[quarantineNext];
        pushFree(oldest.block, oldest.cls);
    } else {
        ++quarantineCount;
    }
    quarantine[quarantineNext] = {p, cls};
    quarantineNext = (quarantineNext + 1) % kQuarantine;
}
#else
void* popFree(std::size_t cls) {
    FreeBlock* b = freeLists[cls];
    if (b) freeLists[cls] = b->next;
    return b;
}

void release(void* p, std::size_t cls) {
    auto* b = static_cast<FreeBlock*>(p);
    b->next = freeLists[cls];
    freeLists[cls] = b;
}
#endif

}  // namespace

void* takeBlock(std::size_t size) {
    if (size > kLargest) return ::operator new(size);
    const std::size_t cls = sizeClass(size);
    if (void* p = popFree(cls)) return p;
    void* p = ::operator new(cls* kGrain);
#ifdef NAVAL_ASAN
    // The pool keeps its blocks for good, threaded through poisoned memory the leak checker does not
    // follow: they are the pool's, not leaks.
    __lsan_ignore_object(p);
#endif
    return p;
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
