// The byte buffer: exact growth, stream reads, the stored BLOB image (raw or LZMA), lazy loading of a
// node's BLOB through the loader, the owner's edit bracket and the pool.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "engine/MemBuffer.h"
#include "engine/OXNExcept.h"
#include "engine/ObjectPool.h"
#include "engine/VXLZMA.h"
#include "engine/tests/RegistryFixture.h"

namespace kv {
namespace {

// Turns a string's characters into a byte vector, so expectations compare directly against
// GetBytes().
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Builds a stored container image by writing plain through an LZMA block writer into a memory
// stream; Finish is called before the bytes are taken.
std::vector<uint8_t> LZMAImage(const std::vector<uint8_t>& plain) {
  TMemoryStream out;
  TLZMABlockWriter writer(out);
  writer.Write(plain.data(), plain.size());
  writer.Finish();
  return out.TakeBytes();
}

TEST(MemBuffer, GrowsToExactlyWhatIsNeeded) {
  // Room for 100 bytes is made zeroed, but no data is counted yet.
  TMemBuffer sized(100);
  EXPECT_EQ(sized.BufferLen(), 100u);
  EXPECT_EQ(sized.DataLen(), 0u);
  EXPECT_EQ(sized.Data()[99], 0);  // zeroed

  TMemBuffer buffer;
  EXPECT_EQ(buffer.BufferLen(), 0u);
  buffer.Append("abc", 3);
  // Growth is exact: 0 + 3 gives 3, then 3 + 4 gives 7, and Expand(10) adds room only, 7 + 10 =
  // 17, leaving the data "abcdefg".
  EXPECT_EQ(buffer.BufferLen(), 3u);
  buffer.Append("defg", 4);
  EXPECT_EQ(buffer.BufferLen(), 7u);
  buffer.Expand(10);
  EXPECT_EQ(buffer.BufferLen(), 17u);
  EXPECT_EQ(buffer.GetBytes(), Bytes("abcdefg"));
  // The position address points just past the data, 7 bytes in.
  EXPECT_EQ(buffer.GetBufferPositionAddress(), buffer.Data() + 7);

  // Clear drops the data but keeps the 17 bytes of room; only FreeMemory gives the room back.
  buffer.Clear();
  EXPECT_EQ(buffer.DataLen(), 0u);
  EXPECT_EQ(buffer.BufferLen(), 17u);
  buffer.FreeMemory();
  EXPECT_EQ(buffer.BufferLen(), 0u);
}

TEST(MemBuffer, PositionMovesAndWrites) {
  TMemBuffer buffer;
  buffer.Append("abcdef", 6);
  // Moving the position back from 6 to 4 shortens the data to "abcd"; moving forward 4 from there
  // lengthens it to 8.
  buffer.MovePosition(-2);
  EXPECT_EQ(buffer.GetBytes(), Bytes("abcd"));
  buffer.MovePosition(4);
  EXPECT_EQ(buffer.DataLen(), 8u);
  // -9 from 8 would land below zero: the move throws and the length stays 8.
  EXPECT_THROW(buffer.MovePosition(-9), OXNException);
  EXPECT_EQ(buffer.DataLen(), 8u);
  // Setting the position past the room grows the room to exactly 20; the following Write then
  // replaces the content from the start, leaving "xy" and the 20 bytes of room.
  buffer.SetBufferPosition(20);
  EXPECT_EQ(buffer.BufferLen(), 20u);
  EXPECT_EQ(buffer.BufferPosition(), 20u);
  buffer.Write("xy", 2);
  EXPECT_EQ(buffer.GetBytes(), Bytes("xy"));
  EXPECT_EQ(buffer.BufferLen(), 20u);
}

TEST(MemBuffer, AppendAndWriteOfItselfAndOthers) {
  TMemBuffer a, b;
  a.Append("ab", 2);
  // Appending a buffer to itself doubles "ab" to "abab"; the Write below takes bytes 1..2 of its
  // own data, "ba", as the new content.
  a.Append(a);
  EXPECT_EQ(a.GetBytes(), Bytes("abab"));
  a.Write(a.Data() + 1, 2);  // a part of itself
  EXPECT_EQ(a.GetBytes(), Bytes("ba"));
  b.Write(a);
  b.Append(a);
  EXPECT_EQ(b.GetBytes(), Bytes("baba"));
  // Writing a buffer over itself leaves its content as it was.
  b.Write(b);
  EXPECT_EQ(b.GetBytes(), Bytes("baba"));
}

TEST(MemBuffer, StreamsGiveWhatTheyHoldAndNoMore) {
  TMemoryStream stream(Bytes("0123456789"));
  TMemBuffer buffer;
  stream.SetPosition(2);
  // Reads from the stream's position: 3 bytes from index 2 give "234"; the Append without a count
  // then takes 5..9.
  buffer.Append(stream, 3);
  EXPECT_EQ(buffer.GetBytes(), Bytes("234"));
  buffer.Append(stream);  // the rest
  EXPECT_EQ(buffer.GetBytes(), Bytes("23456789"));

  // Asking for more than the stream holds allocates nothing and keeps the content.
  stream.SetPosition(8);
  // At position 8 only 2 bytes remain, so a request for 2^40 bytes throws before any room is made,
  // and the room stays 8.
  EXPECT_THROW(buffer.Append(stream, int64_t{1} << 40), EReadError);
  EXPECT_EQ(buffer.GetBytes(), Bytes("23456789"));
  EXPECT_EQ(buffer.BufferLen(), 8u);

  stream.SetPosition(0);
  // Write from a stream replaces the content instead of adding to it.
  buffer.Write(stream, 4);
  EXPECT_EQ(buffer.GetBytes(), Bytes("0123"));

  // The returned stream belongs to the caller, starts at position 0 and holds a copy of the data.
  const std::unique_ptr<TMemoryStream> copy = buffer.GetMemoryStream();
  EXPECT_EQ(copy->Position(), 0);
  EXPECT_EQ(copy->Bytes(), Bytes("0123"));
}

// A stream that cannot tell its size (a zlib stream) is read as far as it goes.
TEST(MemBuffer, StreamWithoutSize) {
  // 3 MiB whose bytes repeat 0..255, since iota wraps in uint8_t.
  std::vector<uint8_t> plain(3u << 20);
  std::iota(plain.begin(), plain.end(), 0);
  const std::vector<uint8_t> packed = ZCompress(plain.data(), plain.size());
  {
    TMemoryStream source(packed);
    TZDecompressionStream z(source);
    TMemBuffer buffer;
    // Without a count the buffer reads until the decompressor gives no more.
    buffer.Append(z);
    EXPECT_EQ(buffer.GetBytes(), plain);
  }
  {
    TMemoryStream source(packed);
    TZDecompressionStream z(source);
    TMemBuffer buffer;
    buffer.Append("k", 1);
    // Asking for one byte more than the stream yields throws and keeps the earlier "k".
    EXPECT_THROW(buffer.Append(z, static_cast<int64_t>(plain.size()) + 1), EReadError);
    EXPECT_EQ(buffer.GetBytes(), Bytes("k"));
  }
}

TEST(MemBufferLoadData, RawBytesAreTakenUnchanged) {
  TMemBuffer buffer;
  // 21 bytes that are no container image are kept unchanged and mark the field loaded.
  buffer.LoadData("plain bytes of a blob", 21);
  EXPECT_EQ(buffer.GetBytes(), Bytes("plain bytes of a blob"));
  EXPECT_TRUE(buffer.FieldLoaded());
  // A null pointer with length 0 gives empty content.
  buffer.LoadData(nullptr, 0);
  EXPECT_EQ(buffer.DataLen(), 0u);
}

// 13 bytes can hold a CRC and the nine bytes it covers, yet are never a container.
TEST(MemBufferLoadData, ThirteenBytesNeverDecode) {
  uint8_t bytes[13] = {0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0};
  // The CRC over the last nine bytes goes into the first four, so a CRC check alone would accept
  // these bytes; the test still expects them back unchanged.
  const uint32_t crc = Crc32(bytes + 4, 9);
  std::memcpy(bytes, &crc, 4);
  TMemBuffer buffer;
  buffer.LoadData(bytes, sizeof bytes);
  EXPECT_EQ(buffer.GetBytes(), std::vector<uint8_t>(bytes, bytes + 13));
}

TEST(MemBufferLoadData, ContainerImageGivesItsContent) {
  // Sizes 0, 1 and 100000 each round-trip through an image.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{100000}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> plain(size);
    // Index mod 251 below 100 gives 'a', otherwise the index's low byte, mixing runs with varying
    // bytes.
    for (size_t i = 0; i < size; ++i) plain[i] = static_cast<uint8_t>(i % 251 < 100 ? 'a' : i);
    const std::vector<uint8_t> image = LZMAImage(plain);
    TMemBuffer buffer;
    // The earlier "old" is replaced, not extended, by the decoded content.
    buffer.Append("old", 3);
    buffer.LoadData(image.data(), image.size());
    EXPECT_EQ(buffer.GetBytes(), plain);
  }
}

TEST(MemBufferLoadData, DamagedContainerLeavesTheBuffer) {
  std::vector<uint8_t> image = LZMAImage(std::vector<uint8_t>(5000, 'z'));
  // Flipping one bit of the last byte damages the payload but leaves the image recognised, so
  // decoding fails with kCompressedBlockDataError and the buffer keeps "old".
  image.back() ^= 0x10;  // inside the last chunk: the header still says "container"
  TMemBuffer buffer(nullptr);
  buffer.Append("old", 3);
  try {
    buffer.LoadData(image.data(), image.size());
    ADD_FAILURE() << "no exception";
  } catch (const ECompressDataError& e) {
    EXPECT_EQ(e.Message(), kCompressedBlockDataError);
  }
  EXPECT_EQ(buffer.GetBytes(), Bytes("old"));
}

// Assign copies the content as it is: content that happens to be a container image stays an image.
TEST(MemBuffer, AssignCopiesAsItIs) {
  const std::vector<uint8_t> image = LZMAImage(Bytes("abc"));
  TMemBuffer source, target;
  source.Append(image.data(), image.size());
  // Assign takes the bytes without decoding, so the target holds the LZMA image itself.
  target.Assign(source);
  EXPECT_EQ(target.GetBytes(), image);
}

TEST(MemBuffer, PoolEmptiesAndKeepsRoom) {
  // A buffer released to the pool comes back from the next Get as the same object, emptied, with
  // its 5 bytes of room kept.
  TMemBuffersPool pool(8);
  TMemBuffer* buffer = pool.Get("test");
  EXPECT_EQ(buffer->BufferLen(), 0u);
  buffer->Append("12345", 5);
  pool.Release(buffer);
  TMemBuffer* again = pool.Get("test");
  EXPECT_EQ(again, buffer);
  EXPECT_EQ(again->DataLen(), 0u);
  EXPECT_EQ(again->BufferLen(), 5u);
  pool.Release(again);
}

// ---- a node's BLOB property --------------------------------------------------------------------------------

class TBlobOwner : public OXNObject {
  OXN_CLASS(TBlobOwner, OXNObject)

