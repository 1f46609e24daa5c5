// Node packets: the byte layout of headers, records and fields, every field type through a load, embedded
// objects, BLOB compression, body compression, the writers' refusals and damaged packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "core/Text.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/NodeLists.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "engine/VXLZMA.h"
#include "engine/tests/RegistryFixture.h"

namespace kv {
namespace {

using test::ErrorOf;

// Renders n bytes as uppercase two-digit hex pairs separated by single spaces, so the expectations
// below read as byte listings; with n 0 it returns an empty string.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// Copies the packet's current bytes, BufferLen of them starting at Data, so later writes to the
// packet cannot change what a test goes on to compare.
std::vector<uint8_t> Bytes(TDataPacket& packet) {
  const uint8_t* data = packet.Data();
  return {data, data + packet.BufferLen()};
}

// Reads four bytes at offset at in host byte order; memcpy avoids an unaligned load, since header
// fields sit at odd offsets such as 14 + 2. There is no bounds check: callers keep at + 4 within
// b.
uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Writes v over four bytes at offset at, in the same host order At32 reads; like At32 it trusts at
// + 4 to lie within b.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Gives each seed its own GUID: D1 and all eight D4 bytes move with seed, while D2 and D3 stay
// fixed. The D4 bytes wrap at 256 through the uint8_t cast, so seed 250 gives 250..255, 0, 1.
TGUID Guid(uint8_t seed) {
  TGUID g;
  g.D1 = 0x01020300u + seed;
  g.D2 = 0x0405;
  g.D3 = 0x0607;
  for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(seed + i);
  return g;
}

// A packet loaded from another's bytes: what a receiver sees.
void Reload(TDataPacket& from, TDataPacket& to) {
  // Loading from a copy gives the receiver a buffer of its own rather than a pointer into the
  // sender's.
  const std::vector<uint8_t> bytes = Bytes(from);
  to.SetData(bytes.data(), bytes.size());
}

// ---- The layout (record header members are unaligned: the tests take them by value, with a unary +)

TEST(DataPacket, EmptyPacketIsTheFourteenHeaderBytes) {
  TDataPacket packet;
  EXPECT_TRUE(packet.Empty());
  EXPECT_EQ(packet.BufferLen(), 0u);
  const uint8_t* data = packet.Data();
  // BufferLen is read after Data, which the test expects to produce the 14 header bytes; before
  // that call the length was 0.
  EXPECT_EQ(Hex(data, packet.BufferLen()), "01 00 00 00 0E 00 00 00 0E 00 00 00 00 00");
  EXPECT_EQ(packet.NodesCount(), 0);
  EXPECT_TRUE(packet.Empty());
  EXPECT_EQ(packet.OpenFirstNode(), nullptr);

  // Compressed, it has no body, and loads back empty.
  const uint8_t* header;
  std::span<const uint8_t> body;
  // Compressing an empty packet is expected to set only byte 12 of the header and give no body at
  // all, and the 14 header bytes alone load back as a packet with no record.
  OXN::CompressDataPacket(packet, header, body, crlFast);
  EXPECT_EQ(Hex(header, 14), "01 00 00 00 0E 00 00 00 0E 00 00 00 01 00");
  EXPECT_TRUE(body.empty());
  TDataPacket loaded;
  loaded.SetData(header, 14);
  EXPECT_TRUE(loaded.Empty());
  EXPECT_EQ(loaded.NodesCount(), 0);
  EXPECT_EQ(loaded.OpenFirstNode(), nullptr);
}

TEST(DataPacket, RecordHeaderKeyAndOneIntegerField) {
  TDataPacket packet;
  const TGUID id = Guid(1), parent = Guid(2);
  packet.BeginNode(id, "A");
  OXNNodeHeader* node = packet.GetCurrentNode();
  node->Parent = parent;
  node->ClassID = 2001;
  node->DateTimeCreated = 45000.5;
  node->Version = 7;
  node->Deleted = 1;
  packet.EndNode();
  EXPECT_EQ(packet.GetCurrentNode(), nullptr);
  std::vector<uint8_t> b = Bytes(packet);
  // 94 is the 14-byte packet header plus the 80-byte record: 78 fixed bytes, then the key "A" and
  // its zero byte (the Hex at 14 + 76 shows them at record offsets 78 and 79).
  ASSERT_EQ(b.size(), 14u + 80u);
  // The packet's stored length at offset 4 counts the header too: 14 + 80 = 94.
  EXPECT_EQ(At32(b, 4), 94u);
  EXPECT_EQ(Hex(&b[14], 2), "01 00");                      // NodeHeaderVersion
  EXPECT_EQ(At32(b, 14 + 2), 80u);                         // DataLen
  EXPECT_EQ(std::memcmp(&b[14 + 6], &id, 16), 0);          // ID in memory order
  EXPECT_EQ(std::memcmp(&b[14 + 22], &parent, 16), 0);
  // FieldsOffset is a 16-bit little-endian field; 0x50 is 80, where the key "A" and its zero end.
  EXPECT_EQ(Hex(&b[14 + 38], 2), "50 00");                 // FieldsOffset 80
  EXPECT_EQ(At32(b, 14 + 40), 0u);                         // FieldsCount
  EXPECT_EQ(At32(b, 14 + 44), 0u);                         // page numbers
  EXPECT_EQ(At32(b, 14 + 48), 0u);
  EXPECT_EQ(At32(b, 14 + 52), 2001u);
  EXPECT_EQ(At32(b, 14 + 72), 7u);
  EXPECT_EQ(Hex(&b[14 + 76], 4), "00 01 41 00");           // VersionAware, Deleted, "A", zero

  // One Integer field named "a" = 5 is six bytes behind the key.
  TDataPacket withField;
  withField.BeginNode(id, "A");
  withField.WriteInteger("a", 5);
  withField.EndNode();
  b = Bytes(withField);
  ASSERT_EQ(b.size(), 14u + 86u);
  // The whole Integer field is six bytes, so DataLen grows from 80 to 86 and FieldsCount from 0 to
  // 1.
  EXPECT_EQ(Hex(&b[14 + 80], 6), "01 E1 05 00 00 00");
  EXPECT_EQ(At32(b, 14 + 2), 86u);
  EXPECT_EQ(At32(b, 14 + 40), 1u);

  TDataPacket loaded;
  loaded.SetData(b.data(), b.size());
  ASSERT_NE(loaded.OpenFirstNode(), nullptr);
  EXPECT_EQ(*loaded.OpenedNodeID(), id);
  EXPECT_EQ(loaded.OpenedNodeKey(), "A");
  EXPECT_EQ(loaded.OpenedNodeLen(), 86u);
  bool found;
  EXPECT_EQ(loaded.ReadInteger("a", found), 5);
  EXPECT_TRUE(found);
}

TEST(DataPacket, GuidCollectionOfThreeItems) {
  TGUIDCollection ids;
  for (uint8_t i = 1; i <= 3; ++i) ids.Add(Guid(i));
  TDataPacket packet;
  packet.BeginNode(Guid(9), "");
  packet.WriteGUIDCollection("IDs", ids);
  packet.EndNode();
  const std::vector<uint8_t> b = Bytes(packet);
  // With the empty key only its zero byte follows the 78 fixed bytes, so fields start at record
  // offset 79, one byte before the 80 seen with key "A".
  const size_t f = 14 + 79;
  // The 13-byte field header for "IDs" is followed by 3 × 16 = 48 bytes, one GUID after another in
  // memory order.
  ASSERT_EQ(b.size(), f + 13 + 48);
  EXPECT_EQ(Hex(&b[f], 13), "17 30 00 00 80 03 00 10 00 49 44 73 00");
  for (uint8_t i = 0; i < 3; ++i) {
    const TGUID g = Guid(i + 1);
    EXPECT_EQ(std::memcmp(&b[f + 13 + 16 * i], &g, 16), 0);
  }
}

// ---- Every field type

TEST(DataPacket, EveryFieldTypeSurvivesALoad) {
  TGUIDCollection guids, refs;
  guids.Add(Guid(3));
  guids.Add(Guid(4));
  refs.Add(Guid(5));
  const std::vector<uint8_t> raw = {0, 1, 2, 0xFF, 0};
  TDataPacket packet;
  packet.BeginNode(Guid(1), "Łódź 1");
  packet.WriteInteger("i", -123456);
  packet.WriteCardinal("c", 0xFFFFFFF0u);
  packet.WriteDouble("d", 3.25);
  packet.WriteCurrency("cu", Currency::FromScaled(123400));
  packet.WriteDateTime("dt", 45000.75);
  packet.WriteDate("da", 45001);
  packet.WriteTime("ti", 0.5);
  packet.WriteInt64("i64", -(int64_t{1} << 40));
  packet.WriteBoolean("b", true);
  packet.WriteWord("w", 65535);
  packet.WriteSmallInt("s", -2);
  packet.WriteEnum("e", 3);
  packet.WriteGUID("g", Guid(6));
  packet.WriteNodeRef("r", Guid(7));
  packet.WriteAnsiString("t", "Zażółć gęślą jaźń");
  packet.WriteAnsiString("te", "");
  packet.WriteGUIDCollection("gc", guids);
  packet.WriteNodeRefCollection("rc", refs);
  packet.WriteMemBuffer("m", raw.data(), raw.size());
  packet.WriteBLOB("bl", raw.data(), false, raw.size());
  OXNParams params;
  params.AddInteger("Major", 3);
  params.AddAnsiString("Tekst", "ósemka");
  packet.WriteParams("p", params);
  packet.EndNode();

  TDataPacket loaded;
  Reload(packet, loaded);
  ASSERT_NE(loaded.OpenFirstNode(), nullptr);
  EXPECT_EQ(loaded.OpenedNodeKey(), "Łódź 1");
  // 21 is one for each Write call from "i" through "p"; the OXNParams value counts as a single
  // field however many entries it holds.
  EXPECT_EQ(+loaded.OpenedNode()->FieldsCount, 21u);
  bool f;
  EXPECT_EQ(loaded.ReadInteger("i", f), -123456);
  EXPECT_EQ(loaded.ReadCardinal("c", f), 0xFFFFFFF0u);
  EXPECT_EQ(loaded.ReadDouble("d", f), 3.25);
  EXPECT_EQ(loaded.ReadCurrency("cu", f).Value, 123400);
  EXPECT_EQ(loaded.ReadDateTime("dt", f), 45000.75);
  EXPECT_EQ(loaded.ReadDate("da", f), 45001);
  EXPECT_EQ(loaded.ReadTime("ti", f), 0.5);
  EXPECT_EQ(loaded.ReadInt64("i64", f), -(int64_t{1} << 40));
  EXPECT_TRUE(loaded.ReadBoolean("b", f));
  EXPECT_EQ(loaded.ReadWord("w", f), 65535);
  EXPECT_EQ(loaded.ReadSmallInt("s", f), -2);
  EXPECT_EQ(loaded.ReadEnum("e", f), 3);
  EXPECT_EQ(loaded.ReadGUID("g", f), Guid(6));
  EXPECT_EQ(loaded.ReadNodeRef("r", f), Guid(7));
  EXPECT_EQ(loaded.ReadAnsiString("t", f), "Zażółć gęślą jaźń");
  EXPECT_EQ(loaded.ReadAnsiString("te", f), "");
  EXPECT_TRUE(f);
  size_t size;
  const char* text = loaded.ReadPAnsiChar("t", size, f);
  EXPECT_EQ(size, 18u);  // code page 1250: one byte a character, and the zero
  EXPECT_EQ(std::string(text, size - 1), Utf8ToAnsi("Zażółć gęślą jaźń"));
  TGUIDCollection gc, rc;
  loaded.ReadGUIDCollection("gc", gc, f);
  EXPECT_EQ(gc.ToVector(), guids.ToVector());
  loaded.ReadNodeRefCollection("rc", rc, f);
  EXPECT_EQ(rc.ToVector(), refs.ToVector());
  TMemBuffer m, bl;
  loaded.ReadMemBuffer("m", m, f);
  EXPECT_EQ(m.GetBytes(), raw);
  loaded.ReadBLOB("bl", bl, f);
  EXPECT_EQ(bl.GetBytes(), raw);
  OXNParams p;
  loaded.ReadParams("p", p, f);
  EXPECT_EQ(p.GetInteger("Major"), 3);
  EXPECT_EQ(p.GetAnsiString("Tekst"), "ósemka");

  // Descriptions: by name, and by index with the name.
  uint16_t count, itemSize;
  uint32_t dataSize;
  // For the collection, count is 2 items of itemSize 16 each, and dataSize 32 = 2 × 16.
  EXPECT_EQ(loaded.GetFieldDescription("gc", count, itemSize, dataSize), ftGUIDCollection);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(itemSize, 16);
  EXPECT_EQ(dataSize, 32u);
  EXPECT_EQ(loaded.GetFieldDescription("nope", count, itemSize, dataSize), 0);
  std::string name;
  // Field indexes follow write order from 0: "i" is 0, "r" 13, "t" 14, "rc" 17, "m" 18; index 21
  // is one past the last, 20, and is refused with the field name in the text.
  EXPECT_EQ(loaded.GetFieldDescription(14, name, count, itemSize, dataSize), ftAnsiString);
  EXPECT_EQ(name, "t");
  EXPECT_EQ(dataSize, 18u);
  EXPECT_EQ(loaded.ReadNodeRef(13), Guid(7));
  loaded.ReadNodeRefCollection(17, rc);
  EXPECT_EQ(rc.ToVector(), refs.ToVector());
  loaded.ReadMemBuffer(18, m);
  EXPECT_EQ(m.GetBytes(), raw);
  EXPECT_EQ(ErrorOf([&] { loaded.ReadNodeRef(21); }), "TDataPacket.ReadNodeRef: field index 21 out of range.");

  // Absent fields: Found false, targets untouched, except those emptied first.
  gc.Add(Guid(8));
  EXPECT_EQ(loaded.ReadInteger("zz", f), 0);
  EXPECT_FALSE(f);
  loaded.ReadGUIDCollection("zz", gc, f);
  EXPECT_FALSE(f);
  // A missing collection field leaves the target as it was: 3 is the two GUIDs read from "gc"
  // earlier plus Guid(8). MemBuffer and Params targets, in contrast, are emptied even when their
  // field is missing.
  EXPECT_EQ(gc.Count(), 3);
  loaded.ReadMemBuffer("zz", m, f);
  EXPECT_EQ(m.DataLen(), 0u);
  loaded.ReadParams("zz", p, f);
  EXPECT_EQ(p.Count(), 0);
}

TEST(DataPacket, TextsAndReaderConversions) {
  TDataPacket packet;
  packet.BeginNode(Guid(1), "k");
  packet.WriteAnsiString("t", std::string("a\0b", 3));
  packet.WriteCurrency("k", Currency::FromScaled(123400));
  packet.WriteBoolean("b", true);
  packet.EndNode();
  TDataPacket loaded;
  Reload(packet, loaded);
  loaded.OpenFirstNode();
  bool f;
  // The zero byte inside the written text comes back as a space: "a\0b" reads as "a b".
  EXPECT_EQ(loaded.ReadAnsiString("t", f), "a b");
  // Reading a Currency field as Double converts its scaled value: 123400 gives 12.34, a scale of
  // 10000.
  EXPECT_DOUBLE_EQ(loaded.ReadDouble("k", f), 12.34);
  // A reader wider than the stored field takes its bytes and zero for the rest.
  EXPECT_EQ(loaded.ReadInt64("b", f), 1);
  // One-character and longer names live apart: "k" is not "k\0" and "kk" finds nothing.
  EXPECT_FALSE(loaded.FieldExists("kk"));
  EXPECT_TRUE(loaded.FieldExists("k"));
}

TEST(DataPacket, NodeReferencesAndChildren) {
  TGUIDCollection refs;
  refs.Add(Guid(3));
  refs.Add(Guid(4));
  TNodeRef children[2];
  children[0].ID = Guid(10);
  children[1].ID = Guid(11);
  TDataPacket packet;
  packet.BeginNode(Guid(1), "k");
  packet.WriteNodeRef("a", Guid(2));
  packet.WriteInteger("x", 1);
  packet.WriteNodeRefCollection("rc", refs);
  packet.WriteGUID("g", Guid(9));  // a plain GUID is no reference
  packet.WriteNodeRef("b", Guid(5));
  packet.WriteChildren(children, 2);
  // WriteChildren with count 0 adds no field: FieldsCount below is 6, the five named fields plus
  // one for the two children.
  packet.WriteChildren(children, 0);  // nothing
  packet.EndNode();
  TDataPacket loaded;
  Reload(packet, loaded);
  loaded.OpenFirstNode();
  TGUIDCollection all;
  all.Add(Guid(99));
  // The collection starts with Guid(99), yet the expected list lacks it, so this overload replaces
  // what the target held. References come in field order; the plain GUID "g" and the children are
  // left out.
  loaded.OpenedNodeRefs(all);
  EXPECT_EQ(all.ToVector(), (std::vector<TGUID>{Guid(2), Guid(3), Guid(4), Guid(5)}));
  TGUIDCollection kids;
  EXPECT_TRUE(loaded.ReadChildren(kids));
  EXPECT_EQ(kids.ToVector(), (std::vector<TGUID>{Guid(10), Guid(11)}));
  EXPECT_EQ(+loaded.OpenedNode()->FieldsCount, 6u);
}

// ---- Records

TEST(DataPacket, RecordsAreFoundWalkedAndOpenedOneAtATime) {
  TDataPacket packet;
  for (uint8_t i = 1; i <= 3; ++i) {
    packet.BeginNode(Guid(i), "klucz " + std::to_string(i));
    packet.WriteInteger("n", i);
    packet.EndNode();
  }
  EXPECT_EQ(packet.NodesCount(), 3);
  EXPECT_TRUE(packet.Exists(Guid(2)));
  EXPECT_FALSE(packet.Exists(Guid(4)));

  // A record being written is not walked yet; opening does not disturb it.
  packet.BeginNode(Guid(4), "w");
  packet.WriteInteger("n", 4);
  EXPECT_EQ(packet.NodesCount(), 3);
  std::vector<int> seen;
  bool f;
  for (const TGUID* id = packet.OpenFirstNode(); id; id = packet.OpenNextNode()) {
    seen.push_back(packet.ReadInteger("n", f));
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  // After the last record OpenNextNode returns null and no record stays opened.
  EXPECT_EQ(packet.OpenedNodeID(), nullptr);
  packet.WriteInteger("m", 5);
  packet.EndNode();
  EXPECT_EQ(packet.NodesCount(), 4);

  EXPECT_EQ(*packet.OpenNode(Guid(2)), Guid(2));
  EXPECT_EQ(packet.OpenedNodeKey(), "klucz 2");
  EXPECT_EQ(packet.ReadInteger("n", f), 2);
  // OpenNextNode goes on from whichever record OpenNode opened, here from 2 to 3.
  EXPECT_EQ(*packet.OpenNextNode(), Guid(3));
  // A failed OpenNode leaves no record opened, so the following read fails with the no-node text
  // instead of reading record 3.
  EXPECT_EQ(ErrorOf([&] { packet.OpenNode(Guid(7)); }), "TDataPacket.OpenNode: Node not found");
  EXPECT_EQ(packet.OpenedNodeID(), nullptr);
  EXPECT_EQ(ErrorOf([&] { packet.ReadInteger("n", f); }), "TDataPacket.ReadInteger: no node is opened.");
}

// A field copied from an opened record of the same packet survives the buffer growing under it; a packet
// loads from its own bytes.
TEST(DataPacket, CopyingAFieldWithinThePacket) {
  const std::vector<uint8_t> big(3000, 0xAB);
  // Two 3000-byte fields plus their headers exceed the 4096 passed here, so the buffer must grow
  // while stored still points into it.
  TDataPacket packet(4096);
  packet.BeginNode(Guid(1), "k");
  packet.WriteMemBuffer("m", big.data(), big.size());
  packet.EndNode();
  packet.OpenFirstNode();
  size_t size;
  bool f;
  const char* stored = packet.ReadPAnsiChar("m", size, f);
  packet.BeginNode(Guid(2), "k");
  packet.WriteMemBuffer("m", stored, size);
  packet.EndNode();
  packet.OpenNode(Guid(2));
  TMemBuffer copy;
  packet.ReadMemBuffer("m", copy, f);
  EXPECT_EQ(copy.GetBytes(), big);
  // Loading a packet from its own bytes.
  const uint8_t* own = packet.Data();
  // SetData is handed a pointer into the packet's own buffer and must still yield both records.
  packet.SetData(own, packet.BufferLen());
  EXPECT_EQ(packet.NodesCount(), 2);
}

TEST(DataPacket, WriterRefusesWhatItCannotWriteSoundly) {
  TDataPacket packet;
  EXPECT_EQ(ErrorOf([&] { packet.WriteInteger("a", 1); }), "TDataPacket.Write: no node is being written.");
  packet.BeginNode(Guid(1), "k");
  EXPECT_EQ(ErrorOf([&] { packet.BeginNode(Guid(2), "k"); }), "TDataPacket.BeginNode: the previous node is not ended.");
  // The length before the refused writes; every refusal below must leave it unchanged.
  const size_t before = packet.BufferLen();
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"", "TDataPacket.Write: a field name can't be empty."},
      {"ł", "TDataPacket.Write: field name \"ł\" must begin with a character below 128."},
      {"łk", "TDataPacket.Write: field name \"łk\" must begin with a character below 128."},
  };
  // Each name is refused before any byte is written: empty, or starting with a byte of 128 or
  // more, whether one character long or longer.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { packet.WriteInteger(c.name, 1); }), c.error) << c.name;
  EXPECT_EQ(ErrorOf([&] { packet.WriteInteger(std::string("a\0b", 3), 1); }),
            "TDataPacket.Write: a field name can't hold a zero byte.");
  // A length of 0x7FFFFFFF is refused with the too-long text, which the test expects even though
  // the data pointer is null.
  EXPECT_EQ(ErrorOf([&] { packet.WriteMemBuffer("m", nullptr, 0x7FFFFFFF); }),
            "TDataPacket.Write: dane pola są za długie.");
  EXPECT_EQ(ErrorOf([&] { packet.Write("x", 16, nullptr, 0); }), "Nieprawidłowy typ pola.");
  // Integer data must be exactly 4 bytes; 2 is refused with the type number in the text.
  EXPECT_EQ(ErrorOf([&] { packet.Write("x", ftInteger, "ab", 2); }), "TDataPacket.Write: a field of type 1 takes 4 bytes.");
  // ItemCount 3 × ItemSize 2 = 6, which differs from the 4 data bytes given.
  EXPECT_EQ(ErrorOf([&] { packet.Write("x", ftMemBuffer, "abcd", 4, 3, 2); }),
            "TDataPacket.Write: ItemCount x ItemSize differs from the data length.");
  EXPECT_EQ(packet.BufferLen(), before);  // nothing of a refused field was written
  packet.WriteInteger("dół", 1);           // a long name may hold Polish letters after the first
  packet.BeginEmbeddedObject("o");
  // EndNode refuses while an embedded object is still open; closing it first lets the record end
  // normally.
  EXPECT_EQ(ErrorOf([&] { packet.EndNode(); }), "TDataPacket.EndNode: an embedded object is still open.");
  packet.EndEmbeddedObject();
  packet.EndNode();
  EXPECT_EQ(ErrorOf([&] { packet.EndNode(); }), "TDataPacket.EndNode: no node is being written.");
  EXPECT_EQ(ErrorOf([&] { packet.EndEmbeddedObject(); }), "TDataPacket.EndEmbeddedObject: no embedded object is open.");
  packet.OpenFirstNode();
  bool f;
  EXPECT_EQ(packet.ReadInteger("dół", f), 1);
}

TEST(DataPacket, KeysTooLongForTheFieldOffsetAreRefused) {
  TDataPacket packet;
  // The limit follows from the 16-bit FieldsOffset: 78 fixed bytes + 65456 key bytes + the zero
  // byte = 65535, the largest value it holds, so one more key byte would need 65536.
  const std::string longest(kMaxNodeKeyBytes, 'k');
  EXPECT_EQ(kMaxNodeKeyBytes, 65456u);
  EXPECT_EQ(ErrorOf([&] { packet.BeginNode(Guid(1), longest + "k"); }),
            "TDataPacket.BeginNode: key too long (65457 bytes, at most 65456).");
  // Bytes count in code page 1250: 'ł' is one byte there, two in UTF-8.
  std::string polish;
  // 65456 'ł' take 130912 bytes in UTF-8 but only 65456 in code page 1250, so this key reaches the
  // limit exactly and is accepted.
  for (size_t i = 0; i < kMaxNodeKeyBytes; ++i) polish += "ł";
  packet.BeginNode(Guid(1), polish);
  packet.WriteInteger("a", 1);
  packet.EndNode();
  packet.BeginNode(Guid(2), longest);
  packet.EndNode();
  TDataPacket loaded;
  Reload(packet, loaded);
  ASSERT_NE(loaded.OpenFirstNode(), nullptr);
  // Both records reach the largest FieldsOffset, 65535, and their fields and keys still read back.
  EXPECT_EQ(+loaded.OpenedNode()->FieldsOffset, 65535);
  EXPECT_EQ(loaded.OpenedNodeKey(), polish);
  bool f;
  EXPECT_EQ(loaded.ReadInteger("a", f), 1);
  ASSERT_NE(loaded.OpenNextNode(), nullptr);
  EXPECT_EQ(loaded.OpenedNodeKey(), longest);
}

// Collections past the 16-bit ItemCount keep every item: the plain-size form, read by its bytes.
TEST(DataPacket, CollectionsOverSixtyFiveThousandItemsAreNotTruncated) {
  // 65535 is the last count that fits 16 bits; 65536 and 70000 lie past it.
  for (int n : {65535, 65536, 70000}) {
    TGUIDCollection ids;
    for (int i = 0; i < n; ++i) {
      TGUID g;
      g.D1 = static_cast<uint32_t>(i);
      ids.Add(g);
    }
    TDataPacket packet;
    packet.BeginNode(Guid(1), "k");
    packet.WriteGUIDCollection("ids", ids);
    packet.EndNode();
    TDataPacket loaded;
    Reload(packet, loaded);
    loaded.OpenFirstNode();
    uint16_t count, itemSize;
    uint32_t dataSize;
    EXPECT_EQ(loaded.GetFieldDescription("ids", count, itemSize, dataSize), ftGUIDCollection);
    EXPECT_EQ(dataSize, uint32_t(n) * 16);
    // Past 65535 the stored ItemCount reads 0 while dataSize still carries n × 16 (70000 × 16 =
    // 1120000), and reading goes by that byte size.
    EXPECT_EQ(count, n <= 65535 ? n : 0);
    TGUIDCollection back;
    bool f;
    loaded.ReadGUIDCollection("ids", back, f);
    EXPECT_EQ(back.ToVector(), ids.ToVector()) << n;
  }
}

// ---- Embedded objects

TEST(DataPacket, NestedEmbeddedObjectsCountAsOneFieldAndScopeTheLookups) {
  TDataPacket packet;
  packet.BeginNode(Guid(1), "k");
  packet.WriteInteger("a", 1);
  packet.BeginEmbeddedObject("outer");
  packet.WriteInteger("a", 2);
  packet.BeginEmbeddedObject("i");
  packet.WriteInteger("a", 3);
  packet.WriteAnsiString("tx", "w środku");
  packet.EndEmbeddedObject();
  packet.WriteInteger("b", 4);
  packet.EndEmbeddedObject();
  packet.WriteInteger("c", 5);
  packet.EndNode();
  TDataPacket loaded;
  Reload(packet, loaded);
  loaded.OpenFirstNode();
  // The whole object tree counts as one field of the record: 3 is "a", "outer" and "c".
  EXPECT_EQ(+loaded.OpenedNode()->FieldsCount, 3u);
  bool f;
  EXPECT_EQ(loaded.OpenEmbeddedObject("nope"), -1);
  // OpenEmbeddedObject gives -1 both for a missing name and for a field that is not an object.
  EXPECT_EQ(loaded.OpenEmbeddedObject("a"), -1);  // not an object
  // No object is open yet, so there is no description to return.
  EXPECT_EQ(loaded.ReadEmbeddedObjectDescr(), nullptr);
  const int64_t outer = loaded.OpenEmbeddedObject("outer");
  // 100 = 14 header bytes + 80 record bytes up to the fields with key "k" + the six bytes of
  // Integer "a".
  EXPECT_EQ(outer, 14 + 80 + 6);  // behind the key and field "a"
  const TEmbeddedObjectDescr* d = loaded.ReadEmbeddedObjectDescr();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Name, "outer");
  EXPECT_EQ(d->HeaderLen, 11u);
  // The object's data starts right behind its 11-byte header.
  EXPECT_EQ(d->DataPos, size_t(outer) + 11);
  EXPECT_EQ(d->Len, d->HeaderLen + d->DataLen);
  // FieldCount counts only the object's direct fields, "a", "i" and "b"; the fields inside "i" are
  // not included.
  EXPECT_EQ(d->FieldCount, 3);
  EXPECT_EQ(loaded.ReadInteger("a", f), 2);
  // Lookups are scoped to the open object: "c" of the record is invisible inside "outer", and "b"
  // of "outer" inside "i".
  EXPECT_FALSE(loaded.FieldExists("c"));
  ASSERT_GE(loaded.OpenEmbeddedObject("i"), 0);
  EXPECT_EQ(loaded.ReadInteger("a", f), 3);
  EXPECT_EQ(loaded.ReadAnsiString("tx", f), "w środku");
  EXPECT_FALSE(loaded.FieldExists("b"));
  // Each close returns one level: first to "outer", where "b" is 4, then to the record, where "a"
  // is 1 again.
  loaded.CloseEmbeddedObject();
  EXPECT_EQ(loaded.ReadInteger("b", f), 4);
  loaded.CloseEmbeddedObject();
  EXPECT_EQ(loaded.ReadInteger("a", f), 1);
  EXPECT_EQ(loaded.ReadInteger("c", f), 5);
}

