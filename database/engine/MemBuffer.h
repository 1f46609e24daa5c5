// TMemBuffer: the growable byte buffer the engine builds and parses its binary forms in (parameter blocks,
// packets, replies), and the value of BLOB properties of nodes (type "OXNBLOB"), whose content is fetched
// from the database only when it is first touched. Parameter blocks, node packets, the storage and the
// protocol use it; TMemBuffersPool (ObjectPool.h) keeps reusable ones.
//
// Not thread-safe: a buffer belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/ScopedInstall.h"
#include "core/Streams.h"
#include "engine/OXNObject.h"

namespace kv {

class IDBTree;
class TMemBuffer;

// The database side of lazily loaded BLOB properties: the node cache installs one at its start-up, tests
// install fakes. REQUIRES: the loader outlives every load it serves.
class IBlobFieldLoader {
 public:
  virtual ~IBlobFieldLoader() = default;
  // Fetches the stored content of Field (a BLOB property of a node of Tree) and gives it to
  // Field.LoadData. A failure raises; the error passes through the operation that touched the field.
  virtual void LoadBlobField(IDBTree& tree, TMemBuffer& field) = 0;
};

// Installs the loader (nullptr: none) for the scope's life.
[[nodiscard]] TScopedInstall<IBlobFieldLoader*> InstallBlobFieldLoader(IBlobFieldLoader* loader);

// Content is the first DataLen bytes; the capacity (BufferLen) grows to exactly what is needed, never
// shrinks except through FreeMemory, and Clear keeps it, which is what pooling buffers is for.
//
// A buffer made for a node's BLOB property starts "not loaded": every operation first loads it through
// the installed IBlobFieldLoader (a node outside any database has nothing stored: it becomes loaded and
// empty). Every changing operation (Append, Write, Clear, MovePosition, SetBufferPosition) of a buffer
// with an owner is bracketed by the owner's BeginEdit and FieldChanged. LoadData is the reading path
// and is not.
class TMemBuffer : public OXNField {
 public:
  static constexpr const char* kTypeName = "OXNBLOB";

  // Empty, capacity 0, loaded.
  TMemBuffer() = default;
  // Capacity BufferLen, zeroed, length 0, loaded.
  explicit TMemBuffer(size_t bufferLen);
  // The BLOB property of Owner: empty and not loaded (loaded when Owner is nullptr).
  explicit TMemBuffer(OXNObject* owner);
  ~TMemBuffer() override = default;

  // The content, valid until the next change. Data may be nullptr when the capacity is 0.
  uint8_t* Data();
  const uint8_t* Data() const;
  size_t DataLen() const;
  size_t BufferLen() const;
  // The address right behind the content (where the next Append writes).
  uint8_t* GetBufferPositionAddress();

  void Append(const void* data, size_t dataLen);
  // DataLen bytes read from Stream's position; -1: the rest of the stream. A stream holding fewer
  // bytes raises EReadError "Stream read error" and leaves the content as it was.
  void Append(TStream& stream, int64_t dataLen = -1);
  void Append(const TMemBuffer& other);
  // Replace the content. Write from a stream that fails leaves the buffer empty.
  void Write(const void* data, size_t dataLen);
  void Write(TStream& stream, int64_t dataLen = -1);
  void Write(const TMemBuffer& other);

  // Length 0; the capacity stays.
  void Clear();
  // Releases the memory: length and capacity 0.
  void FreeMemory();
  // Capacity at least the length + DataLen bytes.
  void Expand(size_t dataLen);
  // Capacity at least length + Bytes, then the length moves by Bytes (the new bytes are not cleared).
  // A move before the start raises OXNException "TMemBuffer.MovePosition: position out of range.".
  void MovePosition(int64_t bytes);
  size_t BufferPosition() const { return DataLen(); }
  // Capacity at least Position, then the length becomes Position.
  void SetBufferPosition(size_t position);

  std::vector<uint8_t> GetBytes() const;
  // A new stream holding a copy of the content, positioned at 0; the caller owns it.
  std::unique_ptr<TMemoryStream> GetMemoryStream() const;

  // Sets the content from a stored BLOB image and marks the buffer loaded. An image of at least 14
  // bytes whose first four bytes (little-endian) are the CRC-32 of the nine after them is an LZMA block
  // container: the content becomes its decoded bytes (damage raises ECompressDataError and leaves the
  // buffer as it was). Anything else is taken unchanged.
  void LoadData(const void* bytes, size_t len);
  // The other buffer's content, copied as it is; loaded; not an edit of the owner.
  void Assign(const TMemBuffer& other);
  // Loads a not-loaded buffer of a node through the installed loader; nothing when loaded.
  // No loader installed raises OXNException "TMemBuffer.LoadField: no BLOB loader installed.".
  void LoadField();

  bool DoNotCompress() const { return FDoNotCompress; }
  void SetDoNotCompress(bool value) { FDoNotCompress = value; }
  bool FieldLoaded() const { return FFieldLoaded; }
  // The node cache marks a BLOB not loaded again when it drops the node's stored content.
  void SetFieldLoaded(bool value) { FFieldLoaded = value; }

 private:
  struct TFree {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  void EnsureLoaded() const {
    if (!FFieldLoaded) const_cast<TMemBuffer*>(this)->LoadField();
  }
  void OwnerBeginEdit() {
    if (Owner()) BeginEdit();
  }
  void OwnerFieldChanged() {
    if (Owner()) FieldChanged();
  }
  // Capacity at least Needed, exactly Needed when it grows. No load, no edit.
  void Reserve(size_t needed);
  // Whether P points into the allocation.
  bool Holds(const void* p) const;
  // Content := DataLen bytes at Data (which may lie inside this buffer). No load, no edit.
  void SetBytes(const void* data, size_t dataLen);
  void AppendBytes(const void* data, size_t dataLen);
  void AppendFromStream(TStream& stream, int64_t dataLen);

  std::unique_ptr<uint8_t, TFree> FBuffer;
  size_t FBufferLen = 0;       // capacity
  size_t FBufferPosition = 0;  // content length
  bool FDoNotCompress = false;
  bool FFieldLoaded = true;
};

}  // namespace kv
