// Byte streams: the abstract TStream with typed little-endian reads and writes, memory and file streams,
// zlib deflate/inflate adapters, and the program's 8-bit strings in streams (a signed 32-bit byte length,
// then the code page 1250 bytes, no terminator). Every binary format of the program is read and written
// through these classes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/Exceptions.h"

typedef struct z_stream_s z_stream;

namespace kv {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many arrived (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Returns the new position; raises EStreamError where the stream cannot seek.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t size);
  // Bytes from the position to the end (0 for a stream that cannot tell).
  int64_t Remaining() { return Size() - Position(); }

  // Reads exactly count bytes or raises EReadError "Stream read error".
  void ReadBuffer(void* buffer, size_t count);
  // Writes exactly count bytes or raises EWriteError "Stream write error".
  void WriteBuffer(const void* buffer, size_t count);
  // Copies count bytes from source (all of it from position 0 when count is 0); returns the count.
  int64_t CopyFrom(TStream& source, int64_t count);

  // Little-endian fixed-size values (the host is little-endian).
  template <typename T>
  T ReadValue() {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    ReadBuffer(&v, sizeof v);
    return v;
  }
  template <typename T>
  void WriteValue(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    WriteBuffer(&v, sizeof v);
  }

  // Raw bytes with a signed 32-bit length in front (no code page conversion).
  void WriteRawString(std::string_view bytes);
  // Reads a length-prefixed byte string. A length of 0 or less gives the empty text. A length beyond
  // the stream's remaining bytes raises EReadError when the stream can tell its size; a stream that
  // cannot tell gives what arrived.
  std::string ReadRawString();
};

// Growable memory stream.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : FData(std::move(bytes)) {}
  TMemoryStream(const void* data, size_t size);

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t size) override;

  void Clear();
  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  std::vector<uint8_t> TakeBytes();
  std::string_view View() const { return {reinterpret_cast<const char*>(FData.data()), FData.size()}; }

  void LoadFromStream(TStream& source);  // all of source from its start; position 0 afterwards
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& dest) const;
  void SaveToFile(const std::string& fileName) const;

 private:
  std::vector<uint8_t> FData;
  size_t FPosition = 0;
};

enum class TFileMode { fmOpenRead, fmOpenWrite, fmOpenReadWrite, fmCreate };

// A file on disk. Raises EFOpenError "Cannot open file \"name\". <system text>" when it cannot be opened.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  int FHandle = -1;
};

// Writes everything it is given, deflated in the zlib format, into Dest; Flush or destruction ends the stream.
class TZCompressionStream : public TStream {
 public:
  explicit TZCompressionStream(TStream& dest, int level = 6);
  ~TZCompressionStream() override;  // finishes the stream; errors are swallowed here, call Finish to see them

  size_t Read(void*, size_t) override;  // raises: write only
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;  // only reports the position
  void Finish();

 private:
  void Deflate(int flush);
  TStream& FDest;
  std::unique_ptr<z_stream> FZ;
  std::vector<uint8_t> FBuffer;
  int64_t FIn = 0;
  bool FFinished = false;
};

// Reads the inflated bytes of a zlib stream held by Source. Damaged data raises EZlibError.
// MaxOutput caps what the stream will produce (EZlibError past it), so damaged input cannot make
// a caller allocate without bound.
class TZDecompressionStream : public TStream {
 public:
  explicit TZDecompressionStream(TStream& source, int64_t maxOutput = INT64_MAX);
  ~TZDecompressionStream() override;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void*, size_t) override;  // raises: read only
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;  // forward skips and the position only
  int64_t Size() override { return -1; }
  bool AtEnd() const { return FEnded; }

 private:
  TStream& FSource;
  std::unique_ptr<z_stream> FZ;
  std::vector<uint8_t> FBuffer;
  int64_t FOut = 0;
  int64_t FMaxOutput;
  bool FEnded = false;
};

// Whole-buffer helpers.
std::vector<uint8_t> ZCompress(const void* data, size_t size, int level = 6);
// Inflates a whole zlib buffer; raises EZlibError on damage or when more than maxOutput bytes would come out.
std::vector<uint8_t> ZDecompress(const void* data, size_t size, size_t maxOutput = 512u << 20);

}  // namespace kv
