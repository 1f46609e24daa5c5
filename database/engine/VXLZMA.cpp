// The LZMA block container on liblzma: raw LZMA1 (the "LZMA1EXT" filter, so the encoder writes no end
// marker and the decoder is told the plain size), with the 5 property bytes written and parsed here.
#include "engine/VXLZMA.h"

#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/Crc32.h"

namespace kv {

namespace {

constexpr size_t kPropsSize = 5;
// Coded bytes kept in front of the decoder when it is to deliver the last plain byte: more than the last
// symbol, an end marker and the coder's closing bytes take (under 24 bytes).
constexpr size_t kEndLookahead = 64;
constexpr uint64_t kMaxField = std::numeric_limits<uint32_t>::max();

// One row of the encoder table.
struct TLZMALevel {
  lzma_mode Mode;
  uint32_t DictionarySize;
  uint32_t FastBytes;
  lzma_match_finder MatchFinder;
};

constexpr TLZMALevel kLevels[] = {
    {LZMA_MODE_FAST, 32u << 10, 32, LZMA_MF_HC4},     // 1
    {LZMA_MODE_NORMAL, 2u << 20, 32, LZMA_MF_BT4},    // 2: the one the program uses
    {LZMA_MODE_NORMAL, 8u << 20, 64, LZMA_MF_BT4},    // 3
    {LZMA_MODE_NORMAL, 32u << 20, 64, LZMA_MF_BT4},   // 4
    {LZMA_MODE_NORMAL, 64u << 20, 64, LZMA_MF_BT4}};  // 5

constexpr int kThreadsBit = 0x100;

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%.8x", v);
  return buf;
}

void RaiseDataError() { throw ECompressDataError(kCompressedBlockDataError); }

}  // namespace

struct TLZMACompressor {
  lzma_stream Strm = LZMA_STREAM_INIT;
  ~TLZMACompressor() { lzma_end(&Strm); }
};

struct TLZMADecompressor {
  lzma_stream Strm = LZMA_STREAM_INIT;
  bool Ended = false;
  ~TLZMADecompressor() { lzma_end(&Strm); }
};

// ---- TLZMAProperties -------------------------------------------------------

void TLZMAProperties::Encode(uint8_t out[5]) const {
  out[0] = static_cast<uint8_t>((Pb * 5 + Lp) * 9 + Lc);
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(DictionarySize >> (8 * i));
}

bool TLZMAProperties::Decode(const uint8_t in[5], TLZMAProperties& props) {
  unsigned d = in[0];
  if (d >= 9 * 5 * 5) return false;
  props.Lc = static_cast<uint8_t>(d % 9);
  d /= 9;
  props.Lp = static_cast<uint8_t>(d % 5);
  props.Pb = static_cast<uint8_t>(d / 5);
  props.DictionarySize = 0;
  for (int i = 0; i < 4; ++i) props.DictionarySize |= static_cast<uint32_t>(in[1 + i]) << (8 * i);
  return true;
}

// ---- TLZMABlockWriter ------------------------------------------------------

TLZMABlockWriter::TLZMABlockWriter(TStream& stream, int compressionLevel)
    : FStream(stream), FInBuffer(kLZMAChunkSize), FOutBuffer(kLZMAChunkSize) {
  // The threads bit asks for a parallel encoder; liblzma's raw LZMA1 encoder is single-threaded and
  // its stream is the same either way, so the bit only selects the row.
  const int row = compressionLevel & ~kThreadsBit;
  if (row < 1 || row > 5)
    throw ECompressInternalError("lzma: TLZMACompressor.Create got invalid CompressionLevel " +
                                 std::to_string(compressionLevel));
  const TLZMALevel& level = kLevels[row - 1];

  lzma_options_lzma opts;
  std::memset(&opts, 0, sizeof opts);
  if (lzma_lzma_preset(&opts, 2)) throw ECompressInternalError("lzma: LZMA_SetProps failed");
  TLZMAProperties props;
  props.DictionarySize = level.DictionarySize;
  opts.dict_size = level.DictionarySize;
  opts.lc = props.Lc;
  opts.lp = props.Lp;
  opts.pb = props.Pb;
  opts.mode = level.Mode;
  opts.nice_len = level.FastBytes;
  opts.mf = level.MatchFinder;
  opts.depth = 0;      // liblzma's default, the same cut value as the LZMA SDK's
  opts.ext_flags = 0;  // no end marker: the header carries the plain size
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};

  FCompressor = std::make_unique<TLZMACompressor>();
  const lzma_ret ret = lzma_raw_encoder(&FCompressor->Strm, filters);
  if (ret == LZMA_OPTIONS_ERROR) throw ECompressInternalError("lzma: LZMA_SetProps failed");
  if (ret != LZMA_OK) throw ECompressInternalError("lzma: LZMA_Init failed with code " + Hex8(ret));

  FStartPos = FStream.Position();
  const uint8_t placeholder[4 + sizeof(TLZMABlockHeader)] = {};
  FStream.WriteBuffer(placeholder, sizeof placeholder);

  props.Encode(FOutBuffer.data());
  FOutBufferCount = kPropsSize;
}

