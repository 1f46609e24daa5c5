// Parameter blocks: the exact binary form, every value type through write and load, the error texts,
// damaged input, the owner's edit bracket, large collections and the pool.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/Text.h"
#include "engine/Engine.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "engine/ObjectPool.h"
#include "engine/tests/RegistryFixture.h"
#include "vx/VXAnsiStrings.h"

namespace kv {
namespace {

// Writes the block's whole binary form into a fresh buffer and returns those bytes, so a test can
// compare forms byte for byte.
std::vector<uint8_t> Image(const OXNParams& params) {
  TMemBuffer buffer;
  params.AppendParamsData(buffer);
  return buffer.GetBytes();
}

// Reads two hex digits at a time and skips single spaces, so adjoining string literals may run
// pairs together; because the loop needs i + 1 < size, a lone last digit is dropped.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Passes only when f raises an OXNException whose text equals text exactly; returning normally
// records a failure.
void ExpectOXN(const std::function<void()>& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const OXNException& e) {
    EXPECT_EQ(e.Message(), text);
  }
}

// Raises OXNException whose text starts with Prefix.
void ExpectOXNPrefix(const std::function<void()>& f, const std::string& prefix) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << prefix;
  } catch (const OXNException& e) {
    EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix) << e.Message();
  }
}

// Derives every field from n, so distinct small n give distinct GUIDs; D2 keeps only the low 16
// bits of n * 7.
TGUID Guid(uint32_t n) {
  TGUID g;
  g.D1 = n;
  g.D2 = static_cast<uint16_t>(n * 7);
  g.D3 = 0xBEEF;
  for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(n + i);
  return g;
}

