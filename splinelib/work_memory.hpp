// Work memory of the library routines.
//
// work_buffer<T>(count) holds count uninitialised elements of a trivial type
// T, or nothing when the memory cannot be obtained (get() is then null and
// the buffer converts to false; a count of zero gives an empty buffer that
// converts to true). Large blocks are mapped on their own, aligned to 2 MiB
// and advised for transparent huge pages, so that touching them for the
// first time costs one page fault per 2 MiB rather than one per 4 KiB; they
// go back to the system when the buffer is destroyed. Small blocks, and all
// blocks in AddressSanitizer builds (so that overruns are caught), come
// from the heap, aligned to 64 bytes: enough for any vector of doubles,
// whatever alignof says of a vector type outside code compiled for it.
#pragma once

#include <cstddef>
#include <type_traits>

namespace splinelib::detail {

// Untyped block behind work_buffer.
class work_block {
 public:
  explicit work_block(std::size_t bytes);
  ~work_block();
  work_block(const work_block&) = delete;
  work_block& operator=(const work_block&) = delete;

  void* get() const { return data_; }
  // Whether the block was mapped for huge pages (tests only).
  bool mapped() const { return mapped_; }

 private:
  void* data_ = nullptr;
  std::size_t mapped_bytes_ = 0;
  bool mapped_ = false;
};

template <class T>
class work_buffer {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit work_buffer(std::size_t count)
      : block_(count <= kMaxBytes / sizeof(T) ? count * sizeof(T) : kMaxBytes), empty_(count == 0) {}

  T* get() const { return static_cast<T*>(block_.get()); }
  explicit operator bool() const { return empty_ || block_.get() != nullptr; }
  bool mapped() const { return block_.mapped(); }

 private:
  // A request whose size in bytes does not fit is one that cannot be met.
  static constexpr std::size_t kMaxBytes = static_cast<std::size_t>(-1);

  work_block block_;
  bool empty_;
};

}  // namespace splinelib::detail
