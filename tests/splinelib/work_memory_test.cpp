// Work memory: large blocks mapped on 2 MiB boundaries, small ones and
// empty requests, alignment for over-aligned types, and requests that
// cannot be met.
#include "splinelib/work_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace splinelib::detail {
namespace {

TEST(WorkBuffer, LargeBlocksAreMappedOnHugePageBoundariesAndUsableToTheEnd) {
  const std::size_t count = (std::size_t{5} << 20) / sizeof(double) + 3;  // 5 MiB and a bit
  const work_buffer<double> buffer(count);
  ASSERT_TRUE(buffer);
  ASSERT_NE(buffer.get(), nullptr);
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
  EXPECT_TRUE(buffer.mapped());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % (std::uintptr_t{2} << 20), 0u);
#endif
  buffer.get()[0] = 1.5;
  buffer.get()[count - 1] = -2.5;
  EXPECT_EQ(buffer.get()[0], 1.5);
  EXPECT_EQ(buffer.get()[count - 1], -2.5);
}

TEST(WorkBuffer, SmallAndEmptyRequests) {
  const work_buffer<int> small(1000);
  ASSERT_TRUE(small);
  EXPECT_FALSE(small.mapped());
  small.get()[999] = 7;
  EXPECT_EQ(small.get()[999], 7);

  const work_buffer<double> empty(0);
  EXPECT_TRUE(empty);
  EXPECT_EQ(empty.get(), nullptr);
}

// Every block, from the heap or mapped, starts on 64 bytes, so that vectors
// of four doubles (which code for AVX moves with aligned loads and stores,
// though alignof gives 16 for them here) and cache lines fit it.
TEST(WorkBuffer, BlocksStartOnSixtyFourBytes) {
  typedef double four __attribute__((vector_size(32)));
  for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, std::size_t{100000}}) {
    SCOPED_TRACE(count);
    const work_buffer<four> buffer(count);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % 64, 0u);
    buffer.get()[count - 1][3] = 2.5;
    EXPECT_EQ(buffer.get()[count - 1][3], 2.5);
    // Several at once, as the heap hands out neighbouring blocks.
    const work_buffer<char> odd(count * 3 + 1), next(count);
    ASSERT_TRUE(odd && next);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(odd.get()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next.get()) % 64, 0u);
  }
}

TEST(WorkBuffer, RequestsThatCannotBeMetGiveAnEmptyFailedBuffer) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports oversized requests instead of failing them";
#else
  // More bytes than a size_t holds, and more than any address space.
  const work_buffer<double> overflowing(std::numeric_limits<std::size_t>::max() / 4);
  EXPECT_FALSE(overflowing);
  EXPECT_EQ(overflowing.get(), nullptr);
  const work_buffer<char> vast(std::size_t{1} << 62);
  EXPECT_FALSE(vast);
  EXPECT_EQ(vast.get(), nullptr);
#endif
}

}  // namespace
}  // namespace splinelib::detail
