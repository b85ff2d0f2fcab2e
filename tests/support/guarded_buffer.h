// A test buffer that notices accesses outside its elements. The bytes around
// the elements hold a canary pattern that intact() checks after a call, so a
// write outside the allowed area shows in every build. On request one side is
// an inaccessible page instead, so that even a one-byte read past that end
// faults (plain and sanitizer builds alike).
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace testsupport {

enum class Guard {
  kCanaries,   // canary bytes on both sides; the first element on a 64-byte boundary
  kPageBefore, // an inaccessible page right before the first element, canaries after the last
  kPageAfter,  // canaries before the first element, an inaccessible page right after the last
};

template <typename T = uint8_t>
class GuardedBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "elements are compared and copied as bytes");

 public:
  static constexpr size_t kCanaryBytes = 64;

  explicit GuardedBuffer(size_t count, Guard guard = Guard::kCanaries) : count_(count), guard_(guard) {
    allocate();
    for (size_t i = 0; i < region_size_; ++i) region_[i] = canary_at(i);
  }
  // A copy has the same elements and fresh canaries.
  GuardedBuffer(const GuardedBuffer& other) : GuardedBuffer(other.count_, other.guard_) { copy_from(other); }
  GuardedBuffer& operator=(const GuardedBuffer& other) {
    if (this != &other) {
      GuardedBuffer copy(other);
      swap(copy);
    }
    return *this;
  }
  ~GuardedBuffer() { release(); }

  T* data() { return reinterpret_cast<T*>(region_ + data_offset_); }
  const T* data() const { return reinterpret_cast<const T*>(region_ + data_offset_); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  size_t size() const { return count_; }
  size_t bytes() const { return count_ * sizeof(T); }

  void fill(T value) {
    for (size_t i = 0; i < count_; ++i) data()[i] = value;
  }
  // Copies the elements (not the canaries) of a buffer of the same size.
  void copy_from(const GuardedBuffer& other) { std::memcpy(data(), other.data(), bytes()); }

  // True when no byte outside the elements has changed.
  bool intact() const { return !first_damaged().has_value(); }
  // Offset from the first element of the first changed canary byte (negative
  // before the elements), or nothing when all are intact.
  std::optional<std::ptrdiff_t> first_damaged() const {
    for (size_t i = 0; i < region_size_; ++i) {
      if (i >= data_offset_ && i < data_offset_ + bytes()) continue;
      if (region_[i] != canary_at(i)) return std::ptrdiff_t(i) - std::ptrdiff_t(data_offset_);
    }
    return std::nullopt;
  }
  // Equal elements and both sets of canaries intact: the comparison of two
  // forms' results.
  bool same_bytes(const GuardedBuffer& other) const {
    return count_ == other.count_ && std::memcmp(data(), other.data(), bytes()) == 0 && intact() && other.intact();
  }
  // Byte offset of the first element byte that differs from `other`'s.
  std::optional<size_t> first_difference(const GuardedBuffer& other) const {
    const auto* a = reinterpret_cast<const uint8_t*>(data());
    const auto* b = reinterpret_cast<const uint8_t*>(other.data());
    for (size_t i = 0; i < bytes() && i < other.bytes(); ++i)
      if (a[i] != b[i]) return i;
    return std::nullopt;
  }

 private:
  // A pattern that changes from byte to byte, so that a shifted copy of the
  // canaries does not pass for them.
  uint8_t canary_at(size_t region_offset) const {
    const size_t distance = region_offset - data_offset_;  // wraps for bytes before the data; fine for a pattern
    return static_cast<uint8_t>(0xA5 ^ (distance * 29));
  }

  static size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

  void allocate() {
    if (guard_ == Guard::kCanaries) {
      region_size_ = bytes() + 2 * kCanaryBytes + 64;
      heap_ = new uint8_t[region_size_];
      region_ = heap_;
      const auto start = reinterpret_cast<uintptr_t>(region_) + kCanaryBytes;
      data_offset_ = kCanaryBytes + (64 - start % 64) % 64;
      return;
    }
    // Data pages framed by two inaccessible pages; the region is the data pages.
    const size_t page = page_size();
    const size_t data_pages = (bytes() + kCanaryBytes + page - 1) / page;
    mapping_size_ = (data_pages + 2) * page;
    void* base = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("guarded buffer: mmap failed");
    mapping_ = static_cast<uint8_t*>(base);
    mprotect(mapping_, page, PROT_NONE);
    mprotect(mapping_ + (data_pages + 1) * page, page, PROT_NONE);
    region_ = mapping_ + page;
    region_size_ = data_pages * page;
    data_offset_ = guard_ == Guard::kPageBefore ? 0 : region_size_ - bytes();
  }

  void release() {
    delete[] heap_;
    if (mapping_ != nullptr) munmap(mapping_, mapping_size_);
    heap_ = nullptr;
    mapping_ = nullptr;
  }

  void swap(GuardedBuffer& other) {
    std::swap(count_, other.count_);
    std::swap(guard_, other.guard_);
    std::swap(heap_, other.heap_);
    std::swap(mapping_, other.mapping_);
    std::swap(mapping_size_, other.mapping_size_);
    std::swap(region_, other.region_);
    std::swap(region_size_, other.region_size_);
    std::swap(data_offset_, other.data_offset_);
  }

  size_t count_;
  Guard guard_;
  uint8_t* heap_ = nullptr;
  uint8_t* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  uint8_t* region_ = nullptr;  // canaries and elements
  size_t region_size_ = 0;
  size_t data_offset_ = 0;
};

}  // namespace testsupport