TLZMABlockWriter::~TLZMABlockWriter() = default;

void TLZMABlockWriter::Refuse(const char* what) {
  FRefused = true;
  throw ECompressInternalError(std::string("lzma: ") + what);
}

void TLZMABlockWriter::Write(const void* buffer, size_t count) {
  if (FRefused) Refuse("the block was refused and cannot be continued");
  if (FFinished) throw ECompressInternalError("lzma: the block is already finished");
  if (count == 0) return;
  // The plain size is a 32-bit header field: refuse before taking any byte that would not fit.
  if (count > kMaxField - FTotalBytesCompressed) Refuse("a block holds at most 4 GB - 1 plain bytes");
  FTotalBytesCompressed += count;

  const auto* src = static_cast<const uint8_t*>(buffer);
  try {
    // Small writes gather in the input buffer; large ones go to the encoder directly, which keeps its
    // own window, so copying them first would only cost time.
    if (FInBufferCount + count < kLZMAChunkSize) {
      std::memcpy(FInBuffer.data() + FInBufferCount, src, count);
      FInBufferCount += count;
      return;
    }
    CompressInput(false);
    if (count < kLZMAChunkSize) {
      std::memcpy(FInBuffer.data(), src, count);
      FInBufferCount = count;
      return;
    }
    lzma_stream& strm = FCompressor->Strm;
    strm.next_in = src;
    strm.avail_in = count;
    FInBufferCount = 0;
    while (strm.avail_in > 0) {
      strm.next_out = FOutBuffer.data() + FOutBufferCount;
      strm.avail_out = kLZMAChunkSize - FOutBufferCount;
      const lzma_ret ret = lzma_code(&strm, LZMA_RUN);
      FOutBufferCount = kLZMAChunkSize - strm.avail_out;
      if (ret != LZMA_OK) Refuse(("LZMA_Encode failed with code " + Hex8(ret)).c_str());
      if (FOutBufferCount == kLZMAChunkSize) FlushOutput();
    }
  } catch (...) {
    FRefused = true;
    throw;
  }
}

void TLZMABlockWriter::WriteStream(TStream& source, int64_t count) {
  std::vector<uint8_t> piece(kLZMAChunkSize);
  if (count == 0) {
    // Everything to the end, also from a stream that cannot tell its size.
    for (;;) {
      const size_t got = source.Read(piece.data(), piece.size());
      if (got == 0) break;
      Write(piece.data(), got);
    }
    return;
  }
  if (count < 0 || static_cast<uint64_t>(count) > kMaxField - FTotalBytesCompressed)
    Refuse("a block holds at most 4 GB - 1 plain bytes");
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(count, kLZMAChunkSize));
    source.ReadBuffer(piece.data(), n);
    Write(piece.data(), n);
    count -= static_cast<int64_t>(n);
  }
}

