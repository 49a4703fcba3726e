// Work memory: large blocks are anonymous mappings aligned to 2 MiB with
// madvise(MADV_HUGEPAGE), small ones heap memory. Where the system does not
// grant huge pages the mapping still works, with ordinary pages. Cost: one
// mapping and one release per block; the pages are filled by the kernel on
// first touch.
#include "splinelib/work_memory.hpp"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace splinelib::detail {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;  // heap memory, so that overruns are caught
#elif defined(__linux__)
constexpr bool kMapLargeBlocks = true;
#else
constexpr bool kMapLargeBlocks = false;
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Of heap blocks: a cache line, and a register of eight doubles.
constexpr std::align_val_t kHeapAlignment{64};
// Below two huge pages the heap serves as well.
constexpr std::size_t kMapThreshold = 2 * kHugePage;

}  // namespace

work_block::work_block(std::size_t bytes) {
  if (bytes == 0) return;
#if defined(__linux__)
  if (kMapLargeBlocks && bytes >= kMapThreshold && bytes <= SIZE_MAX - 2 * kHugePage) {
    // Map a huge page more than needed and give back the parts before the
    // first 2 MiB boundary and after the end of the block.
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t reserve = length + kHugePage;
    void* const p = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    const std::size_t head = aligned - start;
    const std::size_t tail = reserve - head - length;
    if (head > 0) munmap(p, head);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    data_ = reinterpret_cast<void*>(aligned);
    mapped_bytes_ = length;
    mapped_ = true;
    // Only advice: without huge pages the block is as usable.
    madvise(data_, length, MADV_HUGEPAGE);
    return;
  }
#endif
  // The aligned allocation rounds the size up to the alignment, which would
  // wrap a size at the top of the range round to a small one.
  if (bytes > SIZE_MAX - static_cast<std::size_t>(kHeapAlignment)) return;
  data_ = ::operator new(bytes, kHeapAlignment, std::nothrow);
}

work_block::~work_block() {
  if (data_ == nullptr) return;
#if defined(__linux__)
  if (mapped_) {
    munmap(data_, mapped_bytes_);
    return;
  }
#endif
  ::operator delete(data_, kHeapAlignment);
}

}  // namespace splinelib::detail