// The form is a 20-byte header: the signature 00 FF 00 FF, then four 32-bit fields (total length,
// table length, data length, count). With no parameters the length is 0x14 = 20 and the rest is
// zero. A new block starts with a 4096-byte data area.
TEST(OXNParamsFormat, EmptyBlockIsTwentyBytes) {
  OXNParams params;
  EXPECT_EQ(Image(params), Hex("00 FF 00 FF 14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(params.ParamsBufLen(), 4096u);
}

// Each table entry is the name, a zero byte, a 32-bit data offset, a 32-bit length and one type
// byte. For "Major" that is 5 + 1 + 4 + 4 + 1 = 15, and the total is 20 + 15 + 4 = 39 = 0x27.
TEST(OXNParamsFormat, OneIntegerNamedMajor) {
  OXNParams params;
  params.AddInteger("Major", 0x01020304);
  TMemBuffer buffer;
  buffer.Append("xyz", 3);  // the form is appended behind what the buffer holds
  EXPECT_EQ(params.AppendParamsData(buffer), 39);
  const std::vector<uint8_t> expected = Hex(
      "78 79 7A"
      "00 FF 00 FF 27 00 00 00 0F 00 00 00 04 00 00 00 01 00 00 00"  // header: Len 39, table 15, data 4, 1 entry
      "4D 61 6A 6F 72 00 00 00 00 00 04 00 00 00 01"                  // "Major", 0, Offset 0, Len 4, type 1
      "04 03 02 01");
  EXPECT_EQ(buffer.GetBytes(), expected);

  OXNParams back;
  // Load reads from byte 3 of the buffer, skipping "xyz". It returns the length in the header
  // (39), which is not the buffer size (42).
  EXPECT_EQ(back.Load(buffer, 3), 39);
  EXPECT_EQ(back.GetInteger("Major"), 0x01020304);
  const OXNParamsHeader h = back.ParamsHeader();
  EXPECT_EQ(h.Signature, kOXNParamsSignature);
  EXPECT_EQ(h.Len, 39);
  EXPECT_EQ(h.ParamsTableLen, 15);
  EXPECT_EQ(h.ParamsDataLen, 4);
  EXPECT_EQ(h.Count, 1);
}

// Three entries of 11 bytes make a table of 0x21 = 33 bytes. The data follows in add order: the
// Word CD AB at offset 0, "ab" with its zero at offset 2, and the Boolean at offset 5. That gives
// 6 data bytes and 20 + 33 + 6 = 59 = 0x3B in all.
TEST(OXNParamsFormat, ValuesLieBackToBackInAddOrder) {
  OXNParams params;
  params.AddWord("W", 0xABCD);
  params.AddAnsiString("S", "ab");
  params.AddBoolean("B", true);
  EXPECT_EQ(Image(params), Hex("00 FF 00 FF 3B 00 00 00 21 00 00 00 06 00 00 00 03 00 00 00"
                               "57 00 00 00 00 00 02 00 00 00 0D"
                               "53 00 02 00 00 00 03 00 00 00 14"
                               "42 00 05 00 00 00 01 00 00 00 04"
                               "CD AB 61 62 00 01"));
}

// Names and texts are code page 1250 in the form and UTF-8 in memory.
TEST(OXNParamsFormat, PolishNamesAndTextsAreCodePage1250) {
  OXNParams params;
  params.AddAnsiString("Zażółć", "gęślą jaźń");
  const std::vector<uint8_t> image = Image(params);
  // In code page 1250 the name is 6 bytes, one per letter, though its UTF-8 form is longer. It
  // sits right after the header, at bytes 20 to 25.
  const std::string ansiName = Utf8ToAnsi("Zażółć");
  ASSERT_EQ(ansiName.size(), 6u);
  EXPECT_EQ(std::string(image.begin() + 20, image.begin() + 26), ansiName);
  // The table entry is 6 + 1 + 4 + 4 + 1 = 16 bytes (written as 6 + 10), and the text takes its 10
  // code page bytes plus a closing zero, 11 in all.
  EXPECT_EQ(image.size(), 20u + 6 + 10 + 11);

  OXNParams back;
  back.Load(image.data(), image.size());
  EXPECT_EQ(back.Params()[0].Name, "Zażółć");
  EXPECT_EQ(back.GetAnsiString("Zażółć"), "gęślą jaźń");
  size_t size = 0;
  // GetPAnsiChar returns the stored code page bytes, not UTF-8. Its size counts the closing zero,
  // here 11.
  const char* raw = back.GetPAnsiChar("Zażółć", size);
  EXPECT_EQ(std::string(raw, size), Utf8ToAnsi("gęślą jaźń") + std::string(1, '\0'));
}

// A zero byte inside a text is part of it, read back whole, never a cut: what a peer sends is what the
// reader sees, so a check of the text sees it too.
TEST(OXNParamsFormat, AZeroByteInsideATextIsKept) {
  // The cases put a zero in the middle, a lone zero, and a zero at the end. The reader must use
  // the stored length, not the first zero, to find where each text ends.
  for (const std::string& text : {std::string("jan\0evil", 8), std::string("a\0/../x", 7), std::string("\0", 1),
                                  std::string("koniec\0", 7), std::string("zwykły")}) {
    OXNParams params;
    params.AddAnsiString("S", text);
    const std::vector<uint8_t> image = Image(params);
    OXNParams back;
    back.Load(image.data(), image.size());
    EXPECT_EQ(back.GetAnsiString("S"), text);
  }
}

TEST(OXNParamsFormat, EmptyStringIsOneZeroByte) {
  OXNParams params;
  params.AddAnsiString("E", "");
  TFieldType type = 0;
  int32_t len = -1;
  // FindParamData reports the type and stored length through its out arguments. An empty text is
  // stored as its closing zero alone, so len is 1.
  const uint8_t* data = params.FindParamData("E", type, len);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(type, ftAnsiString);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(params.GetAnsiString("E"), "");
}

// ---- every value type through the binary form --------------------------------------------------------

class OXNParamsRoundTrip : public ::testing::Test {
 protected:
  // Writes the block and loads it into a fresh one.
  static void Reload(const OXNParams& from, OXNParams& to) {
    // The load must use up exactly the bytes that were written, so its return value must equal the
    // image size.
    const std::vector<uint8_t> image = Image(from);
    EXPECT_EQ(to.Load(image.data(), image.size()), static_cast<int32_t>(image.size()));
  }
};

TEST_F(OXNParamsRoundTrip, ScalarsAndTexts) {
  OXNParams params;
  // A VID pairs a GUID with a number; its table entry is 20 bytes long, against 16 for a bare
  // GUID.
  const TVID vid{Guid(9), 77};
  params.AddInteger("Integer", -123456);
  params.AddCardinal("Cardinal", 0xFFFFFFF0u);
  params.AddDouble("Double", 3.25);
  params.AddBoolean("Boolean", true);
  params.AddBoolean("False", false);
  params.AddCurrency("Currency", Currency::FromScaled(-12345678901234));
  params.AddNodeRef("NodeRef", Guid(1));
  params.AddDateTime("DateTime", 45000.75);
  params.AddVID("VID", vid);
  params.AddGUID("GUID", Guid(2));
  params.AddInt64("Int64", -9000000000000000000LL);
  params.AddDate("Date", 45001.0);
  params.AddTime("Time", 0.5);
  params.AddWord("Word", 65535);
  params.AddSmallInt("SmallInt", -32768);
  params.AddEnum("Enum", 4);
  params.AddAnsiString("AnsiString", "Zażółć gęślą jaźń");

  OXNParams back;
  Reload(params, back);
  EXPECT_EQ(back.Count(), 17);
  EXPECT_EQ(back.GetInteger("Integer"), -123456);
  EXPECT_EQ(back.GetCardinal("Cardinal"), 0xFFFFFFF0u);
  EXPECT_EQ(back.GetDouble("Double"), 3.25);
  EXPECT_TRUE(back.GetBoolean("Boolean"));
  EXPECT_FALSE(back.GetBoolean("False"));
  EXPECT_EQ(back.GetCurrency("Currency"), Currency::FromScaled(-12345678901234));
  EXPECT_EQ(back.GetNodeRef("NodeRef"), Guid(1));
  EXPECT_EQ(back.GetDateTime("DateTime"), 45000.75);
  EXPECT_EQ(back.GetVID("VID"), vid);
  EXPECT_EQ(back.GetGUID("GUID"), Guid(2));
  EXPECT_EQ(back.GetInt64("Int64"), -9000000000000000000LL);
  EXPECT_EQ(back.GetDate("Date"), 45001.0);
  EXPECT_EQ(back.GetTime("Time"), 0.5);
  EXPECT_EQ(back.GetWord("Word"), 65535);
  EXPECT_EQ(back.GetSmallInt("SmallInt"), -32768);
  EXPECT_EQ(back.GetEnum("Enum"), 4);
  EXPECT_EQ(back.GetAnsiString("AnsiString"), "Zażółć gęślą jaźń");

  // The codes and sizes of the table.
  const struct {
    const char* Name;
    TFieldType Type;
    int32_t Len;
  } kExpected[] = {{"Integer", 1, 4},  {"Cardinal", 2, 4}, {"Double", 3, 8},    {"Boolean", 4, 1},  {"Currency", 5, 8},
                   {"NodeRef", 6, 16}, {"DateTime", 7, 8}, {"VID", 8, 20},      {"GUID", 9, 16},    {"Int64", 10, 8},
                   {"Date", 11, 8},    {"Time", 12, 8},    {"Word", 13, 2},     {"SmallInt", 14, 2}, {"Enum", 36, 2}};
  for (const auto& e : kExpected) {
    int index = -1;
    int32_t len = 0;
    TFieldType type = 0;
    back.GetParamInfo(e.Name, index, len, type);
    EXPECT_EQ(type, e.Type) << e.Name;
    EXPECT_EQ(len, e.Len) << e.Name;
    EXPECT_EQ(back.ValueType(e.Name), e.Type) << e.Name;
  }
  // Stored order is add order.
  std::string name;
  int32_t len = 0;
  TFieldType type = 0;
  // Index 16 is the 17th and last parameter added, which shows that a loaded block keeps the add
  // order.
  back.GetParamInfo(16, name, len, type);
  EXPECT_EQ(name, "AnsiString");
  // Writing back the loaded block gives the same bytes as the block it came from.
  EXPECT_EQ(Image(back), Image(params));
}

TEST_F(OXNParamsRoundTrip, CollectionsListsBuffersAndOpaqueImages) {
  TGUIDCollection guids;
  for (uint32_t i = 0; i < 5; ++i) guids.Add(Guid(i));
  // A collection in bucket mode, with the constructor arguments as shown; the read-back check
  // needs its items in the same order as ToVector gives them.
  TGUIDCollection bucketed(true, false, 4, 3);
  for (uint32_t i = 0; i < 20; ++i) bucketed.Add(Guid(100 + i));
  TNodeRefCollection refs;
  refs.Add(Guid(7));
  // Both adds of Guid(7) survive the round trip, so a NodeRef collection keeps duplicates.
  refs.Add(Guid(7));  // duplicates are kept
  TVIDCollection vids;
  vids.Add(Guid(3), 1);
  vids.Add(Guid(4), 2);
  TVXAnsiStringList list;
  // The items include the list's delimiter '|' and quote character '~', a space and an empty item,
  // so the round trip shows each survives as a whole item.
  for (const char* item : {"zwykły", "z|kreską", "z~tyldą", "ze spacją", ""}) list.Add(item);
  TMemBuffer blob;
  const uint8_t bytes[] = {0, 1, 2, 0xFF, 0};
  blob.Append(bytes, sizeof bytes);
  const uint8_t packet[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const uint8_t pageSet[] = {0xAA, 0xBB};

  OXNParams params;
  params.AddGUIDCollection("GUIDs", guids);
  params.AddGUIDCollection("Buckets", bucketed);
  params.AddNodeRefCollection("Refs", refs);
  params.AddVIDCollection("VIDs", vids);
  params.AddStringList("List", list);
  params.AddMemBuffer("Blob", blob);
  params.AddDataPacketImage("Packet", packet, sizeof packet);
  params.AddPageSetImage("PageSet", pageSet, sizeof pageSet);
  EXPECT_EQ(list.Delimiter(), '|');
  EXPECT_EQ(list.QuoteChar(), '~');

  OXNParams back;
  Reload(params, back);
  TGUIDCollection guidsBack, bucketsBack, refsBack;
  back.GetGUIDCollection("GUIDs", guidsBack);
  EXPECT_EQ(guidsBack.ToVector(), guids.ToVector());
  back.GetGUIDCollection("Buckets", bucketsBack);  // bucket 0 first, each bucket in order
  EXPECT_EQ(bucketsBack.ToVector(), bucketed.ToVector());
  back.GetNodeRefCollection("Refs", refsBack);
  EXPECT_EQ(refsBack.ToVector(), refs.ToVector());
  TVIDCollection vidsBack;
  back.GetVIDCollection("VIDs", vidsBack);
  EXPECT_EQ(vidsBack.ToVector(), vids.ToVector());
  TVXAnsiStringList listBack;
  back.GetStringList("List", listBack);
  ASSERT_EQ(listBack.Count(), list.Count());
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(listBack[i], list[i]) << i;
  TMemBuffer blobBack;
  back.GetBuffer("Blob", blobBack);
  EXPECT_EQ(blobBack.GetBytes(), blob.GetBytes());
  // A data packet image is read back as a span over the stored bytes, not copied into a caller's
  // buffer.
  const std::span<const uint8_t> packetBack = back.GetDataPacketImage("Packet");
  EXPECT_EQ(std::vector<uint8_t>(packetBack.begin(), packetBack.end()), std::vector<uint8_t>(packet, packet + 15));
  EXPECT_EQ(back.GetPageSetImage("PageSet").size(), 2u);

  const struct {
    const char* Name;
    TFieldType Type;
  } kTypes[] = {{"GUIDs", 23}, {"Buckets", 23}, {"Refs", 22}, {"VIDs", 29}, {"List", 24},
                {"Blob", 31},  {"Packet", 33},  {"PageSet", 32}};
  for (const auto& t : kTypes) EXPECT_EQ(back.ValueType(t.Name), t.Type) << t.Name;
}

TEST_F(OXNParamsRoundTrip, NestedBlocksKeepNamesTypesValuesAndOrder) {
  OXNParams inner;
  inner.AddAnsiString("Nazwa", "wewnętrzny");
  inner.AddInteger("Numer", 5);
  OXNParams middle;
  middle.AddParams("Inner", inner);
  middle.AddBoolean("Flaga", true);
  OXNParams outer;
  outer.AddInteger("Przed", 1);
  outer.AddParams("Middle", middle);
  outer.AddParams("Empty", OXNParams());

  OXNParams back;
  Reload(outer, back);
  OXNParams middleBack, innerBack, emptyBack;
  back.GetParams("Middle", middleBack);
  middleBack.GetParams("Inner", innerBack);
  EXPECT_EQ(Image(innerBack), Image(inner));
  EXPECT_EQ(innerBack.Params()[0].Name, "Nazwa");
  EXPECT_EQ(innerBack.GetAnsiString("Nazwa"), "wewnętrzny");
  EXPECT_EQ(innerBack.GetInteger("Numer"), 5);
  EXPECT_TRUE(middleBack.GetBoolean("Flaga"));
  back.GetParams("Empty", emptyBack);
  EXPECT_EQ(emptyBack.Count(), 0);

  // A block opened into itself reads its own nested block.
  back.GetParams("Middle", back);
  EXPECT_EQ(Image(back), Image(middle));
}

TEST_F(OXNParamsRoundTrip, BlockAddedToItselfHoldsItsEarlierForm) {
  OXNParams params;
  params.AddInteger("A", 1);
  const std::vector<uint8_t> before = Image(params);
  // The stored value is the block's form from before the add. The integer A takes data bytes 0 to
  // 3, so the nested image starts at offset 4 and fills the rest of the data area.
  params.AddParams("Self", params);
  const std::span<const uint8_t> stored(params.ParamsData() + 4, static_cast<size_t>(params.ParamsDataLen() - 4));
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), before);
}

// The byte size decides, never a 16-bit count: 70,000 GUIDs come back whole.
TEST_F(OXNParamsRoundTrip, CollectionsOver65535Items) {
  // At 16 bytes each, 70,000 GUIDs make 1,120,000 bytes of value and 70,000 VIDs make 1,400,000.
  // The count read back comes from that size.
  constexpr uint32_t kItems = 70000;
  TGUIDCollection guids;
  TGUIDCollection bucketed(true, false, 16, 8);
  TVIDCollection vids;
  for (uint32_t i = 0; i < kItems; ++i) {
    guids.Add(Guid(i));
    bucketed.Add(Guid(i));
    vids.Add(Guid(i), i);
  }
  OXNParams params;
  params.AddGUIDCollection("G", guids);
  params.AddGUIDCollection("B", bucketed);
  params.AddVIDCollection("V", vids);
  OXNParams back;
  Reload(params, back);
  TGUIDCollection g, b;
  TVIDCollection v;
  back.GetGUIDCollection("G", g);
  back.GetGUIDCollection("B", b);
  back.GetVIDCollection("V", v);
  EXPECT_EQ(g.Count(), static_cast<int32_t>(kItems));
  EXPECT_EQ(g.ToVector(), guids.ToVector());
  EXPECT_EQ(b.ToVector(), bucketed.ToVector());
  EXPECT_EQ(v.Count(), static_cast<int32_t>(kItems));
  // The last VID carries version 69999, which checks that the numbers at the far end of a large
  // collection come back too.
  EXPECT_EQ(v.Get(kItems - 1)->Version, kItems - 1);
}

// ---- adding ---------------------------------------------------------------------------------------------

TEST(OXNParamsAdd, DuplicateNamesAreRefusedAndLeaveTheBlock) {
  OXNParams params;
  params.AddInteger("A", 1);
  const std::vector<uint8_t> before = Image(params);
  // Adding a name that is already there is refused with the same text whatever the value type, and
  // the form is left byte for byte as it was.
  ExpectOXN([&] { params.AddInteger("A", 2); }, "OXNParams.AddData: parametr istnieje.");
  ExpectOXN([&] { params.AddAnsiString("A", "x"); }, "OXNParams.AddData: parametr istnieje.");
  // AddData2 reports a duplicate with its own text, different from AddData's.
  ExpectOXN([&] { params.AddData2("A", ftDataPacket, 0, 0, nullptr, nullptr); },
            "OXNParams.AddData2: parametr już istnieje.");
  EXPECT_EQ(Image(params), before);
  // Name lookup is case sensitive, so "a" is a new parameter beside "A".
  params.AddInteger("a", 3);  // case counts
  EXPECT_EQ(params.Count(), 2);
}

TEST(OXNParamsAdd, AddData2IsHeadThenBody) {
  OXNParams params;
  const char head[] = "HEAD", body[] = "body";
  // The arguments are name, type, body length, head length, body, head. The stored value is the
  // head followed by the body.
  params.AddData2("P", ftDataPacket, 4, 4, body, head);
  // A body length of -1 stores the head alone.
  params.AddData2("NoBody", ftDataPacket, -1, 4, body, head);
  std::span<const uint8_t> p = params.GetDataPacketImage("P");
  EXPECT_EQ(std::string(p.begin(), p.end()), "HEADbody");
  p = params.GetDataPacketImage("NoBody");
  EXPECT_EQ(std::string(p.begin(), p.end()), "HEAD");
}

TEST(OXNParamsAdd, SkipIfEmptyAddsNothing) {
  OXNParams params;
  TGUIDCollection empty;
  // With the skip flag set, an empty collection adds no entry. Without it, an entry with no items
  // is added.
  params.AddGUIDCollection("G", empty, true);
  EXPECT_FALSE(params.Exists("G"));
  params.AddGUIDCollection("G", empty, false);
  EXPECT_TRUE(params.Exists("G"));
  TGUIDCollection out;
  out.Add(Guid(1));
  // Reading into a collection that already holds items leaves only what was stored, here nothing.
  params.GetGUIDCollection("G", out);
  EXPECT_EQ(out.Count(), 0);
}

TEST(OXNParamsAdd, TableOfABucketCollectionIsRefused) {
  OXNParams params;
  TGUIDCollection bucketed(true, false, 4, 2);
  // A NodeRef collection is stored from the collection's table, which a bucket-mode collection
  // refuses to give. The error comes from TGUIDCollection and no entry is added.
  ExpectOXN([&] { params.AddNodeRefCollection("R", bucketed); },
            "TGUIDCollection.GetTable: collection is in bucket mode.");
  EXPECT_EQ(params.Count(), 0);
}

// What the binary form cannot hold is refused, never written damaged.
TEST(OXNParamsAdd, UnwritableParametersAreRefused) {
  OXNParams params;
  // The table ends each name with a zero byte, so a name that holds one could not be read back and
  // is refused.
  ExpectOXN([&] { params.AddInteger(std::string_view("a\0b", 3), 1); },
            "OXNParams.AddData: nazwa parametru zawiera bajt zerowy.");
  ExpectOXN([&] { params.AddData2("Huge", ftDataPacket, int64_t{1} << 31, 0, nullptr, nullptr); },
            "OXNParams.AddData2: blok parametrów przekroczyłby 2 GB.");
  // The header is 20 bytes and the entry for "Edge" takes 4 + 1 + 4 + 4 + 1 = 14, so this body
  // length makes the total 0x7FFFFFFF + 1, one byte over the limit.
  ExpectOXN([&] { params.AddData2("Edge", ftDataPacket, 0x7FFFFFFF - 20 - 14 + 1, 0, nullptr, nullptr); },
            "OXNParams.AddData2: blok parametrów przekroczyłby 2 GB.");
  EXPECT_EQ(params.Count(), 0);
  // Both refusals come before the data area grows: it is still the starting 4096 bytes.
  EXPECT_EQ(params.ParamsBufLen(), 4096u);
}

TEST(OXNParamsAdd, DataAreaDoublesThenRoundsToFourKiB) {
  OXNParams params;
  std::vector<uint8_t> bytes(5000, 1);
  params.AddData("A", bytes.data(), 3000, ftMemBuffer);
  EXPECT_EQ(params.ParamsBufLen(), 4096u);
  // Growth rule: when the data no longer fits, the area doubles; if doubling is still too small,
  // it is rounded up to the next multiple of 4096.
  params.AddData("B", bytes.data(), 2000, ftMemBuffer);  // 5000 > 4096: doubled
  EXPECT_EQ(params.ParamsBufLen(), 8192u);
  bytes.resize(30000);
  // 8192 doubled is 16384, less than 35000, so the area becomes 9 * 4096 = 36864, the first
  // multiple of 4096 at or above 35000.
  params.AddData("C", bytes.data(), bytes.size(), ftMemBuffer);  // 35000 > 16384: next multiple of 4096
  EXPECT_EQ(params.ParamsBufLen(), 36864u);
  // A value copied from the block itself survives the move of the data area.
  TFieldType type;
  int32_t len;
  const uint8_t* a = params.FindParamData("A", type, len);
  // The source pointer a points into the block's own data area, which must grow from 36864 bytes
  // to hold 38000. The bytes have to be copied before that area moves.
  params.AddData("D", a, static_cast<size_t>(len), type);
  EXPECT_EQ(params.ParamsBufLen(), 73728u);
  EXPECT_EQ(std::memcmp(params.FindParamData("D", type, len), bytes.data(), 3000), 0);
  // Clear empties the table and data but keeps the area it has grown to, 73728 bytes here.
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
  EXPECT_EQ(params.ParamsDataLen(), 0);
  EXPECT_EQ(params.ParamsBufLen(), 73728u);
}

TEST(OXNParamsAdd, AppendCopiesEveryParameterInOrder) {
  OXNParams a, b;
  a.AddInteger("X", 1);
  b.AddAnsiString("Y", "y");
  b.AddWord("Z", 2);
  a.Append(b);
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a.Params()[1].Name, "Y");
  EXPECT_EQ(a.GetAnsiString("Y"), "y");
  EXPECT_EQ(a.GetWord("Z"), 2);
  // Appending the same block again meets the existing "Y" and raises AddData's duplicate text.
  ExpectOXN([&] { a.Append(b); }, "OXNParams.AddData: parametr istnieje.");
}

