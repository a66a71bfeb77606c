// Global operator new/delete that count the allocations and releases of
// threads on which an AllocationCounter is active, and otherwise behave as the standard ones.
#include "support/alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

// Every operator new form ends in allocate and every delete form in release, and both update these
// per-thread totals only while counting is set. The totals are never reset: an AllocationCounter
// remembers where they stood and reports the difference, so nested counters can share them.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t released = 0;

void release(void* p) noexcept {
  // Deleting null frees nothing and is not counted. A block obtained before counting began still
  // is, so releases can exceed allocations.
  if (counting && p) ++released;
  std::free(p);
}

void* allocate(std::size_t size, std::size_t alignment) {
  // Counted before the attempt, so a failed allocation counts too.
  if (counting) ++allocations;
  // malloc(0) may return null, which callers would take for failure.
  if (size == 0) size = 1;
  // aligned_alloc gets a multiple of the alignment: 100 bytes at 64 become 128.
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
  return p;
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* p = allocate(size, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace lumerand::test {

AllocationCounter::AllocationCounter() : start_(allocations), start_releases_(released), was_active_(counting) {
  counting = true;
}
// Restores the earlier state rather than clearing it, so an outer counter keeps counting after an
// inner one ends. Counters must therefore end in reverse order, on their own thread.
AllocationCounter::~AllocationCounter() { counting = was_active_; }
std::size_t AllocationCounter::count() const { return allocations - start_; }
std::size_t AllocationCounter::releases() const { return released - start_releases_; }

}  // namespace lumerand::test

// Alignment 0 selects the malloc branch.
void* operator new(std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new(std::size_t size, std::align_val_t al) { return allocate_or_throw(size, static_cast<std::size_t>(al)); }
void* operator new[](std::size_t size, std::align_val_t al) { return allocate_or_throw(size, static_cast<std::size_t>(al)); }
// Calls allocate directly, so failure comes back as null; a throw here would terminate.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(al));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
// free takes blocks from both malloc and aligned_alloc, so size and alignment are ignored.
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
