// Counts the heap allocations (and releases) that the current thread makes
// while an AllocationCounter is alive: the proof that real-time code allocates nothing.
// The test binary replaces the global operator new to do the counting.
#pragma once

#include <cstddef>

namespace lumerand::test {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations made on this thread since construction.
  std::size_t count() const;
  // Blocks freed on this thread since construction.
  std::size_t releases() const;

 private:
  std::size_t start_;
  std::size_t start_releases_;
  bool was_active_;
};

}  // namespace lumerand::test