 public:
  // The buffer is given this object as its owner, so its changes reach BeginEdit and FieldChanged
  // below, which log them for the tests.
  TMemBuffer FDane{this};
  std::vector<std::string> Log;
  void BeginEdit(bool) override { Log.push_back("edit"); }
  void FieldChanged(const std::string& name) override { Log.push_back("changed " + name); }
  // Registers FDane under the name "Dane", the name FieldChanged receives.
  static void DeclareProperties(OXNProperties<TBlobOwner>& p) { p.Member("Dane", &TBlobOwner::FDane); }
};

// Serves stored images, or fails.
class TFakeLoader : public IBlobFieldLoader {
 public:
  // Counts calls, keeps the tree address for comparison, and either throws or loads the stored
  // Image into the field.
  void LoadBlobField(IDBTree& tree, TMemBuffer& field) override {
    ++Calls;
    LastTree = &tree;
    // The field is still empty while its own load runs.
    EXPECT_EQ(field.DataLen(), 0u);  // touching the field while it loads does not load again
    if (Fail) throw OXNException("TBaseDBTree.LoadBlobField: brak danych.");
    field.LoadData(Image.data(), Image.size());
  }
  int Calls = 0;
  IDBTree* LastTree = nullptr;
  bool Fail = false;
  std::vector<uint8_t> Image;
};

class MemBufferBlob : public test::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // The fake loader is installed for each test; TearDown resets it before the registry fixture
    // tears down.
    FLoaderInstall = InstallBlobFieldLoader(&FLoader);
  }
  void TearDown() override {
    FLoaderInstall.Reset();
    RegistryTest::TearDown();
  }
  // The node cache is not built here: the owner only carries the tree's address to the loader.
  IDBTree* Tree() { return reinterpret_cast<IDBTree*>(&FTreeStandIn); }

  TFakeLoader FLoader;
  TScopedInstall<IBlobFieldLoader*> FLoaderInstall;
  int FTreeStandIn = 0;
};