// A record holding a chain of Depth objects, each named "o", built byte by byte.
std::vector<uint8_t> NestedPacket(int depth) {
  // The innermost field has the six-byte Integer form asserted earlier: type 1, the one-character
  // name with its top bit set ('a' | 0x80 is 0xE1, as in "01 E1 05 00 00 00"), then four value
  // bytes, here 7.
  std::vector<uint8_t> inner = {0x01, 'a' | 0x80, 7, 0, 0, 0};
  for (int i = 0; i < depth; ++i) {
    // Each wrap adds six bytes: the object type, four size bytes patched from the wrapped
    // content's length, and the name "o" with its top bit set.
    std::vector<uint8_t> object = {ftEmbeddedObject, 0, 0, 0, 0, 'o' | 0x80};
    Put32(object, 1, static_cast<uint32_t>(inner.size()));
    object.insert(object.end(), inner.begin(), inner.end());
    inner = std::move(object);
  }
  // 14 packet header bytes plus 79 fixed record bytes for the empty key, whose zero byte at record
  // offset 78 is already in place.
  std::vector<uint8_t> b(14 + 79, 0);
  // Version 1 at offset 0, record header version 1 at 14, FieldsOffset 79 and FieldsCount 1 for
  // the outermost object.
  Put32(b, 0, 1);
  b[14] = 1;
  b[14 + 38] = 79;
  Put32(b, 14 + 40, 1);
  b.insert(b.end(), inner.begin(), inner.end());
  // DataLen, then the lengths at 4 and 8 that the compressed-body test reads as stored and plain
  // length; byte 12 stays 0, so the body counts as not compressed.
  Put32(b, 14 + 2, static_cast<uint32_t>(b.size() - 14));
  Put32(b, 4, static_cast<uint32_t>(b.size()));
  Put32(b, 8, static_cast<uint32_t>(b.size()));
  return b;
}