// ---- reading errors -------------------------------------------------------------------------------------

TEST(OXNParamsGet, AbsentAndWrongTypeTexts) {
  OXNParams params;
  params.AddCardinal("C", 1);
  params.AddInteger("I", 1);
  TGUIDCollection guids;
  TVIDCollection vids;
  OXNParams nested;
  TMemBuffer buffer;
  TVXAnsiStringList list;
  size_t size;
  const struct {
    const char* Getter;
    std::function<void(const char* name)> Call;
  } kGetters[] = {
      {"GetInteger", [&](const char* n) { params.GetInteger(n); }},
      {"GetCardinal", [&](const char* n) { params.GetCardinal(n); }},
      {"GetDouble", [&](const char* n) { params.GetDouble(n); }},
      {"GetBoolean", [&](const char* n) { params.GetBoolean(n); }},
      {"GetCurrency", [&](const char* n) { params.GetCurrency(n); }},
      {"GetDateTime", [&](const char* n) { params.GetDateTime(n); }},
      {"GetDate", [&](const char* n) { params.GetDate(n); }},
      {"GetTime", [&](const char* n) { params.GetTime(n); }},
      {"GetInt64", [&](const char* n) { params.GetInt64(n); }},
      {"GetWord", [&](const char* n) { params.GetWord(n); }},
      {"GetSmallInt", [&](const char* n) { params.GetSmallInt(n); }},
      {"GetEnum", [&](const char* n) { params.GetEnum(n); }},
      {"GetAnsiString", [&](const char* n) { params.GetAnsiString(n); }},
      {"GetGUID", [&](const char* n) { params.GetGUID(n); }},
      {"GetVID", [&](const char* n) { params.GetVID(n); }},
      {"GetNodeRef", [&](const char* n) { params.GetNodeRef(n); }},
      {"GetPAnsiChar", [&](const char* n) { params.GetPAnsiChar(n, size); }},
      {"GetGUIDCollection", [&](const char* n) { params.GetGUIDCollection(n, guids); }},
      {"GetNodeRefCollection", [&](const char* n) { params.GetNodeRefCollection(n, guids); }},
      {"GetVIDCollection", [&](const char* n) { params.GetVIDCollection(n, vids); }},
      {"GetParams", [&](const char* n) { params.GetParams(n, nested); }},
      {"GetBuffer", [&](const char* n) { params.GetBuffer(n, buffer); }},
      {"GetStringList", [&](const char* n) { params.GetStringList(n, list); }},
      {"GetDataPacket", [&](const char* n) { params.GetDataPacketImage(n); }},
      {"GetPageSet", [&](const char* n) { params.GetPageSetImage(n); }},
  };
  for (const auto& g : kGetters) {
    // Each getter's error text starts with "OXNParams." and its name as listed in the table. So
    // GetDataPacketImage reports itself as GetDataPacket and GetPageSetImage as GetPageSet.
    const std::string prefix = std::string("OXNParams.") + g.Getter + ": ";
    ExpectOXN([&] { g.Call("Brak"); }, prefix + "parametr nie istnieje.");
    const std::string wrongType = std::string(g.Getter) == "GetDate" ? "OXNParams.GetDate: wrong param type."
                                                                     : prefix + "błędny typ parametru.";
    // GetCardinal reads the Cardinal; every other getter meets the Cardinal as a wrong type.
    ExpectOXN([&] { g.Call(std::string(g.Getter) == "GetCardinal" ? "I" : "C"); }, wrongType);
  }
}