TEST_F(MemBufferBlob, FirstTouchLoadsOnceAndDecodes) {
  FLoader.Image = LZMAImage(Bytes("stored content"));
  TBlobOwner node(Tree());
  EXPECT_FALSE(node.FDane.FieldLoaded());
  // The first touch loads and decodes: "stored content" is 14 bytes, and the loader is called
  // once.
  EXPECT_EQ(node.FDane.DataLen(), 14u);
  EXPECT_TRUE(node.FDane.FieldLoaded());
  EXPECT_EQ(node.FDane.GetBytes(), Bytes("stored content"));
  EXPECT_EQ(FLoader.Calls, 1);
  EXPECT_EQ(FLoader.LastTree, Tree());
  EXPECT_TRUE(node.Log.empty());  // loading is not an edit
}

TEST_F(MemBufferBlob, ChangesLoadFirstAndAreBracketed) {
  FLoader.Image = Bytes("abc");
  TBlobOwner node(Tree());
  // A change first loads "abc", then appends, giving "abcd", and is bracketed by "edit" then
  // "changed Dane".
  node.FDane.Append("d", 1);
  EXPECT_EQ(node.FDane.GetBytes(), Bytes("abcd"));
  EXPECT_EQ(node.Log, (std::vector<std::string>{"edit", "changed Dane"}));
  node.Log.clear();
  node.FDane.Clear();
  node.FDane.Write("x", 1);
  // Clear and Write each open their own edit and report the change, four entries in all, while the
  // field is loaded only once.
  EXPECT_EQ(node.Log, (std::vector<std::string>{"edit", "changed Dane", "edit", "changed Dane"}));
  EXPECT_EQ(FLoader.Calls, 1);
}