TEST(DataPacket, EmbeddedObjectsNestAtMostSixtyFourDeep) {
  TDataPacket packet;
  packet.BeginNode(Guid(1), "k");
  // The writer accepts exactly kMaxEmbeddedObjectDepth nested objects and refuses one more.
  for (int i = 0; i < kMaxEmbeddedObjectDepth; ++i) packet.BeginEmbeddedObject("o");
  EXPECT_EQ(ErrorOf([&] { packet.BeginEmbeddedObject("o"); }),
            "TDataPacket.BeginEmbeddedObject: embedded objects nested too deep.");
  for (int i = 0; i < kMaxEmbeddedObjectDepth; ++i) packet.EndEmbeddedObject();
  packet.EndNode();

  // One level deeper than the writer allows, built by hand: the bytes still load, opening goes 64
  // levels deep and only the 65th open is refused.
  const std::vector<uint8_t> deep = NestedPacket(kMaxEmbeddedObjectDepth + 1);
  TDataPacket loaded;
  loaded.SetData(deep.data(), deep.size());
  loaded.OpenFirstNode();
  for (int i = 0; i < kMaxEmbeddedObjectDepth; ++i) ASSERT_GE(loaded.OpenEmbeddedObject("o"), 0);
  EXPECT_EQ(ErrorOf([&] { loaded.OpenEmbeddedObject("o"); }),
            "TDataPacket.OpenEmbeddedObject: embedded objects nested too deep.");
}