TEST(OXNParamsGet, ShortFixedValueIsRefused) {
  OXNParams params;
  const uint8_t one = 1;
  // AddData takes whatever length it is given. The check that an Integer is 4 bytes happens only
  // when the value is read, and this one is 1 byte.
  params.AddData("I", &one, 1, ftInteger);
  ExpectOXN([&] { params.GetInteger("I"); }, "OXNParams.GetInteger: błędna długość parametru.");
}

TEST(OXNParamsGet, ParamInfoTexts) {
  OXNParams params;
  params.AddInteger("A", 1);
  int index;
  int32_t len;
  TFieldType type;
  std::string name;
  // The lookup by name and the lookup by index each raise their own text. With one parameter,
  // index 1 and index -1 are both out of range.
  ExpectOXN([&] { params.GetParamInfo("B", index, len, type); }, "OXNParams.GetParamInfo: parametr nie istnieje.");
  ExpectOXN([&] { params.GetParamInfo(1, name, len, type); }, "OXNParams.GetParamInfo: indeks poza zakresem.");
  ExpectOXN([&] { params.GetParamInfo(-1, name, len, type); }, "OXNParams.GetParamInfo: indeks poza zakresem.");
  // These lookups do not raise for an absent name: they give -1, type 0 and a null pointer.
  EXPECT_EQ(params.IndexOfParam("B"), -1);
  EXPECT_EQ(params.ValueType("B"), 0);
  EXPECT_EQ(params.FindParamData("B", type, len), nullptr);
  // A's value sits at offset 0, so the pointer GetParam returns is the start of the data area.
  const uint8_t* data = params.GetParam(0, name, len, type);
  EXPECT_EQ(name, "A");
  EXPECT_EQ(data, params.ParamsData());
}

