// A counting operator new for executables that measure heap allocations (the allocation test and the
// battle benchmark). Linking this library replaces the global operator new and delete of the whole
// executable, so only binaries of their own link it.
#pragma once

#include <cstdint>

namespace alloc_count {

// Heap allocations (operator new) made so far in this process, every thread included.
int64_t allocations();
// While on, and NAVAL_ALLOC_TRACE is set, each allocation prints a backtrace to standard error (the
// executable needs exported symbols for the names).
void traceAllocations(bool on);

}  // namespace alloc_count
