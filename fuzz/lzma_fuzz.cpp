// libFuzzer target for the LZMA block container reader (database/engine/VXLZMA.h). The first input
// byte picks how the rest is used: as a stream that holds a block (header and chunk CRCs have to be
// right), or as the fields and chunk data of a block whose CRCs this harness puts right, so that the
// fuzzer reaches the LZMA decoder. Any input must end in a block or in ECompressError, never a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Crc32.h"
#include "core/Streams.h"
#include "engine/VXLZMA.h"

namespace {

// Reads the whole block the way callers do: in memory when small, else in uneven pieces up to a bound.
void ReadBlock(kv::TStream& stream, uint8_t pieceSeed) {
  kv::TLZMABlockReader reader(stream);
  if (reader.PlainSize() <= (4u << 20) && (pieceSeed & 1)) {
    reader.ReadToMemory();
    return;
  }
  std::vector<uint8_t> piece(kv::kLZMAChunkSize + 1);
  uint64_t left = std::min<uint64_t>(reader.PlainSize(), 4u << 20);
  size_t n = 1 + pieceSeed * 97u;
  while (left > 0) {
    n = static_cast<size_t>(std::min<uint64_t>({left, piece.size(), n}));
    reader.Read(piece.data(), n);
    left -= n;
    n = n * 5 + 3;
  }
}

// Builds a block with correct CRCs: PlainSize and Compressed from the input, the rest as chunk data.
std::vector<uint8_t> BlockFromFields(const uint8_t* data, size_t size) {
  uint32_t plain = 0;
  std::memcpy(&plain, data, std::min<size_t>(size, 4));
  plain &= 0x3FFFFFF;  // up to 64 MiB, so a run stays short
  const bool compressed = size < 5 || data[4] != 0;
  const size_t skip = std::min<size_t>(size, 5);
  data += skip;
  size -= skip;

  std::vector<uint8_t> chunks;
  for (size_t at = 0; at < size; at += kv::kLZMAChunkSize) {
    const size_t n = std::min<size_t>(kv::kLZMAChunkSize, size - at);
    const uint32_t crc = kv::Crc32(data + at, n);
    chunks.insert(chunks.end(), reinterpret_cast<const uint8_t*>(&crc), reinterpret_cast<const uint8_t*>(&crc) + 4);
    chunks.insert(chunks.end(), data + at, data + at + n);
  }
  const kv::TLZMABlockHeader header{static_cast<uint32_t>(chunks.size()), plain, compressed ? uint8_t{1} : uint8_t{0}};
  const uint32_t crc = kv::Crc32(&header, sizeof header);
  std::vector<uint8_t> block(reinterpret_cast<const uint8_t*>(&crc), reinterpret_cast<const uint8_t*>(&crc) + 4);
  block.insert(block.end(), reinterpret_cast<const uint8_t*>(&header),
               reinterpret_cast<const uint8_t*>(&header) + sizeof header);
  block.insert(block.end(), chunks.begin(), chunks.end());
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  try {
    if (mode & 0x80) {
      kv::TMemoryStream stream(BlockFromFields(data, size));
      ReadBlock(stream, mode);
    } else {
      kv::TMemoryStream stream(data, size);
      ReadBlock(stream, mode);
      if (stream.Position() > stream.Size()) __builtin_trap();  // the reader must stop at the block's end
    }
  } catch (const kv::ECompressError&) {
  }
  return 0;
}
