// The allocation counter itself must see allocations, or every real-time proof
// built on it would pass vacuously.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/alloc_counter.hpp"

namespace lumerand::test {
namespace {

TEST(AllocationCounter, CountsAllocationsOnThisThreadOnly) {
  AllocationCounter counter;
  EXPECT_EQ(counter.count(), 0u);
  auto p = std::make_unique<int>(3);
  std::vector<int> v(10);
  EXPECT_EQ(counter.count(), 2u);
}

TEST(AllocationCounter, NestedCountersEachSeeTheirOwnSpan) {
  AllocationCounter outer;
  auto a = std::make_unique<int>(1);
  {
    AllocationCounter inner;
    auto b = std::make_unique<int>(2);
    EXPECT_EQ(inner.count(), 1u);
  }
  EXPECT_EQ(outer.count(), 2u);
}

}  // namespace
}  // namespace lumerand::test