// An object with two published properties and, as extra data, one more field and an optional inner object.
class TPacketProbe : public OXNObject {
  OXN_CLASS(TPacketProbe, OXNObject)

 public:
  int32_t FLiczba = 0;
  std::string FNazwa;
  int32_t FExtra = 0;
  TPacketProbe* FInner = nullptr;
  bool FFailSave = false;

  // The inner object is written from inside this object's extra data, and the throw comes after
  // "x" is written, so a failure leaves bytes the packet must take back.
  void SaveExtraData(TDataPacket& packet, bool withCalculated) override {
    packet.WriteInteger("x", FExtra);
    if (FInner) packet.WriteObject("in", *FInner, withCalculated);
    if (FFailSave) throw OXNException("probe failed");
  }
  // Reads into FInner only when it is already set: ReadObject fills an object that exists and
  // creates none.
  void LoadExtraData(TDataPacket& packet) override {
    bool found;
    FExtra = packet.ReadInteger("x", found);
    if (FInner) packet.ReadObject("in", *FInner, found);
  }
  static void DeclareProperties(OXNProperties<TPacketProbe>& p) {
    p.Member("Liczba", &TPacketProbe::FLiczba).Alias("L");
    p.Member("Nazwa", &TPacketProbe::FNazwa).Alias("N");
  }
};