// Hands the input buffer to the encoder; with finish, also ends the LZMA stream.
void TLZMABlockWriter::CompressInput(bool finish) {
  if (FInBufferCount == 0 && !finish) return;
  lzma_stream& strm = FCompressor->Strm;
  strm.next_in = FInBuffer.data();
  strm.avail_in = FInBufferCount;
  const lzma_action action = finish ? LZMA_FINISH : LZMA_RUN;
  for (;;) {
    strm.next_out = FOutBuffer.data() + FOutBufferCount;
    strm.avail_out = kLZMAChunkSize - FOutBufferCount;
    const lzma_ret ret = lzma_code(&strm, action);
    FOutBufferCount = kLZMAChunkSize - strm.avail_out;
    if (ret != LZMA_OK && ret != LZMA_STREAM_END) Refuse(("LZMA_Encode failed with code " + Hex8(ret)).c_str());
    // A full buffer becomes a chunk at once, so exactly 64 KiB of output never leaves an empty chunk.
    if (FOutBufferCount == kLZMAChunkSize) FlushOutput();
    if (finish ? ret == LZMA_STREAM_END : strm.avail_in == 0) break;
  }
  FInBufferCount = 0;
}

// Writes the output buffer as one chunk: its CRC-32, then its bytes.
void TLZMABlockWriter::FlushOutput() {
  if (FOutBufferCount == 0) return;
  if (FTotalBytesStored + 4 + FOutBufferCount > kMaxField) Refuse("a block holds at most 4 GB - 1 stored bytes");
  const uint32_t crc = Crc32(FOutBuffer.data(), FOutBufferCount);
  FStream.WriteValue<uint32_t>(crc);
  FStream.WriteBuffer(FOutBuffer.data(), FOutBufferCount);
  FTotalBytesStored += 4 + FOutBufferCount;
  FOutBufferCount = 0;
}

void TLZMABlockWriter::Finish() {
  if (FRefused) Refuse("the block was refused and cannot be continued");
  if (FFinished) return;
  try {
    CompressInput(true);
    FlushOutput();

    const TLZMABlockHeader header{static_cast<uint32_t>(FTotalBytesStored),
                                  static_cast<uint32_t>(FTotalBytesCompressed), 1};
    const uint32_t crc = Crc32(&header, sizeof header);
    const int64_t endPos = FStream.Position();
    FStream.SetPosition(FStartPos);
    FStream.WriteValue<uint32_t>(crc);
    FStream.WriteBuffer(&header, sizeof header);
    FStream.SetPosition(endPos);
  } catch (...) {
    FRefused = true;
    throw;
  }
  FFinished = true;
  FCompressor.reset();  // the match finder's tables are large; give them back now
}

// ---- TLZMABlockReader ------------------------------------------------------

TLZMABlockReader::TLZMABlockReader(TStream& stream) : FStream(stream) {
  uint32_t crc = 0;
  TLZMABlockHeader header;
  if (FStream.Read(&crc, sizeof crc) != sizeof crc) RaiseDataError();
  if (FStream.Read(&header, sizeof header) != sizeof header) RaiseDataError();
  if (Crc32(&header, sizeof header) != crc) RaiseDataError();
  const int64_t pos = FStream.Position();
  const int64_t size = FStream.Size();
  if (size < 0 || pos + static_cast<int64_t>(header.StoredSize) > size) RaiseDataError();
  // Plain bytes are stored as they are, so a plain block cannot hold more than its chunk area.
  if (!header.Compressed && header.PlainSize > header.StoredSize) RaiseDataError();

  FEndPos = pos + header.StoredSize;
  FInBytesLeft = header.StoredSize;
  FUncompressedSize = header.PlainSize;
  FInBuffer.resize(std::min<uint64_t>(FInBytesLeft, kLZMAChunkSize) + (header.Compressed ? kEndLookahead : 0));
  if (header.Compressed) FDecompressor = std::make_unique<TLZMADecompressor>();
  // No read will come for an empty block's bytes: its chunks are checked now.
  if (FUncompressedSize == 0) CheckRest();
}

TLZMABlockReader::~TLZMABlockReader() {
  try {
    FStream.SetPosition(FEndPos);
  } catch (...) {
    // Destructors never throw; a stream that cannot seek any more has failed its reader already.
  }
}

