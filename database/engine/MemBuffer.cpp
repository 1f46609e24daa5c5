// The byte buffer: exact growth, stream reads, lazy BLOB loading and the LZMA image of stored BLOBs.
#include "engine/MemBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/Crc32.h"
#include "engine/OXNExcept.h"
#include "engine/VXLZMA.h"

namespace kv {

namespace {

std::atomic<IBlobFieldLoader*> gBlobFieldLoader{nullptr};

// A stored BLOB image of at least this many bytes may be an LZMA block container: a 4-byte CRC, the 9
// header bytes it covers, and at least one byte more (13 bytes are always raw content).
constexpr size_t kLZMAImageMinSize = 4 + sizeof(TLZMABlockHeader) + 1;

bool IsLZMAImage(const uint8_t* bytes, size_t len) {
  if (len < kLZMAImageMinSize) return false;
  uint32_t crc;
  std::memcpy(&crc, bytes, sizeof crc);
  return crc == Crc32(bytes + 4, sizeof(TLZMABlockHeader));
}

// Streams that can tell their size are checked before anything is allocated; the others are read in
// pieces so that memory grows only with the bytes that really arrive.
constexpr size_t kStreamPiece = 1u << 20;

}  // namespace

namespace {
IBlobFieldLoader* ExchangeBlobFieldLoader(IBlobFieldLoader* loader) noexcept {
  return gBlobFieldLoader.exchange(loader);
}
}  // namespace

TScopedInstall<IBlobFieldLoader*> InstallBlobFieldLoader(IBlobFieldLoader* loader) {
  return TScopedInstall<IBlobFieldLoader*>(&ExchangeBlobFieldLoader, loader);
}

TMemBuffer::TMemBuffer(size_t bufferLen) {
  if (bufferLen > 0) {
    FBuffer.reset(static_cast<uint8_t*>(std::calloc(bufferLen, 1)));
    if (!FBuffer) throw std::bad_alloc();
    FBufferLen = bufferLen;
  }
}

TMemBuffer::TMemBuffer(OXNObject* owner) : OXNField(owner), FFieldLoaded(owner == nullptr) {}

void TMemBuffer::Reserve(size_t needed) {
  if (needed <= FBufferLen) return;
  if (!FBuffer) {
    FBuffer.reset(static_cast<uint8_t*>(std::calloc(needed, 1)));
    if (!FBuffer) throw std::bad_alloc();
  } else {
    void* grown = std::realloc(FBuffer.get(), needed);
    if (!grown) throw std::bad_alloc();
    (void)FBuffer.release();
    FBuffer.reset(static_cast<uint8_t*>(grown));
  }
  FBufferLen = needed;
}

uint8_t* TMemBuffer::Data() {
  EnsureLoaded();
  return FBuffer.get();
}

const uint8_t* TMemBuffer::Data() const {
  EnsureLoaded();
  return FBuffer.get();
}

size_t TMemBuffer::DataLen() const {
  EnsureLoaded();
  return FBufferPosition;
}

size_t TMemBuffer::BufferLen() const {
  EnsureLoaded();
  return FBufferLen;
}

uint8_t* TMemBuffer::GetBufferPositionAddress() {
  EnsureLoaded();
  return FBuffer.get() + FBufferPosition;
}

bool TMemBuffer::Holds(const void* p) const {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto base = reinterpret_cast<uintptr_t>(FBuffer.get());
  return base != 0 && at >= base && at < base + FBufferLen;
}

void TMemBuffer::SetBytes(const void* data, size_t dataLen) {
  if (Holds(data)) {
    // A part of this buffer (it fits the capacity already): move it to the front.
    std::memmove(FBuffer.get(), data, dataLen);
  } else {
    Reserve(dataLen);
    if (dataLen > 0) std::memcpy(FBuffer.get(), data, dataLen);
  }
  FBufferPosition = dataLen;
}

void TMemBuffer::AppendBytes(const void* data, size_t dataLen) {
  if (dataLen == 0) return;
  // Data may lie inside this buffer (Append of itself): remember where before growing moves it.
  const uint8_t* src = static_cast<const uint8_t*>(data);
  const bool inside = Holds(src);
  const size_t at = inside ? static_cast<size_t>(src - FBuffer.get()) : 0;
  if (dataLen > SIZE_MAX - FBufferPosition) throw std::bad_alloc();
  Reserve(FBufferPosition + dataLen);
  if (inside) src = FBuffer.get() + at;
  std::memmove(FBuffer.get() + FBufferPosition, src, dataLen);
  FBufferPosition += dataLen;
}

void TMemBuffer::AppendFromStream(TStream& stream, int64_t dataLen) {
  const size_t start = FBufferPosition;
  try {
    const int64_t size = stream.Size();
    if (size >= 0) {
      const int64_t remaining = std::max<int64_t>(0, size - stream.Position());
      if (dataLen < 0) dataLen = remaining;
      if (dataLen > remaining) throw EReadError("Stream read error");
      Reserve(FBufferPosition + static_cast<size_t>(dataLen));
      stream.ReadBuffer(FBuffer.get() + FBufferPosition, static_cast<size_t>(dataLen));
      FBufferPosition += static_cast<size_t>(dataLen);
      return;
    }
    // A stream that cannot tell its size: read what arrives, piece by piece.
    int64_t left = dataLen;
    while (dataLen < 0 || left > 0) {
      const size_t want = dataLen < 0 ? kStreamPiece : static_cast<size_t>(std::min<int64_t>(left, kStreamPiece));
      Reserve(FBufferPosition + want);
      const size_t got = stream.Read(FBuffer.get() + FBufferPosition, want);
      FBufferPosition += got;
      if (dataLen >= 0) {
        left -= static_cast<int64_t>(got);
        if (got < want) throw EReadError("Stream read error");
      } else if (got == 0) {
        break;
      }
    }
  } catch (...) {
    FBufferPosition = start;
    throw;
  }
}

void TMemBuffer::Append(const void* data, size_t dataLen) {
  EnsureLoaded();
  OwnerBeginEdit();
  AppendBytes(data, dataLen);
  OwnerFieldChanged();
}

void TMemBuffer::Append(TStream& stream, int64_t dataLen) {
  EnsureLoaded();
  OwnerBeginEdit();
  AppendFromStream(stream, dataLen);
  OwnerFieldChanged();
}

void TMemBuffer::Append(const TMemBuffer& other) {
  EnsureLoaded();
  other.EnsureLoaded();
  OwnerBeginEdit();
  AppendBytes(other.FBuffer.get(), other.FBufferPosition);
  OwnerFieldChanged();
}

void TMemBuffer::Write(const void* data, size_t dataLen) {
  EnsureLoaded();
  OwnerBeginEdit();
  SetBytes(data, dataLen);
  OwnerFieldChanged();
}

void TMemBuffer::Write(TStream& stream, int64_t dataLen) {
  EnsureLoaded();
  OwnerBeginEdit();
  FBufferPosition = 0;
  AppendFromStream(stream, dataLen);
  OwnerFieldChanged();
}

void TMemBuffer::Write(const TMemBuffer& other) {
  if (&other == this) {
    EnsureLoaded();
    OwnerBeginEdit();
    OwnerFieldChanged();
    return;
  }
  other.EnsureLoaded();
  Write(other.FBuffer.get(), other.FBufferPosition);
}

void TMemBuffer::Clear() {
  EnsureLoaded();
  OwnerBeginEdit();
  FBufferPosition = 0;
  OwnerFieldChanged();
}

void TMemBuffer::FreeMemory() {
  EnsureLoaded();
  OwnerBeginEdit();
  FBuffer.reset();
  FBufferLen = 0;
  FBufferPosition = 0;
  OwnerFieldChanged();
}

void TMemBuffer::Expand(size_t dataLen) {
  EnsureLoaded();
  if (dataLen > SIZE_MAX - FBufferPosition) throw std::bad_alloc();
  Reserve(FBufferPosition + dataLen);
}

void TMemBuffer::MovePosition(int64_t bytes) {
  EnsureLoaded();
  if (bytes < 0 && static_cast<uint64_t>(-(bytes + 1)) >= FBufferPosition)
    throw OXNException("TMemBuffer.MovePosition: position out of range.");
  OwnerBeginEdit();
  if (bytes > 0) {
    if (static_cast<uint64_t>(bytes) > SIZE_MAX - FBufferPosition) throw std::bad_alloc();
    Reserve(FBufferPosition + static_cast<size_t>(bytes));
  }
  FBufferPosition = static_cast<size_t>(static_cast<int64_t>(FBufferPosition) + bytes);
  OwnerFieldChanged();
}

void TMemBuffer::SetBufferPosition(size_t position) {
  EnsureLoaded();
  OwnerBeginEdit();
  Reserve(position);
  FBufferPosition = position;
  OwnerFieldChanged();
}

std::vector<uint8_t> TMemBuffer::GetBytes() const {
  EnsureLoaded();
  const uint8_t* p = FBuffer.get();
  return p ? std::vector<uint8_t>(p, p + FBufferPosition) : std::vector<uint8_t>();
}

std::unique_ptr<TMemoryStream> TMemBuffer::GetMemoryStream() const {
  return std::make_unique<TMemoryStream>(GetBytes());
}

void TMemBuffer::LoadData(const void* bytes, size_t len) {
  const uint8_t* src = static_cast<const uint8_t*>(bytes);
  if (IsLZMAImage(src, len)) {
    // Decode first, so that damage leaves the buffer as it was.
    TMemoryStream image(src, len);
    TLZMABlockReader reader(image);
    const std::vector<uint8_t> plain = reader.ReadToMemory();
    Reserve(plain.size());
    if (!plain.empty()) std::memcpy(FBuffer.get(), plain.data(), plain.size());
    FBufferPosition = plain.size();
  } else {
    SetBytes(src, len);
  }
  FFieldLoaded = true;
}

void TMemBuffer::Assign(const TMemBuffer& other) {
  if (&other == this) {
    FFieldLoaded = true;
    return;
  }
  other.EnsureLoaded();
  SetBytes(other.FBuffer.get(), other.FBufferPosition);
  FFieldLoaded = true;
}

void TMemBuffer::LoadField() {
  if (FFieldLoaded) return;
  IDBTree* tree = Owner() ? Owner()->Tree() : nullptr;
  if (!tree) {  // nothing is stored for a node outside a database
    FFieldLoaded = true;
    return;
  }
  IBlobFieldLoader* loader = gBlobFieldLoader.load(std::memory_order_acquire);
  if (!loader) throw OXNException("TMemBuffer.LoadField: no BLOB loader installed.");
  // Marked loaded while the loader runs, so that the loader touching the field does not load again.
  FFieldLoaded = true;
  try {
    loader->LoadBlobField(*tree, *this);
  } catch (...) {
    FFieldLoaded = false;
    throw;
  }
}

}  // namespace kv