class DataPacketObjects : public test::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // Registers the probe class under 5101 in the registry the fixture sets up, before any test
    // writes or reads it.
    FClasses->Add(TPacketProbe::StaticClass(), 5101);
  }
};

TEST_F(DataPacketObjects, WriteObjectAndReadObjectRoundTripNestedObjects) {
  TPacketProbe inner, outer;
  inner.FLiczba = 3;
  inner.FNazwa = "wewnętrzny";
  inner.FExtra = 30;
  outer.FLiczba = 1;
  outer.FNazwa = "zewnętrzny";
  outer.FExtra = 10;
  outer.FInner = &inner;
  TDataPacket packet;
  packet.BeginNode(Guid(1), "k");
  // withCalculated true is handed on to the inner object through SaveExtraData.
  packet.WriteObject("ob", outer, true);
  packet.EndNode();

  TPacketProbe inner2, outer2;
  // outer2 needs its inner object set beforehand, since LoadExtraData fills only an existing one.
  outer2.FInner = &inner2;
  TDataPacket loaded;
  Reload(packet, loaded);
  loaded.OpenFirstNode();
  // Everything, the inner object included, lives in the one field "ob".
  EXPECT_EQ(+loaded.OpenedNode()->FieldsCount, 1u);
  bool found;
  loaded.ReadObject("ob", outer2, found);
  EXPECT_TRUE(found);
  // ReadObject closes the object it opened, so the record scope is current again.
  EXPECT_EQ(loaded.ReadEmbeddedObjectDescr(), nullptr);  // closed again
  EXPECT_EQ(outer2.FLiczba, 1);
  EXPECT_EQ(outer2.FNazwa, "zewnętrzny");
  EXPECT_EQ(outer2.FExtra, 10);
  EXPECT_EQ(inner2.FLiczba, 3);
  EXPECT_EQ(inner2.FNazwa, "wewnętrzny");
  EXPECT_EQ(inner2.FExtra, 30);
  TPacketProbe absent;
  loaded.ReadObject("zz", absent, found);
  EXPECT_FALSE(found);
}