// Fetches the next chunk into the chunk buffer, behind the unused bytes (fewer than kEndLookahead
// of them; none on a plain block). False when the chunk area is used up.
bool TLZMABlockReader::ReadChunk() {
  if (FInBytesLeft == 0) return false;
  if (FInBytesLeft <= 4) RaiseDataError();
  uint32_t crc = 0;
  if (FStream.Read(&crc, sizeof crc) != sizeof crc) RaiseDataError();
  const size_t n = static_cast<size_t>(std::min<uint64_t>(FInBytesLeft - 4, kLZMAChunkSize));
  if (FInBufferAvail > 0) std::memmove(FInBuffer.data(), FInBuffer.data() + FInBufferNext, FInBufferAvail);
  FInBufferNext = 0;
  uint8_t* const at = FInBuffer.data() + FInBufferAvail;
  if (FStream.Read(at, n) != n) RaiseDataError();
  if (Crc32(at, n) != crc) RaiseDataError();
  FInBytesLeft -= 4 + n;
  FInBufferAvail += n;
  return true;
}

// Makes at least kEndLookahead coded bytes (or all there are) wait in the chunk buffer.
void TLZMABlockReader::FillEndLookahead() {
  while (FInBufferAvail < kEndLookahead && ReadChunk()) {
  }
}

// Copies up to count chunk bytes, fetching chunks as needed; returns how many there were.
size_t TLZMABlockReader::ReadChunkBytes(uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    if (FInBufferAvail == 0 && !ReadChunk()) break;
    const size_t n = std::min(count - done, FInBufferAvail);
    std::memcpy(buffer + done, FInBuffer.data() + FInBufferNext, n);
    FInBufferNext += n;
    FInBufferAvail -= n;
    done += n;
  }
  return done;
}

void TLZMABlockReader::Corrupted(int code) {
  throw ECompressDataError("lzma: Compressed data is corrupted (" + std::to_string(code) + ")");
}

void TLZMABlockReader::InitDecompressor() {
  FInitialized = true;
  uint8_t raw[kPropsSize];
  if (ReadChunkBytes(raw, kPropsSize) != kPropsSize) Corrupted(1);
  TLZMAProperties props;
  if (!TLZMAProperties::Decode(raw, props)) Corrupted(3);
  if (props.DictionarySize > kLZMAMaxDictionary) Corrupted(7);
  // Valid LZMA1, but liblzma decodes only lc + lp up to 4 (every LZMA1 encoder's default is 3 + 0).
  if (props.Lc + props.Lp > LZMA_LCLP_MAX) Corrupted(3);

  lzma_options_lzma opts;
  std::memset(&opts, 0, sizeof opts);
  // No match reaches further back than the bytes already produced, so a window of the plain size
  // decodes the same stream as the full dictionary; small blocks then cost little memory.
  opts.dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, std::min(props.DictionarySize, FUncompressedSize));
  opts.lc = props.Lc;
  opts.lp = props.Lp;
  opts.pb = props.Pb;
  // Streams with an end marker behind the last byte (what other LZMA1 encoders write) are taken too.
  opts.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(opts, FUncompressedSize);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_ret ret = lzma_raw_decoder(&FDecompressor->Strm, filters);
  if (ret == LZMA_OPTIONS_ERROR) Corrupted(3);
  if (ret != LZMA_OK) throw ECompressInternalError("lzma: LzmaDecode failed (" + std::to_string(ret) + ")");
}

// Decodes count plain bytes, fetching chunks as the decoder needs them.
void TLZMABlockReader::Decode(uint8_t* buffer, size_t count) {
  if (count == 0) return;
  lzma_stream& strm = FDecompressor->Strm;
  strm.next_out = buffer;
  strm.avail_out = count;
  for (;;) {
    if (FDecompressor->Ended) Corrupted(6);
    strm.next_in = FInBuffer.data() + FInBufferNext;
    strm.avail_in = FInBufferAvail;
    const lzma_ret ret = lzma_code(&strm, LZMA_RUN);
    const size_t used = FInBufferAvail - strm.avail_in;
    FInBufferNext += used;
    FInBufferAvail -= used;
    if (ret == LZMA_STREAM_END) {
      FDecompressor->Ended = true;
    } else if (ret == LZMA_DATA_ERROR) {
      Corrupted(5);
    } else if (ret != LZMA_OK) {
      throw ECompressInternalError("lzma: LzmaDecode failed (" + std::to_string(ret) + ")");
    }
    if (strm.avail_out == 0) return;
    // The decoder stopped short: it wants more input (or has ended, checked above).
    if (!FDecompressor->Ended && FInBufferAvail == 0 && !ReadChunk()) Corrupted(6);
  }
}