TEST_F(MemBufferBlob, FailedLoadPassesTheErrorAndStaysNotLoaded) {
  FLoader.Fail = true;
  TBlobOwner node(Tree());
  // The loader's exception reaches the caller and the field stays unloaded, so the next access
  // calls the loader again, making 2 calls.
  EXPECT_THROW(node.FDane.Data(), OXNException);
  EXPECT_FALSE(node.FDane.FieldLoaded());
  FLoader.Fail = false;
  FLoader.Image = Bytes("ok");
  EXPECT_EQ(node.FDane.GetBytes(), Bytes("ok"));
  EXPECT_EQ(FLoader.Calls, 2);
}

TEST_F(MemBufferBlob, WithoutLoaderOrDatabase) {
  TBlobOwner outside;  // a node in no database has nothing stored
  EXPECT_EQ(outside.FDane.DataLen(), 0u);
  EXPECT_TRUE(outside.FDane.FieldLoaded());

  // No loader is installed for the rest of this test; touching an unloaded field of a node in a
  // database then throws.
  const TScopedInstall<IBlobFieldLoader*> none = InstallBlobFieldLoader(nullptr);
  TBlobOwner node(Tree());
  try {
    node.FDane.DataLen();
    ADD_FAILURE() << "no exception";
  } catch (const OXNException& e) {
    EXPECT_EQ(e.Message(), "TMemBuffer.LoadField: no BLOB loader installed.");
  }
  // Content given by the packet reader makes it loaded without asking.
  node.FDane.LoadData("z", 1);
  EXPECT_EQ(node.FDane.GetBytes(), Bytes("z"));
}

}  // namespace
}  // namespace kv
