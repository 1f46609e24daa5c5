// Writes the seed inputs of the fuzz targets: fuzz_seeds <folder> makes <folder>/<target>/<seed> for each
// target that has no hand-made seeds (every target but script_fuzz and server_fuzz). Built with the
// targets (scripts/fuzz.sh); run by hand when a target's input format changes, its output committed as
// fuzz/corpus/. Each seed is a valid input of its kind, so that the fuzzer starts past the checks that
// refuse random bytes: packets with every field type, nested objects and BLOBs, parameter blocks with
// every value type, blocks, definitions, filled forms, filter texts and page-file patches.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/Currency.h"
#include "core/Streams.h"
#include "engine/DataPacket.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/OXNParams.h"
#include "engine/VXLZMA.h"
#include "fuzz/FuzzForms.h"
#include "fuzz/FuzzIDs.h"
#include "fuzz/FuzzSetUp.h"
#include "vx/VXAnsiStrings.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

// Root folder of the output; main sets it from its one argument before any seed is written, and
// Seed puts each target's folder under it.
fs::path gRoot;

// Creates the target's folder if needed and truncates any earlier file of the same name, so a
// rerun replaces the seeds. A failed write exits with status 1 directly, not through FuzzSetUp,
// while an exception from create_directories reaches main's FuzzSetUp and aborts.
void Seed(const std::string& target, const std::string& name, const TBytes& bytes) {
  const fs::path dir = gRoot / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested after close, so a failure while flushing the last bytes is caught as well.
  if (!out) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (dir / name).c_str());
    std::exit(1);
  }
}

// Copies the text's bytes with no terminating zero, so a filter or expression seed is exactly its
// characters.
TBytes Text(std::string_view s) { return TBytes(s.begin(), s.end()); }

