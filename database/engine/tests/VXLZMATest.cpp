// Tests of the LZMA block container: round trips and the chunk layout, blocks back to back, damage
// anywhere in a block (also in chunks no plain byte comes from), the decoder's error codes, plain blocks,
// the writer's levels and size limits, and exchange of LZMA1 streams with xz and lzma_alone.
#include "engine/VXLZMA.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Streams.h"

namespace kv {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kHeaderBytes = 13;

template <typename E, typename F>
void ExpectRaises(F&& Call, const std::string& Message) {
  try {
    Call();
    ADD_FAILURE() << "expected: " << Message;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), Message);
  }
}

Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(gen());
  return b;
}

// Text-like data that compresses well but not trivially.
Bytes TextBytes(size_t n) {
  static const char* const kWords[] = {"faktura ", "kwota ", "123,45 ", "podatek ", "2024-01-31 ", "VAT ",
                                       "Nazwisko ", "przychód ", "koszt ", "\n"};
  std::mt19937 gen(7);
  std::string s;
  while (s.size() < n) s += kWords[gen() % std::size(kWords)];
  return Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

uint32_t Le32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void PutLe32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

Bytes WriteBlock(const Bytes& data, int level = kLZMADefaultLevel) {
  TMemoryStream out;
  TLZMABlockWriter writer(out, level);
  writer.Write(data.data(), data.size());
  writer.Finish();
  return out.TakeBytes();
}

// Builds a block around the given chunk data with correct CRCs, cut into 64 KiB chunks.
Bytes MakeBlock(const Bytes& chunkData, uint32_t plainSize, uint8_t compressed = 1) {
  Bytes chunks;
  for (size_t at = 0; at < chunkData.size(); at += kLZMAChunkSize) {
    const size_t n = std::min<size_t>(kLZMAChunkSize, chunkData.size() - at);
    Bytes crc(4);
    PutLe32(crc, 0, Crc32(chunkData.data() + at, n));
    chunks.insert(chunks.end(), crc.begin(), crc.end());
    chunks.insert(chunks.end(), chunkData.begin() + static_cast<std::ptrdiff_t>(at),
                  chunkData.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  const TLZMABlockHeader header{static_cast<uint32_t>(chunks.size()), plainSize, compressed};
  Bytes block(kHeaderBytes);
  PutLe32(block, 0, Crc32(&header, sizeof header));
  std::memcpy(block.data() + 4, &header, sizeof header);
  block.insert(block.end(), chunks.begin(), chunks.end());
  return block;
}

// The chunk data of a well-formed block, after checking its layout: every chunk CRC matches, every
// chunk but the last holds 64 KiB, the last at least one byte, and the chunks fill StoredSize exactly.
Bytes ChunkData(const Bytes& block, size_t at = 0) {
  const uint32_t stored = Le32(block, at + 4);
  size_t pos = at + kHeaderBytes;
  const size_t end = pos + stored;
  Bytes data;
  while (pos < end) {
    const size_t n = std::min<size_t>(kLZMAChunkSize, end - pos - 4);
    EXPECT_GE(n, 1u);
    EXPECT_EQ(Le32(block, pos), Crc32(block.data() + pos + 4, n)) << "chunk at " << pos;
    data.insert(data.end(), block.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                block.begin() + static_cast<std::ptrdiff_t>(pos + 4 + n));
    pos += 4 + n;
  }
  EXPECT_EQ(pos, end);
  return data;
}

Bytes ReadBlock(const Bytes& block) {
  TMemoryStream in(block);
  TLZMABlockReader reader(in);
  return reader.ReadToMemory();
}

TEST(Crc32Test, IsTheZipCrcAndContinues) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(check.data(), check.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(Crc32(check.data(), 4), check.data() + 4, 5), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(LZMABlockTest, RoundTripsRandomAndZeroDataWithTheDocumentedLayout) {
  struct Case {
    size_t Size;
    bool Random;
  };
  const Case cases[] = {{0, true},     {0, false},     {1, true},       {1, false},
                        {65536, true}, {65536, false}, {1 << 20, true}, {1 << 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + (c.Random ? " random" : " zero"));
    const Bytes data = c.Random ? RandomBytes(c.Size, static_cast<unsigned>(c.Size)) : Bytes(c.Size, 0);

    // Written in uneven pieces through WriteStream, so buffering and direct feeding both take part.
    TMemoryStream out;
    out.WriteBuffer("ab", 2);  // the block need not start at 0
    {
      TMemoryStream source(data);
      TLZMABlockWriter writer(out);
      writer.Write(data.data(), std::min<size_t>(data.size(), 1000));
      source.SetPosition(std::min<size_t>(data.size(), 1000));
      writer.WriteStream(source, 0);
      writer.Finish();
      EXPECT_EQ(out.Position(), out.Size());
      EXPECT_EQ(writer.TotalBytesCompressed(), static_cast<int64_t>(c.Size));
      EXPECT_EQ(writer.TotalBytesStored(), out.Size() - 2 - static_cast<int64_t>(kHeaderBytes));
    }
    const Bytes block(out.Bytes().begin() + 2, out.Bytes().end());

    EXPECT_EQ(Le32(block, 0), Crc32(block.data() + 4, 9));
    EXPECT_EQ(Le32(block, 4), block.size() - kHeaderBytes);
    EXPECT_EQ(Le32(block, 8), c.Size);
    EXPECT_EQ(block[12], 1);
    const Bytes lzma = ChunkData(block);
    ASSERT_GE(lzma.size(), 5u);
    EXPECT_EQ(Bytes(lzma.begin(), lzma.begin() + 5), (Bytes{0x5D, 0x00, 0x00, 0x20, 0x00}));  // lc3 lp0 pb2, 2 MiB

    EXPECT_EQ(ReadBlock(block), data);

    // Read in uneven pieces; the reader leaves the stream behind the block.
    out.SetPosition(2);
    {
      TLZMABlockReader reader(out);
      EXPECT_EQ(reader.PlainSize(), c.Size);
      Bytes back(c.Size);
      size_t done = 0;
      for (size_t piece = 1; done < c.Size; piece = piece * 3 + 7) {
        const size_t n = std::min(piece, c.Size - done);
        reader.Read(back.data() + done, n);
        done += n;
      }
      EXPECT_EQ(back, data);
    }
    EXPECT_EQ(out.Position(), out.Size());

    out.SetPosition(2);
    TMemoryStream dest;
    dest.WriteBuffer("x", 1);
    {
      TLZMABlockReader reader(out);
      reader.ReadToStream(dest);
    }
    EXPECT_EQ(dest.Position(), 1);
    EXPECT_EQ(Bytes(dest.Bytes().begin() + 1, dest.Bytes().end()), data);
  }
}

TEST(LZMABlockTest, ExactlyOneFullChunkOfOutputLeavesNoEmptyChunkBehind) {
  // Random data codes to about 1.4 % more than itself, growing by a byte or two per byte: find the
  // length near which the LZMA stream is 65536 bytes long and try the lengths around it.
  const Bytes random = RandomBytes(kLZMAChunkSize, 3);
  auto stored = [&](size_t n) {
    return Le32(WriteBlock(Bytes(random.begin(), random.begin() + static_cast<std::ptrdiff_t>(n))), 4);
  };
  size_t lo = kLZMAChunkSize / 2, hi = kLZMAChunkSize;
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    (stored(mid) < 4 + kLZMAChunkSize ? lo : hi) = mid;
  }
  bool found = false;
  for (size_t n = hi - 8; n <= hi + 8 && !found; ++n) {
    const Bytes data(random.begin(), random.begin() + static_cast<std::ptrdiff_t>(n));
    const Bytes block = WriteBlock(data);
    if (Le32(block, 4) != 4 + kLZMAChunkSize) continue;
    found = true;
    EXPECT_EQ(block.size(), kHeaderBytes + 4 + kLZMAChunkSize);
    EXPECT_EQ(ReadBlock(block), data);
  }
  EXPECT_TRUE(found) << "no length coded to exactly one full chunk";
}

TEST(LZMABlockTest, BlocksBackToBackReadOneAfterTheOther) {
  const Bytes first = RandomBytes(150000, 11);
  const Bytes second = TextBytes(3000);
  TMemoryStream stream;
  for (const Bytes* data : {&first, &second}) {
    TLZMABlockWriter writer(stream);
    writer.Write(data->data(), data->size());
    writer.Finish();
  }
  const int64_t secondStart = static_cast<int64_t>(kHeaderBytes + Le32(stream.Bytes(), 4));
  stream.WriteBuffer("END", 3);

  stream.SetPosition(0);
  {
    TLZMABlockReader reader(stream);
    uint8_t head[10];
    reader.Read(head, sizeof head);  // only part of the first block
    EXPECT_EQ(Bytes(head, head + 10), Bytes(first.begin(), first.begin() + 10));
  }
  EXPECT_EQ(stream.Position(), secondStart);
  {
    TLZMABlockReader reader(stream);
    EXPECT_EQ(reader.ReadToMemory(), second);
  }
  char tail[3];
  stream.ReadBuffer(tail, 3);
  EXPECT_EQ(std::string(tail, 3), "END");
}

TEST(LZMABlockTest, AnyFlippedBitIsReportedAsDamage) {
  const Bytes data = RandomBytes(150000, 5);  // three chunks
  const Bytes block = WriteBlock(data);

  // Every bit of the header and of each chunk CRC, the property bytes, and the first, a middle and the
  // last byte of every chunk.
  std::vector<size_t> bytes;
  for (size_t i = 0; i < kHeaderBytes; ++i) bytes.push_back(i);
  for (size_t i = 0; i < 5; ++i) bytes.push_back(kHeaderBytes + 4 + i);
  for (size_t chunk = kHeaderBytes; chunk < block.size(); chunk += 4 + kLZMAChunkSize) {
    const size_t last = std::min(block.size(), chunk + 4 + kLZMAChunkSize) - 1;
    for (size_t i = 0; i < 4; ++i) bytes.push_back(chunk + i);
    for (size_t at : {chunk + 4, (chunk + 4 + last) / 2, last}) bytes.push_back(at);
  }
  for (size_t at : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
      Bytes damaged = block;
      damaged[at] ^= static_cast<uint8_t>(1 << bit);
      ExpectRaises<ECompressDataError>([&] { ReadBlock(damaged); }, kCompressedBlockDataError);
    }
  }

  // A header damaged or a chunk area that runs past the end is refused before any byte is delivered.
  const Bytes shortBlock(block.begin(), block.end() - 1);
  TMemoryStream in(shortBlock);
  ExpectRaises<ECompressDataError>([&] { TLZMABlockReader reader(in); }, kCompressedBlockDataError);
  TMemoryStream headerOnly(Bytes(block.begin(), block.begin() + 12));
  ExpectRaises<ECompressDataError>([&] { TLZMABlockReader reader(headerOnly); }, kCompressedBlockDataError);
}

TEST(LZMABlockTest, DecoderFailuresCarryTheirCodes) {
  const Bytes text = TextBytes(5000);
  const Bytes good = ChunkData(WriteBlock(text));
  auto with = [](Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  struct Case {
    const char* Name;
    Bytes Chunks;
    uint32_t PlainSize;
    size_t ReadCount;
    std::string Message;
  };
  const std::string corrupted = "lzma: Compressed data is corrupted (";
  const Case cases[] = {
      {"no chunk area", {}, 10, 10, corrupted + "1)"},
      {"only three property bytes", Bytes(good.begin(), good.begin() + 3), 10, 10, corrupted + "1)"},
      {"lc/lp/pb byte out of range", with(good, 0, {225}), 5000, 5000, corrupted + "3)"},
      {"lc + lp above 4", with(good, 0, {(0 * 5 + 1) * 9 + 4}), 5000, 5000, corrupted + "3)"},
      {"dictionary over 64 MiB", with(good, 1, {0x01, 0x00, 0x00, 0x04}), 5000, 5000, corrupted + "7)"},
      {"coded data damaged", with(good, 5, {0xFF}), 5000, 5000, corrupted + "5)"},
      {"coded data cut short", Bytes(good.begin(), good.end() - 40), 5000, 5000, corrupted + "6)"},
      {"plain size larger than coded", good, 5001, 5001, corrupted + "6)"},
      {"more asked than the plain size", good, 5000, 5001, corrupted + "6)"},
      {"plain size 0 asked for a byte", ChunkData(WriteBlock({})), 0, 1, corrupted + "6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream in(MakeBlock(c.Chunks, c.PlainSize));
    TLZMABlockReader reader(in);
    Bytes out(c.ReadCount);
    ExpectRaises<ECompressDataError>([&] { reader.Read(out.data(), out.size()); }, c.Message);
  }

  // Chunk area left that cannot hold a CRC and a byte.
  for (uint32_t left = 1; left <= 4; ++left) {
    Bytes block = MakeBlock(good, 5000);
    block.insert(block.end(), left, 0);
    const TLZMABlockHeader header{Le32(block, 4) + left, 5001, 1};
    std::memcpy(block.data() + 4, &header, sizeof header);
    PutLe32(block, 0, Crc32(&header, sizeof header));
    TMemoryStream in(block);
    TLZMABlockReader reader(in);
    Bytes out(5001);
    ExpectRaises<ECompressDataError>([&] { reader.Read(out.data(), out.size()); }, kCompressedBlockDataError);
  }

  // A size no memory should be spent on is refused; a large claim backed by a few bytes fails as soon
  // as the coded data runs out.
  TMemoryStream huge(MakeBlock(good, 0x80000000u));
  TLZMABlockReader hugeReader(huge);
  ExpectRaises<ECompressDataError>([&] { hugeReader.ReadToMemory(); }, kCompressedBlockDataError);
  TMemoryStream claim(MakeBlock(good, kLZMAMaxMemoryPlainSize));
  TLZMABlockReader claimReader(claim);
  ExpectRaises<ECompressDataError>([&] { claimReader.ReadToMemory(); }, corrupted + "6)");
}

// An empty block still stores a chunk (the property bytes and the coder's last bytes): it is read and
// checked, although no plain byte comes out of it.
TEST(LZMABlockTest, AnEmptyBlockHasItsChunkChecked) {
  const Bytes block = WriteBlock({});
  ASSERT_GT(block.size(), kHeaderBytes);
  EXPECT_TRUE(ReadBlock(block).empty());
  for (size_t at = kHeaderBytes; at < block.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
      Bytes damaged = block;
      damaged[at] ^= static_cast<uint8_t>(1 << bit);
      ExpectRaises<ECompressDataError>([&] { TMemoryStream in(damaged); TLZMABlockReader reader(in); },
                                       kCompressedBlockDataError);
    }
  }

  // Damage behind correct CRCs (a block written wrong) is the decoder's to find.
  const Bytes good = ChunkData(block);
  auto with = [](Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
  };
  const std::string corrupted = "lzma: Compressed data is corrupted (";
  const struct {
    const char* Name;
    Bytes Chunks;
    std::string Message;
  } cases[] = {
      {"only three property bytes", Bytes(good.begin(), good.begin() + 3), corrupted + "1)"},
      {"lc/lp/pb byte out of range", with(good, 0, 225), corrupted + "3)"},
      {"dictionary over 64 MiB", with(good, 4, 0x08), corrupted + "7)"},
      {"first coded byte not 0", with(good, 5, 0x80), corrupted + "5)"},
      {"coder not ended", with(good, 7, 0x01), corrupted + "5)"},
      {"coded bytes missing", Bytes(good.begin(), good.begin() + 5), corrupted + "5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectRaises<ECompressDataError>([&] { ReadBlock(MakeBlock(c.Chunks, 0)); }, c.Message);
  }
  // A block without any chunk area holds nothing to check.
  EXPECT_TRUE(ReadBlock(MakeBlock({}, 0)).empty());
}

TEST(LZMABlockTest, PlainBlocksAreCopiedAndCheckedAgainstTheirChunks) {
  const Bytes data = RandomBytes(70000, 9);
  const Bytes block = MakeBlock(data, static_cast<uint32_t>(data.size()), 0);
  EXPECT_EQ(ReadBlock(block), data);

  TMemoryStream in(block);
  {
    TLZMABlockReader reader(in);
    EXPECT_FALSE(reader.Compressed());
    Bytes out(data.size() + 1);
    ExpectRaises<ECompressDataError>([&] { reader.Read(out.data(), out.size()); }, kCompressedBlockDataError);
  }
  EXPECT_EQ(in.Position(), in.Size());

  TMemoryStream overstated(MakeBlock(data, static_cast<uint32_t>(data.size() + 70000), 0));
  ExpectRaises<ECompressDataError>([&] { TLZMABlockReader reader(overstated); }, kCompressedBlockDataError);
}

TEST(LZMABlockTest, LevelsRoundTripAndOthersAreRefused) {
  const Bytes data = TextBytes(300000);
  for (int level : {1, 2, 3, 0x101, 0x102}) {
    SCOPED_TRACE(level);
    const Bytes block = WriteBlock(data, level);
    EXPECT_LT(block.size(), data.size() / 4);
    EXPECT_EQ(ReadBlock(block), data);
  }
  EXPECT_EQ(Le32(ChunkData(WriteBlock(data, 1)), 1), 32u << 10);
  EXPECT_EQ(Le32(ChunkData(WriteBlock(data, 3)), 1), 8u << 20);

  for (int level : {0, 6, -1, 0x106, 0x202}) {
    TMemoryStream out;
    ExpectRaises<ECompressInternalError>([&] { TLZMABlockWriter writer(out, level); },
                                         "lzma: TLZMACompressor.Create got invalid CompressionLevel " +
                                             std::to_string(level));
  }
}

TEST(LZMABlockTest, APlainSizeBeyond32BitsIsRefusedAndNeverWritten) {
  TMemoryStream out;
  {
    TLZMABlockWriter writer(out);
    const Bytes data = TextBytes(1000);
    writer.Write(data.data(), data.size());
    // The size check comes before any byte is taken, so the short buffer is never read.
    ExpectRaises<ECompressInternalError>([&] { writer.Write(data.data(), size_t{1} << 32); },
                                         "lzma: a block holds at most 4 GB - 1 plain bytes");
    EXPECT_THROW(writer.Finish(), ECompressInternalError);
  }
  // What stands in the stream is the placeholder, which no reader takes for a block.
  EXPECT_EQ(Bytes(out.Bytes().begin(), out.Bytes().begin() + kHeaderBytes), Bytes(kHeaderBytes, 0));
  out.SetPosition(0);
  ExpectRaises<ECompressDataError>([&] { TLZMABlockReader reader(out); }, kCompressedBlockDataError);
}

// Runs a shell command; true when it exits with 0.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// LZMA1 streams made by outside encoders: xz (liblzma) and lzma_alone (the LZMA SDK's encoder), both
// installed by scripts/setup.sh.
class LZMAXzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Shell("command -v xz >/dev/null 2>&1")) GTEST_SKIP() << "xz is not installed (scripts/setup.sh)";
    if (!Shell("command -v lzma_alone >/dev/null 2>&1"))
      GTEST_SKIP() << "lzma_alone is not installed (scripts/setup.sh)";
    FDir = std::filesystem::temp_directory_path() / ("kv_lzma_" + std::to_string(::getpid()));
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override {
    std::error_code ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ec);
  }
  // The chunk data of a block holding plain as the tool codes it, with an end marker: the 5 property bytes
  // (lc 3, lp 0, pb 2, dictionary 2 MiB), then the coded data.
  Bytes OutsideStream(const std::string& tool, const Bytes& plain) {
    WriteFile(FDir / "plain", plain);
    const std::string in = "'" + (FDir / "plain").string() + "'", out = "'" + (FDir / "coded").string() + "'";
    if (tool == "xz") {
      EXPECT_TRUE(Shell("xz --format=raw --lzma1=preset=2,dict=2MiB,nice=32,mf=bt4 -c " + in + " > " + out));
      Bytes chunks{0x5D, 0x00, 0x00, 0x20, 0x00};
      const Bytes raw = ReadFile(FDir / "coded");
      chunks.insert(chunks.end(), raw.begin(), raw.end());
      return chunks;
    }
    // lzma_alone writes an .lzma file: the property bytes, the size (unknown with -eos), the coded data.
    EXPECT_TRUE(Shell("lzma_alone e " + in + " " + out + " -eos -d21 -fb32 >/dev/null 2>&1"));
    Bytes file = ReadFile(FDir / "coded");
    EXPECT_GT(file.size(), 13u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 5), (Bytes{0x5D, 0x00, 0x00, 0x20, 0x00}));
    file.erase(file.begin() + 5, file.begin() + 13);
    return file;
  }

  std::filesystem::path FDir;
};

