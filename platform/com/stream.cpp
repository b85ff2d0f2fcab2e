/*
 * Implements IStream over a shared byte vector held in memory. Reads and writes move a 64-bit
 * position, and writing past the end grows the vector up to kMaxSize bytes. Clone makes a new
 * object over the same vector, so writes through one are seen through the other while the
 * positions stay separate. CreateMemoryStream and CreateStreamOnHGlobal build such streams;
 * ReadAllBytes drains any stream from its start.
 */
#include "platform/com/stream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/com/object.h"

namespace com {
namespace {

// The largest stream kept in memory; beyond it writes report the medium full.
constexpr uint64_t kMaxSize = 0x7FFFFFFF;

// Clones share the bytes and keep their own position, as memory streams do.
class MemoryStream : public ObjectRoot, public IStream {
 public:
  explicit MemoryStream(std::shared_ptr<std::vector<BYTE>> data, uint64_t position = 0)
      : data_(std::move(data)), position_(position) {}

  // Both IID_IStream and IID_ISequentialStream resolve to the IStream base, since
  // ISequentialStream is its base.
  IUnknown* FindInterface(REFIID riid) override {
    static constexpr InterfaceEntry<MemoryStream> kMap[] = {
        Entry<MemoryStream, IStream>(), Entry<MemoryStream, IStream>(IID_ISequentialStream)};
    return FindInMap(this, kMap, riid);
  }

  // Reading at or past the end copies nothing. A short read returns S_FALSE with *read telling how
  // much, e.g. size 10 with 4 bytes left gives 4.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    uint64_t available = position_ < data_->size() ? data_->size() - position_ : 0;
    ULONG n = static_cast<ULONG>(std::min<uint64_t>(size, available));
    if (n) std::memcpy(buffer, data_->data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return n == size ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    // size is below 2^32 and position_ stays at most kMaxSize, so this sum cannot overflow 64
    // bits.
    uint64_t end = position_ + size;
    if (end > kMaxSize) return STG_E_MEDIUMFULL;
    // Leaves a zero-filled gap when Seek moved past the end.
    if (end > data_->size()) data_->resize(end);
    if (size) std::memcpy(data_->data() + position_, buffer, size);
    position_ = end;
    if (written) *written = size;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
      case STREAM_SEEK_END: base = static_cast<int64_t>(data_->size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // Refuses a target below 0 or above kMaxSize without computing an out-of-range sum; moving
    // past the current end is allowed.
    if ((move.QuadPart < 0 && move.QuadPart < -base) ||
        (move.QuadPart > 0 && move.QuadPart > static_cast<int64_t>(kMaxSize) - base))
      return STG_E_INVALIDFUNCTION;
    position_ = static_cast<uint64_t>(base + move.QuadPart);
    if (position) position->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
    // Leaves position_ alone: after shrinking, reads there return nothing and a write grows the
    // data again.
    data_->resize(size.QuadPart);
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                 ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    uint64_t available = position_ < data_->size() ? data_->size() - position_ : 0;
    // Capping n at kMaxSize makes it fit a ULONG. The position advances by all n bytes even when
    // the target writes fewer, and the target's HRESULT is returned.
    ULONG n = static_cast<ULONG>(std::min<uint64_t>({size.QuadPart, available, kMaxSize}));
    ULONG done = 0;
    HRESULT hr = target->Write(data_->data() + position_, n, &done);
    position_ += n;
    if (read) read->QuadPart = n;
    if (written) written->QuadPart = done;
    return hr;
  }

  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  // Only the type and size are filled; pwcsName stays null whatever the flags.
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = data_->size();
    return S_OK;
  }

  HRESULT Clone(IStream** copy) override {
    if (!copy) return STG_E_INVALIDPOINTER;
    // The new object gets the same shared data_ and the current position_.
    return ComObject<MemoryStream>::CreateInstance(nullptr, IID_IStream,
                                                   reinterpret_cast<void**>(copy), data_,
                                                   position_);
  }

 private:
  std::shared_ptr<std::vector<BYTE>> data_;
  uint64_t position_;
};

}  // namespace

HRESULT CreateMemoryStream(std::span<const BYTE> bytes, IStream** stream) {
  if (!stream) return E_POINTER;
  auto data = std::make_shared<std::vector<BYTE>>(bytes.begin(), bytes.end());
  return ComObject<MemoryStream>::CreateInstance(nullptr, IID_IStream,
                                                 reinterpret_cast<void**>(stream), data);
}

// Seeks to 0 first, so the whole content is read whatever the current position. A failing Read
// gives an empty result, and a short one is trimmed to what was read.
std::vector<BYTE> ReadAllBytes(IStream* stream) {
  std::vector<BYTE> out;
  if (!stream) return out;
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMaxSize) return out;
  LARGE_INTEGER start{};
  start.QuadPart = 0;
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return out;
  out.resize(stat.cbSize.QuadPart);
  ULONG read = 0;
  if (FAILED(stream->Read(out.data(), static_cast<ULONG>(out.size()), &read))) read = 0;
  out.resize(read);
  return out;
}

}  // namespace com

// delete_on_release is ignored because the stream always owns its memory.
HRESULT CreateStreamOnHGlobal(void* hglobal, BOOL, IStream** stream) {
  if (hglobal) return E_INVALIDARG;
  return com::CreateMemoryStream({}, stream);
}