// Takes the first part by value so that a call like Concat({0x01}, small) can prefix a one-byte
// mode without a named temporary.
TBytes Concat(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every seed ID carries the tag 0x5E, and distinct numbers give distinct IDs.
TGUID ID(uint32_t n) { return FuzzNodeID(n, 0x5E); }

// ---- Node packets (packet_fuzz)

TBytes PacketBytes(TDataPacket& packet) {
  // The packet's buffer as written, BufferLen bytes from Data, with no compression of the whole
  // packet.
  const uint8_t* data = packet.Data();
  return TBytes(data, data + packet.BufferLen());
}

// The compressed wire form: the fixed kDataPacketHeaderSize-byte header that CompressDataPacket
// fills, then its body at the fast level.
TBytes Deflated(TDataPacket& packet) {
  const uint8_t* header;
  std::span<const uint8_t> body;
  OXN::CompressDataPacket(packet, header, body, crlFast);
  TBytes wire(header, header + kDataPacketHeaderSize);
  wire.insert(wire.end(), body.begin(), body.end());
  return wire;
}

// Three values, one of them a nested block. Used for the packet's Params field and for each level
// of the nested parameter chain.
void FillSmallParams(OXNParams& p) {
  p.AddInteger("Rok", 2026);
  p.AddAnsiString("Nazwa", "Kowalski");
  OXNParams inner;
  inner.AddBoolean("Tak", true);
  p.AddParams("Wewn", inner);
}

// One field of every type the packet writer takes.
void WriteEveryField(TDataPacket& packet) {
  // Values near type limits: Cardinal 4000000000 is above the int32 range, Word 65000 is near
  // 65535, SmallInt is negative, and Int64 -2^40 needs more than 32 bits.
  packet.WriteInteger("Integer", -123456);
  packet.WriteCardinal("Cardinal", 4000000000u);
  packet.WriteDouble("Double", 3.25);
  packet.WriteCurrency("Currency", Currency::FromDouble(1234.56));
  packet.WriteDateTime("DateTime", 46000.5);
  packet.WriteDate("Date", 46000);
  packet.WriteTime("Time", 0.75);
  packet.WriteInt64("Int64", -(int64_t{1} << 40));
  packet.WriteBoolean("Boolean", true);
  packet.WriteWord("Word", 65000);
  packet.WriteSmallInt("SmallInt", -300);
  packet.WriteEnum("Enum", 3);
  packet.WriteGUID("GUID", ID(7));
  packet.WriteNodeRef("NodeRef", ID(8));
  packet.WriteAnsiString("AnsiString", "Łódź, ul. Piotrkowska 1");
  TGUIDCollection guids;
  for (uint32_t n = 1; n <= 3; ++n) guids.Add(ID(n));
  packet.WriteGUIDCollection("GUIDs", guids);
  packet.WriteNodeRefCollection("NodeRefs", guids);
  OXNParams params;
  FillSmallParams(params);
  packet.WriteParams("Params", params);
  const char memory[] = "bufor pamięci";
  // sizeof counts the literal's terminating zero, so the buffer and RawBLOB end in a zero byte.
  packet.WriteMemBuffer("MemBuffer", memory, sizeof memory);
  const std::string scan(3000, 'x');
  // A 3000-byte BLOB and a small one, passed with opposite flags, so both paths of WriteBLOB
  // appear in one record.
  packet.WriteBLOB("BLOB", scan.data(), false, scan.size());
  packet.WriteBLOB("RawBLOB", memory, true, sizeof memory);
  const TGUID children[] = {ID(20), ID(21)};
  packet.WriteChildren(children);
}

void PacketSeeds() {
  const std::string t = "packet_fuzz";
  {
    TDataPacket packet;
    // The first and third packets turn BLOB compression on; the nested packet keeps the default,
    // so Drugi's BLOBs are written the other way.
    packet.SetUseBLOBCompression(true);
    packet.BeginNode(ID(1), "Wszystko");
    WriteEveryField(packet);
    packet.EndNode();
    Seed(t, "every_field", PacketBytes(packet));
    Seed(t, "every_field_deflated", Deflated(packet));
  }
  {
    TDataPacket packet;
    packet.BeginNode(ID(2), "Zagniezdzony");
    packet.WriteAnsiString("Nazwa", "zewnętrzny");
    // Three embedded levels (Adres, Poczta, Urzad), closed in reverse order; every Begin is
    // matched by an End before EndNode.
    packet.BeginEmbeddedObject("Adres");
    packet.WriteAnsiString("Ulica", "Długa");
    packet.WriteInteger("Numer", 5);
    packet.BeginEmbeddedObject("Poczta");
    packet.WriteAnsiString("Kod", "00-950");
    packet.WriteNodeRef("Gmina", ID(9));
    packet.BeginEmbeddedObject("Urzad");
    packet.WriteCurrency("Kwota", Currency::FromDouble(-0.5));
    packet.EndEmbeddedObject();
    packet.EndEmbeddedObject();
    packet.EndEmbeddedObject();
    packet.BeginEmbeddedObject("Drugi");
    WriteEveryField(packet);
    packet.EndEmbeddedObject();
    packet.WriteBoolean("Koniec", false);
    packet.EndNode();
    Seed(t, "nested_objects", PacketBytes(packet));
    Seed(t, "nested_objects_deflated", Deflated(packet));
  }
  {
    TDataPacket packet;
    packet.SetUseBLOBCompression(true);
    // Six records in one packet. Record 0 is the Firma that all six reference through ID(100). Odd
    // n get a BLOB: n=1 gives 700 'b's, n=3 gives 1100 'd's and is the only one with the flag set,
    // n=5 gives 1500 'f's.
    for (uint32_t n = 0; n < 6; ++n) {
      packet.BeginNode(ID(100 + n), n == 0 ? "Firma" : "Dokument");
      packet.WriteAnsiString("Nazwa", "dokument " + std::to_string(n));
      packet.WriteNodeRef("Firma", ID(100));
      if (n % 2 == 1) {
        const std::string scan(500 + 200 * n, static_cast<char>('a' + n));
        packet.WriteBLOB("Skan", scan.data(), n == 3, scan.size());
      }
      packet.EndNode();
    }
    Seed(t, "records_and_blobs", PacketBytes(packet));
  }
  {
    TDataPacket packet;
    // A node with no fields, the smallest valid packet.
    packet.BeginNode(ID(3), "Pusty");
    packet.EndNode();
    Seed(t, "empty_record", PacketBytes(packet));
  }
}

// ---- Parameter blocks (params_fuzz)

TBytes ParamsBytes(const OXNParams& params) {
  TMemBuffer image;
  // AppendParamsData returns the length it wrote, and only that many bytes of the image are
  // copied.
  const int32_t len = params.AppendParamsData(image);
  return TBytes(image.Data(), image.Data() + len);
}

void ParamsSeeds() {
  const std::string t = "params_fuzz";
  OXNParams p;
  p.AddInteger("Integer", -7);
  p.AddCardinal("Cardinal", 7);
  p.AddDouble("Double", 0.125);
  p.AddBoolean("Boolean", true);
  p.AddCurrency("Currency", Currency::FromDouble(99.99));
  p.AddNodeRef("NodeRef", ID(1));
  p.AddDateTime("DateTime", 46000.25);
  p.AddVID("VID", TVID{ID(2), 5});
  p.AddGUID("GUID", ID(3));
  p.AddInt64("Int64", int64_t{1} << 50);
  p.AddDate("Date", 46000);
  p.AddTime("Time", 0.5);
  p.AddWord("Word", 12);
  p.AddSmallInt("SmallInt", -12);
  p.AddEnum("Enum", 2);
  p.AddAnsiString("AnsiString", "zażółć gęślą jaźń");
  TMemBuffer buffer;
  buffer.Append("bufor", 5);
  p.AddMemBuffer("MemBuffer", buffer);
  TGUIDCollection guids;
  guids.Add(ID(4));
  guids.Add(ID(5));
  p.AddGUIDCollection("GUIDs", guids);
  p.AddNodeRefCollection("NodeRefs", guids);
  TVIDCollection vids;
  vids.Add(ID(6), 1);
  vids.Add(ID(7), 2);
  p.AddVIDCollection("VIDs", vids);
  TVXAnsiStringList list;
  list.Add("pierwszy");
  list.Add("drugi");
  p.AddStringList("Lista", list);
  TDataPacket packet;
  packet.BeginNode(ID(8), "Wezel");
  packet.WriteInteger("Rok", 2026);
  packet.EndNode();
  OXN::AddDataPacket(p, "DataPacket", packet);
  const uint8_t pageSet[] = {1, 0, 0, 0, 2, 0, 0, 0};
  p.AddPageSetImage("PageSet", pageSet, sizeof pageSet);
  // The chain is built inside out: deeper gets deepest before nested gets deeper. Each level also
  // holds FillSmallParams' values, Wewn block included.
  OXNParams nested, deeper, deepest;
  FillSmallParams(nested);
  FillSmallParams(deeper);
  FillSmallParams(deepest);
  deeper.AddParams("Glebiej", deepest);
  nested.AddParams("Glebiej", deeper);
  p.AddParams("Zagniezdzone", nested);
  Seed(t, "every_value", ParamsBytes(p));
  Seed(t, "nested", ParamsBytes(nested));
  // An empty parameter block, the shortest valid input.
  Seed(t, "empty", ParamsBytes(OXNParams()));
}

// ---- LZMA blocks (lzma_fuzz)

TBytes Block(const TBytes& plain) {
  // Level 1, the same level that FuzzPackDefinition uses.
  TMemoryStream out;
  TLZMABlockWriter writer(out, 1);
  writer.Write(plain.data(), plain.size());
  writer.Finish();
  return out.TakeBytes();
}

// The fields form of lzma_fuzz (mode bit 7): plain size, compressed flag, then the chunk data without CRCs.
TBytes BlockFields(const TBytes& block) {
  TLZMABlockHeader header;
  std::memcpy(&header, block.data() + 4, sizeof header);
  TBytes fields(5);
  std::memcpy(fields.data(), &header.PlainSize, 4);
  fields[4] = header.Compressed;
  for (size_t at = 4 + sizeof header; at < block.size();) {
    const size_t n = std::min<size_t>(kLZMAChunkSize, block.size() - at - 4);
    fields.insert(fields.end(), block.begin() + static_cast<ptrdiff_t>(at + 4),
                  block.begin() + static_cast<ptrdiff_t>(at + 4 + n));
    at += 4 + n;
  }
  return fields;
}

void LZMASeeds() {
  const std::string t = "lzma_fuzz";
  std::string text;
  // 400 similar invoice lines, repetitive enough to shrink a lot under compression.
  for (int i = 0; i < 400; ++i) text += "Faktura VAT nr " + std::to_string(i) + " z dnia 2026-01-" + std::to_string(1 + i % 28) + "\n";
  const TBytes plain = Text(text);
  TBytes big;
  // Stops at exactly kLZMAChunkSize + 5000 bytes of top bytes of a multiplicative hash, which
  // compress poorly and need a second chunk.
  for (uint32_t i = 0; big.size() < kLZMAChunkSize + 5000; ++i) big.push_back(static_cast<uint8_t>((i * 2654435761u) >> 24));
  const TBytes small = Block(plain), two = Block(big);
  Seed(t, "block_pieces", Concat({0x00}, small));
  Seed(t, "block_memory", Concat({0x01}, small));
  Seed(t, "block_two_chunks", Concat({0x03}, two));
  Seed(t, "fields_lzma", Concat({0x81}, BlockFields(small)));
  // Five bytes: plain size 64, then a zero compressed flag left by the zero-filled vector. The
  // first 64 bytes of the text follow as they are.
  TBytes stored(5);
  const uint32_t n = 64;
  std::memcpy(stored.data(), &n, 4);
  stored.insert(stored.end(), plain.begin(), plain.begin() + n);
  Seed(t, "fields_stored", Concat({0x80}, stored));
}

// ---- Form definitions (oxr_fuzz) and filled forms (oxr6_fuzz)

void FormSeeds() {
  {
    const std::string t = "oxr_fuzz";
    const TFuzzDefinitionParts parts;
    Seed(t, "whole_file", Concat({0x00}, FuzzPackDefinition(parts.Head, parts.Plain)));
    // The mode byte alone: the valid body, unchanged.
    Seed(t, "body_unchanged", {0x01});
    // A field's type byte changed, then the body cut in the page images.
    const uint16_t at = static_cast<uint16_t>(parts.Plain.size() / 2), cut = static_cast<uint16_t>(parts.Plain.size() - 30);
    Seed(t, "body_changed", {0x01, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), 0x05});
    // The byte at the cut goes along with the position.
    Seed(t, "body_cut", {0x03, static_cast<uint8_t>(cut), static_cast<uint8_t>(cut >> 8), parts.Plain[cut]});
  }
  {
    const std::string t = "oxr6_fuzz";
    const TBytes main = FuzzFormDefinitionBytes("MAIN_1");
    TFuzzCatalogue catalogue;
    // One catalogue serves both streams, so both carry the same ZAL_1 appendix definition.
    const TBytes full = FuzzFilledFormStream(main, catalogue), plain = FuzzFilledFormStream(main, catalogue, false);
    Seed(t, "stream_with_appendices", Concat({0x02}, full));
    Seed(t, "stream_fields_only", Concat({0x02}, plain));
    TMemoryStream zipped;
    {
      TZCompressionStream z(zipped, 9);
      z.WriteBuffer(full.data(), full.size());
      z.Finish();
    }
    Seed(t, "stream_zlib", Concat({0x03}, zipped.TakeBytes()));
    Seed(t, "changes_none", {0x04});
    // The cut is two thirds into the full stream, low byte first, followed by the byte found
    // there.
    const uint16_t cut = static_cast<uint16_t>(full.size() * 2 / 3);
    Seed(t, "changes_cut", {0x0C, static_cast<uint8_t>(cut), static_cast<uint8_t>(cut >> 8), full[cut]});
  }
}