void TLZMABlockReader::Decompress(uint8_t* buffer, size_t count) {
  if (!FInitialized) InitDecompressor();
  const uint64_t left = FUncompressedSize - FDelivered;
  if (count < left) return Decode(buffer, count);
  // The last plain byte is decoded with the end of the coded data already in the buffer: liblzma 5.4
  // refuses an end marker whose bytes reach it in two calls once the plain size is out. Only whole
  // chunks are fetched, so every chunk is still checked before the decoder sees it.
  if (left > 0) {
    Decode(buffer, static_cast<size_t>(left - 1));
    FillEndLookahead();
    Decode(buffer + left - 1, 1);
  }
  Decode(buffer + left, static_cast<size_t>(count - left));  // more than the plain size: fails with 6
}

void TLZMABlockReader::Read(void* buffer, size_t count) {
  if (count == 0) return;
  auto* out = static_cast<uint8_t*>(buffer);
  if (FDecompressor) {
    Decompress(out, count);
  } else if (ReadChunkBytes(out, count) != count) {
    RaiseDataError();
  }
  FDelivered += count;
  if (FDelivered == FUncompressedSize) CheckRest();
}

// Runs once the last plain byte is out (for an empty block, at Create): the chunks no plain byte came
// from are fetched and checked as well, and an LZMA stream must end there. So damage in a chunk that holds
// only the end of the coded data (an end marker, the coder's last bytes, an empty block's only chunk) is
// reported like damage anywhere else. Bytes behind the end of the LZMA stream are checked against their
// CRCs only.
void TLZMABlockReader::CheckRest() {
  // A block without any chunk area (StoredSize 0) holds nothing to check.
  if (FDecompressor && (FInitialized || FInBytesLeft > 0)) {
    if (!FInitialized) InitDecompressor();
    FillEndLookahead();
    lzma_stream& strm = FDecompressor->Strm;
    uint8_t none = 0;
    while (!FDecompressor->Ended) {
      strm.next_out = &none;
      strm.avail_out = 0;
      strm.next_in = FInBuffer.data() + FInBufferNext;
      strm.avail_in = FInBufferAvail;
      const lzma_ret ret = lzma_code(&strm, LZMA_RUN);
      const size_t used = FInBufferAvail - strm.avail_in;
      FInBufferNext += used;
      FInBufferAvail -= used;
      if (ret == LZMA_STREAM_END) {
        FDecompressor->Ended = true;
      } else if (ret == LZMA_DATA_ERROR) {
        Corrupted(5);
      } else if (ret != LZMA_OK) {
        throw ECompressInternalError("lzma: LzmaDecode failed (" + std::to_string(ret) + ")");
      } else if (FInBufferAvail == 0 && !ReadChunk()) {
        Corrupted(5);  // the coded data stops before the stream's end
      }
    }
  }
  FInBufferAvail = 0;
  while (ReadChunk()) FInBufferAvail = 0;
}

std::vector<uint8_t> TLZMABlockReader::ReadToMemory() {
  const size_t total = FUncompressedSize;
  if (total > kLZMAMaxMemoryPlainSize) RaiseDataError();
  std::vector<uint8_t> result;
  // A plain block's size is backed by its chunk area (checked at Create). A compressed one may claim
  // any size: start from a guess the stored bytes support and grow as the bytes really come out.
  size_t capacity = FDecompressor ? std::min<uint64_t>(total, std::max<uint64_t>(1u << 20, FInBytesLeft * 8)) : total;
  result.resize(capacity);
  size_t done = 0;
  while (done < total) {
    if (done == result.size()) result.resize(std::min<uint64_t>(total, uint64_t{result.size()} * 2));
    const size_t n = result.size() - done;
    Read(result.data() + done, n);
    done += n;
  }
  return result;
}

void TLZMABlockReader::ReadToStream(TStream& dest, int64_t count) {
  if (count == 0) count = FUncompressedSize;
  const int64_t startPos = dest.Position();
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(count, kLZMAChunkSize)));
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(count, kLZMAChunkSize));
    Read(piece.data(), n);
    dest.WriteBuffer(piece.data(), n);
    count -= static_cast<int64_t>(n);
  }
  dest.SetPosition(startPos);
}

}  // namespace kv
