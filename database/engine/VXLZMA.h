// VXLZMA: the LZMA block container. One compressed block inside any seekable stream: a CRC-checked
// header, then CRC-checked chunks of at most 64 KiB holding an LZMA1 stream (5 property bytes first, no
// size, no end marker needed). Used by node packets (BLOB fields), document-scan graphics, the body of
// form-definition files and the update manifest. The byte layout is in docs/formats/lzma-block.md.
// Writers and readers belong to one thread each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Exceptions.h"
#include "core/Streams.h"

namespace kv {

// The errors of the compression units: damaged compressed data (what a reader raises) and failures of
// the codec or of the writer's own limits (internal errors).
class ECompressError : public Exception {
 public:
  using Exception::Exception;
};

class ECompressDataError : public ECompressError {
 public:
  using ECompressError::ECompressError;
};

class ECompressInternalError : public ECompressError {
 public:
  using ECompressError::ECompressError;
};

// The text of every damage a reader finds in the container itself (header, chunk CRCs, sizes).
inline constexpr const char* kCompressedBlockDataError = "Skompresowany blok jest uszkodzony";

// The level every caller of the program passes. 1..5 select a row of the encoder table; 0x100 added
// asks for 4 encoder threads (the encoder here is single-threaded; the stream is the same).
inline constexpr int kLZMADefaultLevel = 2;

inline constexpr uint32_t kLZMAChunkSize = 65536;
// The decoder refuses streams whose dictionary is larger than this (64 MiB, the largest level's).
inline constexpr uint32_t kLZMAMaxDictionary = 0x4000000;
// ReadToMemory refuses blocks whose plain size is larger than this; Read and ReadToStream take any
// size, since they allocate nothing in proportion to it.
inline constexpr uint32_t kLZMAMaxMemoryPlainSize = 1u << 30;

#pragma pack(push, 1)
// The 9 header bytes the header CRC covers; the CRC itself comes first in the stream.
struct TLZMABlockHeader {
  uint32_t StoredSize;  // bytes of chunk area behind the header, chunk CRCs included
  uint32_t PlainSize;   // bytes before compression
  uint8_t Compressed;   // 1: the chunks hold an LZMA stream; 0: the plain bytes
};
#pragma pack(pop)
static_assert(sizeof(TLZMABlockHeader) == 9);

// The 5 LZMA property bytes: (pb * 5 + lp) * 9 + lc, then the dictionary size, 32-bit little-endian.
struct TLZMAProperties {
  uint8_t Lc = 3;
  uint8_t Lp = 0;
  uint8_t Pb = 2;
  uint32_t DictionarySize = 0;

  void Encode(uint8_t out[5]) const;
  // False when the first byte is not a valid lc/lp/pb combination (225 or more).
  static bool Decode(const uint8_t in[5], TLZMAProperties& props);
};

struct TLZMACompressor;
struct TLZMADecompressor;

// Writes one block at the target stream's position. Create, Write or WriteStream any number of times,
// then Finish. Destroying a writer that was not finished leaves the 13-byte placeholder (all zero) in
// front of what was written, which every reader refuses as damaged.
class TLZMABlockWriter {
 public:
  // Raises ECompressInternalError "lzma: TLZMACompressor.Create got invalid CompressionLevel N" for a
  // level outside the encoder table. REQUIRES: stream is seekable and outlives the writer.
  explicit TLZMABlockWriter(TStream& stream, int compressionLevel = kLZMADefaultLevel);
  ~TLZMABlockWriter();
  TLZMABlockWriter(const TLZMABlockWriter&) = delete;
  TLZMABlockWriter& operator=(const TLZMABlockWriter&) = delete;