// ---- Filter texts (filter_fuzz): the probe class's properties Nazwa, Rok, Kwota, Cena, DataVAT, Chwila,
// Tak, Rodzaj, Zaliczka.

void FilterSeeds() {
  // These use a decimal comma and Polish letters and mirror filter_fuzz's Full node (Rok 2011,
  // Cena -0.25 so Cena * 2 = -0,5, Rodzaj rdC). Most comparisons then hold for one probe node and
  // fail for the other.
  const char* const texts[] = {
      "(Rok = 2011) and (Nazwa = 'Łódź Kowalski')",
      "(Kwota > 10) and (Kwota <= 1234,5) or (Cena < 0)",
      "(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31) and not Tak",
      "(HOUR(Chwila) = 18) and (MINUTE(Chwila) = 0) and (DAY(DataVAT) = 28)",
      "LOWER(Nazwa) = 'łódź*' or UPPER(Nazwa) <> 'X'",
      "Rodzaj = rdC",
      "(Zaliczka + 1 > 0) and (Cena * 2 = -0,5) and (Rok / 2 > 1000)",
      "DATE('01-03-2011', 'dd-MM-yyyy') = DataVAT",
      "Chwila >= '2011-03-01 10:00'",
      "Nazwa + 'x' = 'Łódź Kowalskix'",
  };
  int i = 0;
  // Pre-increment makes the first name filter_1.
  for (const char* text : texts) Seed("filter_fuzz", "filter_" + std::to_string(++i), Text(text));
}