TEST_F(DataPacketObjects, AFailedWriteObjectLeavesNothingBehind) {
  TPacketProbe inner, outer;
  outer.FInner = &inner;
  // The inner object fails two levels deep, after its own "x" was written; the length check below
  // expects both levels rolled back.
  inner.FFailSave = true;
  TDataPacket packet;
  packet.BeginNode(Guid(1), "k");
  packet.WriteInteger("a", 1);
  const size_t before = packet.BufferLen();
  EXPECT_EQ(ErrorOf([&] { packet.WriteObject("ob", outer, true); }), "probe failed");
  EXPECT_EQ(packet.BufferLen(), before);
  packet.WriteInteger("b", 2);
  packet.EndNode();
  TDataPacket loaded;
  Reload(packet, loaded);
  loaded.OpenFirstNode();
  // 2 is "a" and "b": the failed "ob" left no field behind.
  EXPECT_EQ(+loaded.OpenedNode()->FieldsCount, 2u);
  bool f;
  EXPECT_EQ(loaded.ReadInteger("b", f), 2);
}

// ---- BLOBs

TEST(DataPacket, BlobCompressionThresholds) {
  // A fixed seed gives the same noise on every run; random bytes do not compress, which case "e"
  // relies on.
  std::mt19937 random(7);
  std::vector<uint8_t> noise(1000);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  const std::vector<uint8_t> zeros100(100, 0), zeros1000(1000, 0);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* data;
    bool useCompression, doNotCompress, expectImage;
  } cases[] = {
      {"a", &zeros100, true, false, false},    // 100 bytes stay raw
      {"b", &zeros1000, true, false, true},    // compressible: an LZMA image
      {"c", &zeros1000, false, false, false},  // compression off
      {"d", &zeros1000, true, true, false},    // DoNotCompress
      {"e", &noise, true, false, false},       // the image would not be shorter
  };
  TDataPacket packet;
  packet.BeginNode(Guid(1), "k");
  for (const Case& c : cases) {
    // The compression switch is set before each BLOB, so each case is written under its own
    // setting.
    packet.SetUseBLOBCompression(c.useCompression);
    if (c.doNotCompress) {
      TMemBuffer buffer;
      buffer.Write(c.data->data(), c.data->size());
      buffer.SetDoNotCompress(true);
      packet.WriteBLOB(c.name, buffer);
    } else {
      packet.WriteBLOB(c.name, c.data->data(), false, c.data->size());
    }
  }
  packet.EndNode();
  TDataPacket loaded;
  Reload(packet, loaded);
  loaded.OpenFirstNode();
  for (const Case& c : cases) {
    size_t size;
    bool f;
    const char* stored = loaded.ReadPAnsiChar(c.name, size, f);
    if (c.expectImage) {
      // A compressed image only has to be shorter than the source; every other case is stored byte
      // for byte.
      EXPECT_LT(size, c.data->size()) << c.name;
    } else {
      ASSERT_EQ(size, c.data->size()) << c.name;
      EXPECT_EQ(std::memcmp(stored, c.data->data(), size), 0) << c.name;
    }
    TMemBuffer back;
    loaded.ReadBLOB(c.name, back, f);
    EXPECT_EQ(back.GetBytes(), *c.data) << c.name;
    // Every case, compressed or raw, reads back to the source bytes.
    EXPECT_TRUE(back.FieldLoaded());
  }
}

// ---- Body compression

TEST(DataPacket, CompressedBodyLoadsBackToTheSameRecords) {
  TDataPacket packet;
  // Twenty records repeating the same key and text, so that every level is expected to make the
  // body shorter.
  for (uint8_t i = 1; i <= 20; ++i) {
    packet.BeginNode(Guid(i), "węzeł");
    packet.WriteInteger("n", i);
    packet.WriteAnsiString("t", "tekst powtarzany tekst powtarzany");
    packet.EndNode();
  }
  const std::vector<uint8_t> plain = Bytes(packet);
  // The test expects crlNone too to set byte 12 and shrink the wire, like the other three levels.
  for (OXNCompressionLevel level : {crlNone, crlFast, crlNormal, crlMax}) {
    const uint8_t* header;
    std::span<const uint8_t> body;
    OXN::CompressDataPacket(packet, header, body, level);
    std::vector<uint8_t> wire(header, header + 14);
    wire.insert(wire.end(), body.begin(), body.end());
    // Offset 4 holds the wire length (header and body), offset 8 the plain length the body
    // decompresses to.
    EXPECT_EQ(At32(wire, 4), wire.size());
    EXPECT_EQ(At32(wire, 8), plain.size());
    EXPECT_EQ(wire[12], 1);
    EXPECT_LT(wire.size(), plain.size());
    TDataPacket loaded;
    loaded.SetData(wire.data(), wire.size());
    EXPECT_EQ(Bytes(loaded), plain);
    EXPECT_EQ(loaded.NodesCount(), 20);
    // Reading Data makes the packet's own header plain again.
    EXPECT_EQ(Bytes(packet), plain);
  }
}

TEST(DataPacket, PacketsTravelAsParameters) {
  TDataPacket packet;
  packet.BeginNode(Guid(1), "k");
  packet.WriteAnsiString("t", "wartość");
  packet.EndNode();
  const std::vector<uint8_t> plain = Bytes(packet);
  OXNParams params;
  // The same packet goes in plain as "P" and compressed at crlMax as "C".
  OXN::AddDataPacket(params, "P", packet);
  OXN::AddCompressedDataPacket(params, "C", packet, crlMax);
  OXNParams wire;
  TMemBuffer image;
  // Saving the parameters and loading them into another set gives what a receiver sees.
  params.AppendParamsData(image);
  wire.Load(image.Data(), image.DataLen());
  for (const char* name : {"P", "C"}) {
    TDataPacket loaded;
    OXN::GetDataPacket(wire, name, loaded);
    EXPECT_EQ(Bytes(loaded), plain) << name;
  }
  // A damaged packet parameter leaves the target cleared.
  OXNParams bad;
  // Version 2 at offset 0 with all else zero: refused with the version text, and the target, which
  // held a record, is left empty.
  const uint8_t junk[14] = {2};
  bad.AddDataPacketImage("P", junk, sizeof junk);
  TDataPacket target;
  target.BeginNode(Guid(1), "k");
  target.EndNode();
  EXPECT_EQ(ErrorOf([&] { OXN::GetDataPacket(bad, "P", target); }), "TDataPacket.SetData: wrong data packet version.");
  EXPECT_TRUE(target.Empty());
}