  // Feeds plain bytes. A block holds at most 4 GiB - 1 plain bytes and as many stored bytes (its
  // 32-bit header fields); going past either raises ECompressInternalError and the block stays refused.
  void Write(const void* buffer, size_t count);
  // Feeds count bytes read from source in pieces of at most 64 KiB; count 0 means everything from
  // source's position to its end.
  void WriteStream(TStream& source, int64_t count = 0);
  // Completes the block: flushes the encoder, writes the last chunk, then the header at the block's
  // start. The target stream is left at the end of the block.
  void Finish();

  int64_t TotalBytesStored() const { return static_cast<int64_t>(FTotalBytesStored); }
  int64_t TotalBytesCompressed() const { return static_cast<int64_t>(FTotalBytesCompressed); }

 private:
  void CompressInput(bool finish);
  void FlushOutput();
  [[noreturn]] void Refuse(const char* what);

  std::unique_ptr<TLZMACompressor> FCompressor;
  TStream& FStream;
  int64_t FStartPos = 0;
  uint64_t FTotalBytesStored = 0;
  uint64_t FTotalBytesCompressed = 0;
  std::vector<uint8_t> FInBuffer;
  size_t FInBufferCount = 0;
  std::vector<uint8_t> FOutBuffer;
  size_t FOutBufferCount = 0;
  bool FFinished = false;
  bool FRefused = false;
};

// Reads one block at the source stream's position. The header is checked at construction; chunks are
// fetched and checked as the plain bytes are asked for, and the read that delivers the last plain byte
// also checks the chunks behind it (an empty block's at construction), so every stored chunk of a block
// read to its end is checked. Destruction leaves the source stream right behind the block, however much
// of it was read.
class TLZMABlockReader {
 public:
  // Raises ECompressDataError "Skompresowany blok jest uszkodzony" when the header is short, its CRC
  // does not match or the chunk area runs past the end of the stream; for an empty block (PlainSize 0)
  // also the errors of its chunks (as Read). REQUIRES: stream is seekable and outlives the reader.
  explicit TLZMABlockReader(TStream& stream);
  ~TLZMABlockReader();
  TLZMABlockReader(const TLZMABlockReader&) = delete;
  TLZMABlockReader& operator=(const TLZMABlockReader&) = delete;

  // Delivers exactly the next count plain bytes. Damage raises ECompressDataError: "Skompresowany blok
  // jest uszkodzony" for the container, "lzma: Compressed data is corrupted (N)" for the LZMA stream
  // (1 properties missing, 3 properties invalid, 5 coded data damaged or not ending with the plain size,
  // 6 fewer bytes than asked, 7 dictionary over 64 MiB).
  void Read(void* buffer, size_t count);
  // Reads PlainSize bytes (call it before any Read) and returns them. A plain size over 1 GiB raises
  // the damage error; memory grows with the bytes actually decoded, so a damaged size cannot make it
  // allocate more than the data backs.
  std::vector<uint8_t> ReadToMemory();
  // Writes count plain bytes (0: the plain size) into dest in pieces of at most 64 KiB, then sets dest's
  // position back to where writing began.
  void ReadToStream(TStream& dest, int64_t count = 0);

  uint32_t PlainSize() const { return FUncompressedSize; }
  bool Compressed() const { return FDecompressor != nullptr; }

 private:
  bool ReadChunk();
  size_t ReadChunkBytes(uint8_t* buffer, size_t count);
  void InitDecompressor();
  void FillEndLookahead();
  void Decode(uint8_t* buffer, size_t count);
  void Decompress(uint8_t* buffer, size_t count);
  void CheckRest();
  [[noreturn]] void Corrupted(int code);

  std::unique_ptr<TLZMADecompressor> FDecompressor;
  TStream& FStream;
  int64_t FEndPos = 0;
  uint64_t FInBytesLeft = 0;
  bool FInitialized = false;
  std::vector<uint8_t> FInBuffer;
  size_t FInBufferNext = 0;
  size_t FInBufferAvail = 0;
  uint32_t FUncompressedSize = 0;
  uint64_t FDelivered = 0;  // plain bytes delivered so far
};

}  // namespace kv