// The end marker of an outside-made stream comes after the last plain byte; when it alone fills the last
// chunk, that chunk is still read and checked. So is the only chunk of an empty stream.
TEST_F(LZMAXzTest, AChunkHoldingOnlyTheEndMarkerIsChecked) {
  for (const std::string tool : {"xz", "lzma_alone"}) {
    SCOPED_TRACE(tool);
    // Random bytes code to about their own size: find a size whose stream runs 1 to 3 bytes past one chunk.
    int64_t n = 64000;
    Bytes data, chunks;
    for (int tries = 0; tries < 40; ++tries) {
      data = RandomBytes(static_cast<size_t>(n), 11);
      chunks = OutsideStream(tool, data);
      const int64_t over = static_cast<int64_t>(chunks.size()) - (kLZMAChunkSize + 2);
      if (over >= -1 && over <= 1) break;
      n -= over;
    }
    ASSERT_GT(chunks.size(), kLZMAChunkSize);
    ASSERT_LE(chunks.size(), kLZMAChunkSize + 3);
    const Bytes block = MakeBlock(chunks, static_cast<uint32_t>(data.size()));
    EXPECT_EQ(ReadBlock(block), data);
    const size_t lastChunk = kHeaderBytes + 4 + kLZMAChunkSize;
    for (size_t at = lastChunk; at < block.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
        Bytes damaged = block;
        damaged[at] ^= static_cast<uint8_t>(1 << bit);
        ExpectRaises<ECompressDataError>([&] { ReadBlock(damaged); }, kCompressedBlockDataError);
      }
    }
    // Without the end marker's chunk the stream does not end.
    ExpectRaises<ECompressDataError>(
        [&] { ReadBlock(MakeBlock(Bytes(chunks.begin(), chunks.begin() + kLZMAChunkSize), static_cast<uint32_t>(n))); },
        "lzma: Compressed data is corrupted (5)");

    const Bytes empty = MakeBlock(OutsideStream(tool, {}), 0);
    EXPECT_TRUE(ReadBlock(empty).empty());
    for (size_t at = kHeaderBytes; at < empty.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE("empty stream, byte " + std::to_string(at) + " bit " + std::to_string(bit));
        Bytes damaged = empty;
        damaged[at] ^= static_cast<uint8_t>(1 << bit);
        ExpectRaises<ECompressDataError>([&] { ReadBlock(damaged); }, kCompressedBlockDataError);
      }
    }
  }
}