// ---- Damaged packets

// A small packet of three records with fields of each form: fixed, text, sized, item form, embedded; the
// second ends in a long-named Integer without zero bytes, the third in a text.
std::vector<uint8_t> SmallPacket() {
  // The record offsets and lengths that DamagedLengthsAreRefusedWithWhereTheyWere computes depend
  // on this exact sequence of fields.
  TGUIDCollection ids;
  ids.Add(Guid(5));
  TDataPacket packet;
  packet.BeginNode(Guid(1), "ab");
  packet.WriteInteger("a", 1);
  packet.WriteAnsiString("txt", "tekst");
  packet.WriteMemBuffer("m", "xyz", 3);
  packet.WriteGUIDCollection("g", ids);
  packet.BeginEmbeddedObject("o");
  packet.WriteWord("w", 2);
  packet.EndEmbeddedObject();
  packet.EndNode();
  packet.BeginNode(Guid(2), "c");
  packet.WriteBoolean("b", true);
  packet.WriteInteger("nn", 0x01020304);
  packet.EndNode();
  packet.BeginNode(Guid(3), "d");
  packet.WriteAnsiString("t", "zz");
  packet.EndNode();
  return Bytes(packet);
}

// Where each record starts.
std::vector<size_t> RecordStarts(const std::vector<uint8_t>& b) {
  std::vector<size_t> starts;
  // Hops from record to record by the DataLen at pos + 2, starting behind the 14 header bytes; it
  // trusts the lengths, so it is only used on undamaged bytes.
  for (size_t pos = 14; pos < b.size(); pos += At32(b, pos + 2)) starts.push_back(pos);
  return starts;
}

// Opens every record, reads every field by index and opens every embedded object; returns the error.
std::string OpenEverything(TDataPacket& packet) {
  // Returns ErrorOf's text, which the tests compare with "no error" when nothing was thrown.
  return ErrorOf([&] {
    std::function<void()> walk = [&] {
      std::string name;
      uint16_t c, s;
      uint32_t size;
      for (int i = 0; i < packet.ScopeFieldCount(); ++i) {
        // Only fields that are objects and actually open are walked into, and each one is closed
        // again so the next index is read in its parent's scope.
        if (packet.GetFieldDescription(i, name, c, s, size) == ftEmbeddedObject && packet.OpenEmbeddedObject(name) >= 0) {
          walk();
          packet.CloseEmbeddedObject();
        }
      }
    };
    for (const TGUID* id = packet.OpenFirstNode(); id; id = packet.OpenNextNode()) walk();
  });
}

TEST(DataPacket, EveryCutOfASmallPacketIsRefused) {
  const std::vector<uint8_t> whole = SmallPacket();
  const std::vector<size_t> starts = RecordStarts(whole);
  ASSERT_EQ(starts.size(), 3u);
  // Every prefix, from 0 bytes up to one byte short of the whole.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
    TDataPacket packet;
    // As it is, the stored length promises more than there is.
    EXPECT_NE(ErrorOf([&] { packet.SetData(part.data(), part.size()); }), "no error") << cut;
    EXPECT_TRUE(packet.Empty());
    // Below 14 bytes there is no complete header whose length could be patched.
    if (cut < 14) continue;
    // With the header made to agree, the record chain no longer fits, except at a record boundary.
    Put32(part, 4, static_cast<uint32_t>(cut));
    const std::string error = ErrorOf([&] { packet.SetData(part.data(), part.size()); });
    if (std::find(starts.begin(), starts.end(), cut) != starts.end()) {
      EXPECT_EQ(error, "no error") << cut;
      EXPECT_EQ(OpenEverything(packet), "no error") << cut;
    } else {
      EXPECT_EQ(error.rfind("TDataPacket.SetData: node record at offset", 0), 0u) << cut << ": " << error;
    }
  }
  // Compressed, every cut fails in the inflate or the length check.
  TDataPacket source;
  source.SetData(whole.data(), whole.size());
  const uint8_t* header;
  std::span<const uint8_t> body;
  OXN::CompressDataPacket(source, header, body, crlFast);
  std::vector<uint8_t> wire(header, header + 14);
  wire.insert(wire.end(), body.begin(), body.end());
  // Each shortened compressed wire, with its stored length made to agree, must still be refused.
  for (size_t cut = 15; cut < wire.size(); ++cut) {
    std::vector<uint8_t> part(wire.begin(), wire.begin() + cut);
    Put32(part, 4, static_cast<uint32_t>(cut));
    TDataPacket packet;
    EXPECT_NE(ErrorOf([&] { packet.SetData(part.data(), part.size()); }), "no error") << cut;
  }
}

// A record's references read in place give what opening the record in a packet gives: the same IDs, or the
// same error, for the record as written, for every cut of it and for every byte of it changed.
TEST(DataPacket, RecordReferencesReadInPlaceAgreeWithTheOpenedRecord) {
  TGUIDCollection refs;
  refs.Add(Guid(3));
  refs.Add(Guid(4));
  TDataPacket written;
  written.BeginNode(Guid(1), "klucz");
  written.WriteNodeRef("a", Guid(2));
  written.WriteAnsiString("txt", "tekst");
  written.WriteNodeRefCollection("rc", refs);
  written.BeginEmbeddedObject("o");
  written.WriteNodeRef("e", Guid(7));  // inside an object: not a reference of the record
  written.EndEmbeddedObject();
  written.WriteGUID("g", Guid(9));
  written.WriteNodeRef("bb", Guid(5));
  written.EndNode();
  const std::vector<uint8_t> packetBytes = Bytes(written);
  // The record alone, without the 14 packet header bytes.
  const std::vector<uint8_t> record(packetBytes.begin() + 14, packetBytes.end());

  struct TOutcome {
    std::vector<TGUID> Refs;
    std::string Error;
  };
  // Both paths start from Guid(99) so that whether they keep it can be compared too.
  auto throughPacket = [](const std::vector<uint8_t>& r) {
    TOutcome out;
    out.Refs = {Guid(99)};
    out.Error = ErrorOf([&] {
      TDataPacket packet;
      packet.BeginNode(r, false, false);
      packet.EndNode();
      packet.OpenFirstNode();
      packet.OpenedNodeRefs(out.Refs);
    });
    return out;
  };
  auto inPlace = [](const std::vector<uint8_t>& r) {
    TOutcome out;
    out.Refs = {Guid(99)};
    out.Error = ErrorOf([&] { TDataPacket::RecordNodeRefs(r, out.Refs); });
    return out;
  };
  const TOutcome whole = inPlace(record);
  EXPECT_EQ(whole.Error, "no error");
  // The in-place reader appends, keeping Guid(99) first; "e" inside the object and the plain GUID
  // "g" are not references of the record.
  EXPECT_EQ(whole.Refs, (std::vector<TGUID>{Guid(99), Guid(2), Guid(3), Guid(4), Guid(5)}));

  auto agree = [&](const std::vector<uint8_t>& r, const std::string& what) {
    const TOutcome a = throughPacket(r), b = inPlace(r);
    EXPECT_EQ(b.Error, a.Error) << what;
    EXPECT_EQ(b.Refs, a.Refs) << what;
  };
  // Every prefix of the record must give the same result through both paths.
  for (size_t cut = 0; cut < record.size(); ++cut)
    agree(std::vector<uint8_t>(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut)), "cut " + std::to_string(cut));
  for (size_t at = 0; at < record.size(); ++at) {
    // Each byte of the record set to each of six values, 6 × record.size() variants, and both
    // paths must agree on every one.
    for (const uint8_t value : {0x00, 0x01, 0x10, 0x7F, 0x80, 0xFF}) {
      std::vector<uint8_t> changed = record;
      changed[at] = value;
      agree(changed, "byte " + std::to_string(at) + " = " + std::to_string(value));
    }
  }
}