// ---- damaged input --------------------------------------------------------------------------------------

class OXNParamsLoad : public ::testing::Test {
 protected:
  // FImage is 56 bytes: the header, a table of 15 + 11 bytes (for "Major" and "S"), and 4 + 6 data
  // bytes. FTarget already holds "Stary", so every refused load can be checked against its earlier
  // form.
  void SetUp() override {
    OXNParams params;
    params.AddInteger("Major", 7);
    params.AddAnsiString("S", "tekst");
    FImage = Image(params);
    FTarget.AddWord("Stary", 1);
    FBefore = Image(FTarget);
  }
  // The load raises an OXNException starting with Prefix and leaves the target as it was.
  void ExpectRefused(const std::vector<uint8_t>& bytes, const std::string& prefix) {
    // A refused load must leave the target's form byte for byte as it was; a half-loaded block
    // would make this comparison fail.
    ExpectOXNPrefix([&] { FTarget.Load(bytes.data(), bytes.size()); }, prefix);
    EXPECT_EQ(Image(FTarget), FBefore);
  }
  // Overwrites the 4 bytes at the given position of the good image with the host's in-memory form
  // of value.
  std::vector<uint8_t> Patched(size_t at, int32_t value) const {
    std::vector<uint8_t> bytes = FImage;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  }

