// Memory, file and zlib streams, and length-prefixed strings.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Streams.h"

namespace kv {
namespace {

// Exercises the byte streams. A memory stream holds typed values and raw strings stored as a
// 4-byte length plus the bytes, so "abc" takes 4 + 3. A file stream raises EFOpenError for a
// missing file, and zlib compression works both as wrapping streams and as whole-buffer calls. The
// checks cover the size arithmetic, seeking limits, string lengths that the bytes present cannot
// back, a decompressor that stops exactly where the compressed data ends, and caller-set
// decompression limits.
TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream m;
  m.WriteValue<int32_t>(-2);
  m.WriteValue<double>(1.5);
  m.WriteRawString("abc");
  EXPECT_EQ(m.Size(), 4 + 8 + 4 + 3);
  m.SetPosition(0);
  EXPECT_EQ(m.ReadValue<int32_t>(), -2);
  EXPECT_EQ(m.ReadValue<double>(), 1.5);
  EXPECT_EQ(m.ReadRawString(), "abc");
  EXPECT_EQ(m.Remaining(), 0);
  EXPECT_THROW(m.ReadValue<uint8_t>(), EReadError);
  // Seeking -3 from the end of the 19 bytes lands at position 16.
  EXPECT_EQ(m.Seek(-3, TSeekOrigin::soEnd), 16);
  EXPECT_THROW(m.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
}

TEST(Streams, StringLengthsAreCheckedAgainstTheBytesThere) {
  // Zero and negative lengths both read back as an empty string.
  for (int32_t len : {0, -5}) {
    TMemoryStream m;
    m.WriteValue<int32_t>(len);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadRawString(), "");
  }
  TMemoryStream m;
  m.WriteValue<int32_t>(0x7FFFFFFF);  // a damaged length must not allocate 2 GB
  m.WriteBuffer("ab", 2);
  m.SetPosition(0);
  EXPECT_THROW(m.ReadRawString(), EReadError);
}

TEST(Streams, FileStreamCreatesReadsAndReportsMissingFiles) {
  const std::string path = (std::filesystem::temp_directory_path() / "kv_stream_test.bin").string();
  {
    TFileStream f(path, TFileMode::fmCreate);
    f.WriteRawString("zażółć");
  }
  {
    TFileStream f(path, TFileMode::fmOpenRead);
    // The UTF-8 text is 10 bytes, because four of its six letters take two bytes each, plus the
    // 4-byte length.
    EXPECT_EQ(f.Size(), 4 + 10);
    EXPECT_EQ(f.ReadRawString(), "zażółć");
  }
  TMemoryStream m;
  m.LoadFromFile(path);
  EXPECT_EQ(m.Size(), 14);
  std::filesystem::remove(path);
  try {
    TFileStream f(path, TFileMode::fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file"), std::string::npos);
  }
}

TEST(Streams, ZlibRoundTripThroughStreamsAndBuffers) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "wiersz " + std::to_string(i) + "\n";
  TMemoryStream packed;
  {
    // The inner block ends z's scope, so everything compressed is in packed before its size is
    // checked.
    TZCompressionStream z(packed);
    z.WriteBuffer(text.data(), text.size());
  }
  // 5000 numbered lines repeat heavily, so they must pack into less than a third of their size.
  EXPECT_LT(packed.Size(), static_cast<int64_t>(text.size()) / 3);
  packed.WriteBuffer("tail", 4);  // bytes after the compressed data stay for the next reader
  packed.SetPosition(0);
  std::string back(text.size(), '\0');
  {
    TZDecompressionStream z(packed);
    z.ReadBuffer(back.data(), back.size());
    char extra;
    // Past the compressed end, Read returns 0 instead of throwing, and packed is left just after
    // the compressed bytes.
    EXPECT_EQ(z.Read(&extra, 1), 0u);
    EXPECT_TRUE(z.AtEnd());
  }
  EXPECT_EQ(back, text);
  char tail[4];
  packed.ReadBuffer(tail, 4);
  EXPECT_EQ(std::string(tail, 4), "tail");

  const auto z = ZCompress(text.data(), text.size());
  const auto raw = ZDecompress(z.data(), z.size());
  EXPECT_EQ(std::string(raw.begin(), raw.end()), text);
}

TEST(Streams, DamagedOrOversizedZlibDataRaises) {
  const std::string text(100000, 'x');
  auto z = ZCompress(text.data(), text.size());
  // Truncated at several places.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, z.size() / 2, z.size() - 1})
    EXPECT_THROW(ZDecompress(z.data(), cut), EZlibError) << cut;
  // Flipped bytes.
  auto bad = z;
  // A damaged first byte must raise as well, not only a short input.
  bad[0] ^= 0xFF;
  EXPECT_THROW(ZDecompress(bad.data(), bad.size()), EZlibError);
  // A bomb: more than the caller allows.
  EXPECT_THROW(ZDecompress(z.data(), z.size(), 1000), EZlibError);
  // The limit is inclusive: allowing exactly the 100000 decompressed bytes succeeds.
  EXPECT_EQ(ZDecompress(z.data(), z.size(), text.size()).size(), text.size());
  TMemoryStream src(z.data(), z.size());
  TZDecompressionStream limited(src, 1000);
  std::vector<char> buf(text.size());
  // The stream form enforces the same limit on Read.
  EXPECT_THROW(limited.Read(buf.data(), buf.size()), EZlibError);
}

}  // namespace
}  // namespace kv