// ---- Page-file patches (pagefile_fuzz): [page: 2 bytes][offset][length][bytes].

void PagefileSeeds() {
  const std::string t = "pagefile_fuzz";
  Seed(t, "intact", {});
  // Page 0, offset 28, four 0xFF bytes. two_pages holds two patches in one input: page 2 at 16
  // (two zeros), then page 3 at 40 (1, 2, 3). intact is empty and patches nothing.
  Seed(t, "boot_page_count", {0, 0, 28, 4, 0xFF, 0xFF, 0xFF, 0xFF});
  Seed(t, "boot_page_mark", {0, 0, 40, 1, 0x05});
  Seed(t, "page_number", {1, 0, 0, 4, 0x7F, 0, 0, 0});
  Seed(t, "two_pages", {2, 0, 16, 2, 0, 0, 3, 0, 40, 3, 1, 2, 3});
}

// ---- Redo-log patches (redolog_fuzz): [0xFF, length: 2 bytes] to cut the log first, then [offset: 2
// bytes][length][bytes]. The log: a 42-byte header (salt, base, check value), then frames of a 24-byte
// head and their pages.

void RedologSeeds() {
  const std::string t = "redolog_fuzz";
  Seed(t, "intact", {});
  // Cuts the log to 256 bytes (0x00, 0x01 low byte first), past the 42-byte header.
  Seed(t, "cut_in_the_first_frame", {0xFF, 0x00, 0x01});
  Seed(t, "header_kind", {0, 0, 1, 2});
  Seed(t, "header_base", {22, 0, 1, 0x07});
  // Offset 54 is 42 + 12, inside the first frame's 24-byte head. Offset 92 in the next seed is 42
  // + 24 + 26, inside that frame's page.
  Seed(t, "first_frame_length", {54, 0, 4, 0xFF, 0xFF, 0, 0});
  Seed(t, "first_frame_data", {92, 0, 2, 0xAA, 0x55});
}

}  // namespace