TEST(DataPacket, DamagedLengthsAreRefusedWithWhereTheyWere) {
  const std::vector<uint8_t> whole = SmallPacket();
  const std::vector<size_t> starts = RecordStarts(whole);
  const size_t rec = starts[0], rec2 = starts[1], rec3 = starts[2];
  // Field offsets inside the first record, as written (key "ab").
  const size_t fa = rec + 81, ftxt = fa + 6, fm = ftxt + 1 + 4 + 6, fg = fm + 5 + 1 + 3, fo = fg + 9 + 1 + 16;
  // The second record's "nn" (behind key "c" and the Boolean "b"), the third record's text (behind key "d").
  const size_t fnn = rec2 + 80 + 3, ft = rec3 + 80;
  struct Case {
    const char* what;
    size_t at;
    int width;  // 1, 2 or 4 bytes
    uint32_t value;
    bool onLoad;  // refused by SetData; otherwise when the record (or its object) is opened
    const char* error;
  } cases[] = {
      {"version", 0, 4, 2, true, "TDataPacket.SetData: wrong data packet version."},
      {"stored length short", 4, 4, 13, true, "TDataPacket.SetData: stored length 13 does not fit"},
      {"stored length long", 4, 4, 0xFFFFFFFF, true, "TDataPacket.SetData: stored length 4294967295 does not fit"},
      {"DataLen past the end", rec + 2, 4, 0x7FFFFFFF, true, "TDataPacket.SetData: node record at offset 14 has bad lengths"},
      {"DataLen below the key", rec + 2, 4, 50, true, "TDataPacket.SetData: node record at offset 14 has bad lengths"},
      {"DataLen zero", rec + 2, 4, 0, true, "TDataPacket.SetData: node record at offset 14 has bad lengths"},
      {"FieldsOffset zero", rec + 38, 2, 0, true, "TDataPacket.SetData: node record at offset 14 has bad lengths"},
      {"FieldsOffset huge", rec + 38, 2, 0xFFFF, true, "TDataPacket.SetData: node record at offset 14 has bad lengths"},
      {"key terminator", rec + 80, 1, 'x', true, "TDataPacket.SetData: the key of the node record at offset 14 has no terminator."},
      {"FieldsCount huge", rec + 40, 4, 0xFFFFFFFF, false, "TDataPacket.OpenNode: FieldsCount 4294967295 does not fit"},
      {"FieldsCount one more", rec + 40, 4, 6, false, "TDataPacket.OpenNode: field at offset"},
      {"type 16", fa, 1, 16, false, "Nieprawidłowy typ pola."},
      {"type 0", fa, 1, 0, false, "Nieprawidłowy typ pola."},
      {"type 39", fa, 1, 39, false, "Nieprawidłowy typ pola."},
      {"size huge", fm + 1, 4, 0x7FFFFFFF, false, "TDataPacket.OpenNode: field at offset"},
      {"item form size huge", fg + 1, 4, 0xFFFFFFFF, false, "TDataPacket.OpenNode: field at offset"},
      {"object size huge", fo + 1, 4, 0x7FFFFFF0, false, "TDataPacket.OpenNode: field at offset"},
      {"text terminator", ft + 4, 1, 'x', false, "TDataPacket.OpenNode: field at offset 328 has a text without"},
      {"name terminator", fnn + 3, 1, 'x', false, "TDataPacket.OpenNode: field at offset 240 has a name without"},
      {"object's field type", fo + 2 + 4, 1, 17, false, "Nieprawidłowy typ pola."},
      {"object's field size", fo + 2 + 4, 1, ftMemBuffer, false, "TDataPacket.OpenEmbeddedObject: field at offset"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = whole;
    // On a little-endian host the first width bytes of value are its low bytes, so 1, 2 and 4 byte
    // fields take the intended number.
    std::memcpy(b.data() + c.at, &c.value, c.width);
    TDataPacket packet;
    const std::string loadError = ErrorOf([&] { packet.SetData(b.data(), b.size()); });
    // Cases refused when loaded compare SetData's error; the others must load cleanly and fail
    // only when the damaged record or object is opened.
    const std::string error = c.onLoad ? loadError : OpenEverything(packet);
    if (!c.onLoad) {
      EXPECT_EQ(loadError, "no error") << c.what;
    }
    // rfind with position 0 tests for a prefix, so the texts may carry more detail behind what a
    // case gives.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
  }

  // A deflated body must come out at exactly the plain length its header gives.
  TDataPacket source;
  source.SetData(whole.data(), whole.size());
  const uint8_t* header;
  std::span<const uint8_t> body;
  OXN::CompressDataPacket(source, header, body, crlFast);
  std::vector<uint8_t> wire(header, header + 14);
  wire.insert(wire.end(), body.begin(), body.end());
  // A plain length one byte short or one byte long must both be refused.
  for (int delta : {-1, 1}) {
    std::vector<uint8_t> b = wire;
    Put32(b, 8, static_cast<uint32_t>(whole.size() + delta));
    TDataPacket packet;
    EXPECT_NE(ErrorOf([&] { packet.SetData(b.data(), b.size()); }), "no error") << delta;
  }
}

// ---- The pool

TEST(DataPacketPool, ReleaseSwitchesBlobCompressionOffAndClears) {
  TEngineScope engine;
  TDataPacketPool& pool = DataPacketPool();
  // The engine scope provides a pool of four packets.
  EXPECT_EQ(pool.Count(), 4);
  TDataPacket* packet = pool.Get("test");
  packet->SetUseBLOBCompression(true);
  packet->BeginNode(Guid(1), "k");
  packet->EndNode();
  const uint8_t* header;
  std::span<const uint8_t> body;
  OXN::CompressDataPacket(*packet, header, body, crlFast);
  pool.Release(packet);
  TDataPacket* again = pool.Get("test");
  // Getting after a release returns the same packet, with BLOB compression switched off and no
  // record left.
  EXPECT_EQ(again, packet);
  EXPECT_FALSE(again->UseBLOBCompression());
  EXPECT_TRUE(again->Empty());
  EXPECT_EQ(again->NodesCount(), 0);
  pool.Release(again);
}

}  // namespace
}  // namespace kv