TEST_F(LZMAXzTest, ARawLZMA1StreamFromXzWithPropertiesInFrontDecodes) {
  Bytes data = TextBytes(400000);
  const Bytes noise = RandomBytes(100000, 1);
  data.insert(data.end(), noise.begin(), noise.end());
  WriteFile(FDir / "plain", data);
  ASSERT_TRUE(Shell("xz --format=raw --lzma1=preset=2,dict=2MiB,nice=32,mf=bt4 -c '" + (FDir / "plain").string() +
                  "' > '" + (FDir / "raw").string() + "'"));
  const Bytes raw = ReadFile(FDir / "raw");  // xz ends it with an end marker
  ASSERT_FALSE(raw.empty());

  Bytes chunks{0x5D, 0x00, 0x00, 0x20, 0x00};
  chunks.insert(chunks.end(), raw.begin(), raw.end());
  EXPECT_EQ(ReadBlock(MakeBlock(chunks, static_cast<uint32_t>(data.size()))), data);
}

TEST_F(LZMAXzTest, OurLZMA1StreamDecodesWithXzAsAnLzmaAloneFile) {
  const Bytes data = TextBytes(200000);
  const Bytes lzma = ChunkData(WriteBlock(data));
  // .lzma: the 5 property bytes, the plain size as 64-bit LE, then the coded data (no end marker needed).
  Bytes alone(lzma.begin(), lzma.begin() + 5);
  Bytes size(8, 0);
  PutLe32(size, 0, static_cast<uint32_t>(data.size()));
  alone.insert(alone.end(), size.begin(), size.end());
  alone.insert(alone.end(), lzma.begin() + 5, lzma.end());
  WriteFile(FDir / "block.lzma", alone);
  ASSERT_TRUE(Shell("xz --format=lzma -dc '" + (FDir / "block.lzma").string() + "' > '" + (FDir / "out").string() +
                  "'"));
  EXPECT_EQ(ReadFile(FDir / "out"), data);
}

}  // namespace
}  // namespace kv