// ---- Typed arithmetic (mathexpr_fuzz): what users type into numeric fields, and texts that end in each
// code or exception.

void MathExprSeeds() {
  // Both decimal separators, unbalanced and empty brackets, chained powers, factorials and a log
  // of zero, each meant to reach a different result code or exception.
  const char* const texts[] = {
      "1200*12", "(350+125,50)/2", "2*(-3)", "5--3", "sqrt(16)+abs(-2)", "ln(0)", "(-8)^0,5",
      "4!", "0!", "(2+3", "10/3", "2.5*2", "sin(pi/2)+cos(e)", "tan(1)*ctg(1)", "2^3^2", "9:3**2", "()",
      "1,2,3+1",
  };
  int i = 0;
  for (const char* text : texts) Seed("mathexpr_fuzz", "expr_" + std::to_string(++i), Text(text));
}

// Exactly one argument; a usage error returns 2. Each seed function writes only its own target's
// folder, and any exception from building a seed ends the run through FuzzSetUp.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  gRoot = argv[1];
  FuzzSetUp("writing the seeds", [] {
    PacketSeeds();
    ParamsSeeds();
    LZMASeeds();
    FormSeeds();
    FilterSeeds();
    PagefileSeeds();
    RedologSeeds();
    MathExprSeeds();
  });
  return 0;
}