  std::vector<uint8_t> FImage;
  OXNParams FTarget;
  std::vector<uint8_t> FBefore;
};

TEST_F(OXNParamsLoad, WrongSignature) {
  ExpectRefused(Hex("00 00 00 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
                "TDPParams.Load: błędna sygnatura.");
  // An image whose signature field is overwritten with another 32-bit value is refused with the
  // same text as an all-zero header.
  ExpectRefused(Patched(0, 0x00FF00FF), "TDPParams.Load: błędna sygnatura.");
}

TEST_F(OXNParamsLoad, TruncatedAtEveryByte) {
  for (size_t n = 0; n < FImage.size(); ++n) {
    SCOPED_TRACE(n);
    // Every prefix shorter than the whole form, down to zero bytes, must be refused with some Load
    // text, never read past its end.
    ExpectRefused(std::vector<uint8_t>(FImage.begin(), FImage.begin() + static_cast<ptrdiff_t>(n)), "TDPParams.Load: ");
  }
  // The whole image, and the image with bytes behind it, load.
  std::vector<uint8_t> longer = FImage;
  longer.push_back(0xEE);
  // Bytes after the form are ignored; Load returns the form's own length, not the buffer size.
  EXPECT_EQ(FTarget.Load(longer.data(), longer.size()), static_cast<int32_t>(FImage.size()));
  EXPECT_EQ(FTarget.GetAnsiString("S"), "tekst");
}

TEST_F(OXNParamsLoad, DamagedLengthsCountsAndOffsets) {
  const std::string damaged = "TDPParams.Load: blok parametrów jest uszkodzony (";
  // Byte 26 is the Offset field of the first entry, after the 20-byte header, the 5 name bytes and
  // the zero. The Len field starts 4 bytes later.
  const size_t entry0 = 20 + 6;  // Offset of "Major" behind its name and zero
  const struct {
    const char* What;
    size_t At;
    int32_t Value;
  } kCases[] = {
      {"huge Len", 4, 0x7FFFFFFF},
      {"negative Len", 4, -1},
      {"Len below the header", 4, 19},
      {"huge table length", 8, 0x7FFFFFF0},
      {"negative table length", 8, -20},
      {"huge data length", 12, 0x7FFFFFF0},
      {"negative data length", 12, -1},
      {"huge count", 16, 0x7FFFFFFF},
      {"negative count", 16, -1},
      {"count beyond the table", 16, 3},
      {"count short of the table", 16, 1},
      {"offset past the data", entry0, 100},
      {"negative offset", entry0, -4},
      {"length past the data", entry0 + 4, 11},
      {"huge length", entry0 + 4, 0x7FFFFFFF},
      {"negative length", entry0 + 4, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    ExpectRefused(Patched(c.At, c.Value), damaged);
  }
  // A name that runs to the end of the table.
  std::vector<uint8_t> noZero = FImage;
  // Bytes 20 to 44 become 'x'. The table ends at byte 45, which holds S's type byte 0x14, so no
  // zero closes the first name.
  std::memset(noZero.data() + 20, 'x', 25);
  ExpectRefused(noZero, damaged);
}

// Every byte value but zero may stand in a name; a loaded block writes back the bytes it came from.
TEST_F(OXNParamsLoad, AnyNameBytesWriteBackUnchanged) {
  // The header gives Len 0x11D = 285, a table of 0x109 = 265 bytes, no data and one entry. 265 is
  // 255 name bytes, the zero, 4 + 4 length fields and the type byte.
  std::vector<uint8_t> image = Hex("00 FF 00 FF 1D 01 00 00 09 01 00 00 00 00 00 00 01 00 00 00");
  for (int b = 1; b < 256; ++b) image.push_back(static_cast<uint8_t>(b));
  // The closing zero, offset 0, length 0 and type 0x1F, the MemBuffer code.
  const std::vector<uint8_t> rest = Hex("00 00 00 00 00 00 00 00 00 1F");
  image.insert(image.end(), rest.begin(), rest.end());
  ASSERT_EQ(image.size(), 285u);
  EXPECT_EQ(FTarget.Load(image.data(), image.size()), 285);
  EXPECT_EQ(Image(FTarget), image);
  // The stored name must still find its own entry, whatever bytes it holds.
  EXPECT_TRUE(FTarget.Exists(FTarget.Params()[0].Name));
}

TEST_F(OXNParamsLoad, LoadAtAnOffsetPastTheBufferIsRefused) {
  TMemBuffer buffer;
  buffer.Append(FImage.data(), FImage.size());
  // A start offset past the buffer's end is refused with a Load text.
  ExpectOXNPrefix([&] { FTarget.Load(buffer, FImage.size() + 1); }, "TDPParams.Load: ");
  EXPECT_EQ(FTarget.Load(buffer, 0), static_cast<int32_t>(FImage.size()));
}

TEST_F(OXNParamsLoad, TwoBlocksBackToBack) {
  TMemBuffer buffer;
  OXNParams a, b;
  a.AddInteger("N", 1);
  b.AddInteger("N", 2);
  const int32_t lenA = a.AppendParamsData(buffer);
  b.AppendParamsData(buffer);
  OXNParams back;
  // Load's return value is the length of the first form, which is where the second form starts.
  EXPECT_EQ(back.Load(buffer, 0), lenA);
  EXPECT_EQ(back.GetInteger("N"), 1);
  back.Load(buffer, static_cast<size_t>(lenA));
  EXPECT_EQ(back.GetInteger("N"), 2);
}

// ---- the owner ------------------------------------------------------------------------------------------

class TParamsOwner : public OXNObject {
  OXN_CLASS(TParamsOwner, OXNObject)

 public:
  // The block is given its owner, and every change to it is reported to that owner.
  OXNParams FParametry{this};
  std::vector<std::string> Log;
  void BeginEdit(bool) override { Log.push_back("edit"); }
  void FieldChanged(const std::string& name) override { Log.push_back("changed " + name); }
  // Registers the block under the property name "Parametry", which is the name that FieldChanged
  // reports.
  static void DeclareProperties(OXNProperties<TParamsOwner>& p) { p.Member("Parametry", &TParamsOwner::FParametry); }
};

class OXNParamsOwner : public test::RegistryTest {};

TEST_F(OXNParamsOwner, ChangesAreBracketedLoadingIsNot) {
  TParamsOwner owner;
  owner.FParametry.AddInteger("A", 1);
  owner.FParametry.AddData2("B", ftDataPacket, 0, 1, nullptr, "x");
  // Each successful add opens an edit and then reports the change, so two adds give two pairs.
  EXPECT_EQ(owner.Log, (std::vector<std::string>{"edit", "changed Parametry", "edit", "changed Parametry"}));
  owner.Log.clear();
  EXPECT_THROW(owner.FParametry.AddInteger("A", 2), OXNException);
  EXPECT_TRUE(owner.Log.empty());  // refused before the edit opens
  owner.FParametry.Clear();
  EXPECT_EQ(owner.Log, (std::vector<std::string>{"edit", "changed Parametry"}));
  owner.Log.clear();
  OXNParams wire;
  wire.AddInteger("C", 3);
  const std::vector<uint8_t> image = Image(wire);
  // Loading replaces the contents without opening an edit or reporting a change.
  owner.FParametry.Load(image.data(), image.size());
  EXPECT_TRUE(owner.Log.empty());
  EXPECT_EQ(owner.FParametry.GetInteger("C"), 3);
  // Looking the block up by its property name gives the member itself, not a copy.
  EXPECT_EQ(&owner.GetParams("Parametry"), &owner.FParametry);
}

// ---- the pool -------------------------------------------------------------------------------------------

TEST(OXNParamsPool, GivesBackClearedBlocksWithTheirRoom) {
  // The pool is built with 4 blocks ready.
  TParamsPool pool(4);
  EXPECT_EQ(pool.Count(), 4);
  OXNParams* params = pool.Get("test");
  std::vector<uint8_t> bytes(10000);
  params->AddData("A", bytes.data(), bytes.size(), ftMemBuffer);
  pool.Release(params);
  // The block returned to the pool comes back from the next Get here, cleared but keeping its
  // room. 10000 bytes is more than 4096 doubled (8192), so the area was rounded up to 3 * 4096 =
  // 12288.
  OXNParams* again = pool.Get("test");
  EXPECT_EQ(again, params);
  EXPECT_EQ(again->Count(), 0);
  EXPECT_EQ(again->ParamsDataLen(), 0);
  EXPECT_EQ(again->ParamsBufLen(), 12288u);
  pool.Release(again);
}

TEST(OXNParamsPool, EngineMakesBothPools) {
  // The engine scope makes a pool of 4 parameter blocks and a pool of 8 memory buffers.
  TEngineScope engine;
  EXPECT_EQ(ParamsPool().Count(), 4);
  EXPECT_EQ(MemBuffersPool().Count(), 8);
  // Each borrow takes an item from its pool under the given label.
  TPoolBorrow params(ParamsPool(), "OXNParamsPool.Test");
  TPoolBorrow buffer(MemBuffersPool(), "OXNParamsPool.Test");
  params->AddInteger("A", 1);
  // One Integer gives 20 header bytes, a table entry of 1 + 1 + 4 + 4 + 1 = 11 bytes and 4 data
  // bytes: 35 in all.
  EXPECT_EQ(params->AppendParamsData(*buffer), 35);
}

}  // namespace
}  // namespace kv
