// Node packets: writing records and fields, loading and checking packets, opening records and embedded
// objects, the typed readers, and the deflate of a packet's body.
#include "engine/DataPacket.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/Bytes.h"
#include "core/Streams.h"
#include "core/Text.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/NodeLists.h"
#include "engine/OXNExcept.h"
#include "engine/OXNObject.h"
#include "engine/OXNParams.h"
#include "engine/VXLZMA.h"

namespace kv {

// Get32, Put32 and the plain memcpy of headers, GUIDs, doubles and item counts all store values as
// the host lays them out, so the packet's byte layout is little-endian only because this assertion
// holds.
static_assert(std::endian::native == std::endian::little, "packets are written in the host's byte order");

namespace {

// Shared by Write, WriteBLOB and EndEmbeddedObject whenever a field's data would pass
// kMaxFieldDataSize.
constexpr const char* kFieldTooLongText = "TDataPacket.Write: dane pola są za długie.";
// WriteChildren stores the child list under this name and ReadChildren looks it up. It is longer
// than one byte, so it is stored with a terminator rather than in the one-byte form.
constexpr const char* kChildrenName = "_Children";
// Offsets inside a record header.
constexpr size_t kDataLenAt = 2, kIDAt = 6, kFieldsOffsetAt = 38, kFieldsCountAt = 40;

// The fixed data size of a code, 0 for the sized codes (and for 20, sized by its terminator).
constexpr uint8_t FixedSize(TFieldType t) {
  // Write uses this size to check DataLen. ParseFieldIn takes DataSize from it instead of reading
  // a 4-byte size from the record. A fixed-size field is therefore just its type byte, its name
  // and its data: WriteInteger("Ab", 5) takes 1 + 3 + 4 = 8 bytes.
  switch (t) {
    case ftInteger: case ftCardinal: return 4;
    case ftDouble: case ftCurrency: case ftDateTime: case ftInt64: case ftDate: case ftTime: return 8;
    case ftBoolean: return 1;
    case ftNodeRef: case ftGUID: return 16;
    case ftVID: return 20;
    case ftWord: case ftSmallInt: case ftEnum: return 2;
    default: return 0;
  }
}

// Write and ParseFieldIn throw OXNIllegalValTypeException for any code outside 1..15 and 20..38. A
// stray byte in a loaded record therefore stops the parse at that field.
constexpr bool ValidType(TFieldType t) { return (t >= 1 && t <= 15) || (t >= 20 && t <= 38); }


// Every structural error is reported through this, prefixed with the method that found it. Being
// [[noreturn]], it can end a branch that would otherwise need a value.
[[noreturn]] void Damaged(const char* where, const std::string& what) {
  throw OXNException(std::string(where) + ": " + what);
}

// Text in code page 1250: ASCII as it is, anything else converted into Scratch.
std::string_view ToAnsi(std::string_view utf8, std::string& scratch) {
  // ASCII input is returned as a view of the caller's own text without a copy. Otherwise the view
  // points into Scratch, so Scratch must outlive the returned view.
  if (IsAscii(utf8)) return utf8;
  scratch = Utf8ToAnsi(utf8);
  return scratch;
}

// The inverse of ToAnsi, used for keys, field names and texts read back from the buffer.
std::string ToUtf8(const uint8_t* bytes, size_t len) {
  std::string_view text(reinterpret_cast<const char*>(bytes), len);
  return IsAscii(text) ? std::string(text) : AnsiToUtf8(text);
}

}  // namespace

// Only the wanted first size is recorded; no buffer exists until the first Reserve.
TDataPacket::TDataPacket(size_t BufferSize) : FInitialSize(BufferSize) {}

TDataPacket::~TDataPacket() = default;

// ---- Whole packet

void TDataPacket::Clear() {
  // A buffer that already exists is kept for reuse and writing restarts just past the packet
  // header. Without a buffer the position stays 0 until Reserve allocates.
  FWritePos = FBuffer ? kDataPacketHeaderSize : 0;
  FReadPos = 0;
  FNodePos = kNone;
  FWriteObjects.clear();
  CloseNode();
  // Swapping with an empty vector releases the compressed copy's memory, which clear() alone would
  // keep.
  std::vector<uint8_t>().swap(FCompressed);
}

// Grows by the shortfall, by at least 64 KiB and by at least half the buffer, so that a large packet is
// not copied over and over as it fills.
void TDataPacket::Reserve(size_t Count) {
  // The first allocation takes at least FInitialSize. The header bytes are zeroed so they are
  // defined before Data or CompressDataPacket writes the real header.
  if (!FBuffer) {
    const size_t size = std::max(FInitialSize, kDataPacketHeaderSize + Count);
    if (size > kMaxDataPacketSize) throw OXNException("TDataPacket.Write: the packet would pass 4 GiB.");
    FBuffer.reset(new uint8_t[size]);
    FBufferSize = size;
    std::memset(FBuffer.get(), 0, kDataPacketHeaderSize);
    FWritePos = kDataPacketHeaderSize;
  }
  if (FWritePos == 0) FWritePos = kDataPacketHeaderSize;
  // Written as a subtraction so that FWritePos + Count cannot overflow even for a huge Count.
  if (Count > kMaxDataPacketSize - FWritePos) throw OXNException("TDataPacket.Write: the packet would pass 4 GiB.");
  const size_t need = FWritePos + Count;
  if (need <= FBufferSize) return;
  // Example: buffer 100 000, written 99 000, Count 5 000. The need is 104 000 and the shortfall 4
  // 000, against 65 536 and half the buffer 50 000, so it grows by 65 536 to 165 536.
  const size_t grow = std::max({need - FBufferSize, size_t{65536}, FBufferSize / 2});
  // The cap cannot cut below the need, because the check above keeps FWritePos + Count within
  // kMaxDataPacketSize.
  const size_t size = std::min(FBufferSize + grow, kMaxDataPacketSize);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
  // Only the written bytes are copied; the rest of the new buffer is left uninitialised until
  // Append fills it.
  std::memcpy(buffer.get(), FBuffer.get(), FWritePos);
  FBuffer = std::move(buffer);
  FBufferSize = size;
}

// Callers must Reserve Count bytes first, since nothing here checks the buffer's end.
void TDataPacket::Append(const void* Bytes, size_t Count) {
  if (Count) std::memcpy(FBuffer.get() + FWritePos, Bytes, Count);
  FWritePos += Count;
}

// The layout SetData reads back: the version at 0, the stored length at 4, the plain length at 8,
// the compressed flag at 12, and a zero byte at 13.
void TDataPacket::WriteHeader(uint32_t StoredLen, uint32_t PlainLen, uint8_t Compressed) {
  uint8_t* p = FBuffer.get();
  Put32(p, kDataPacketVersion);
  Put32(p + 4, StoredLen);
  Put32(p + 8, PlainLen);
  p[12] = Compressed;
  p[13] = 0;
}

// Reserve(0) makes even an empty packet have a buffer, so it yields a header alone. The header is
// rewritten on every call as uncompressed, with both lengths equal to the bytes written so far.
// This also undoes a header left by CompressDataPacket.
const uint8_t* TDataPacket::Data() {
  Reserve(0);
  WriteHeader(static_cast<uint32_t>(FWritePos), static_cast<uint32_t>(FWritePos), 0);
  return FBuffer.get();
}

void TDataPacket::SetData(const void* Bytes, size_t Len) {
  static constexpr const char* kWhere = "TDataPacket.SetData";
  // Detects Bytes pointing into this packet's own buffer, as in reloading a packet from its own
  // Data().
  const auto at = reinterpret_cast<uintptr_t>(Bytes), start = reinterpret_cast<uintptr_t>(FBuffer.get());
  if (FBuffer && Len && at >= start && at < start + FBufferSize) {
    // Bytes of this very packet: take a copy first, since loading overwrites and may move the buffer.
    const std::vector<uint8_t> copy(static_cast<const uint8_t*>(Bytes), static_cast<const uint8_t*>(Bytes) + Len);
    SetData(copy.data(), copy.size());
    return;
  }
  // The packet is cleared before loading. The catch below clears it again, so a failed load leaves
  // it empty rather than half filled.
  Clear();
  try {
    const auto* src = static_cast<const uint8_t*>(Bytes);
    if (Len < kDataPacketHeaderSize) {
      Damaged(kWhere, "packet of " + std::to_string(Len) + " bytes is shorter than its header.");
    }
    // A version mismatch gets its own message rather than Damaged's offset-style report.
    if (Get32(src) != kDataPacketVersion) throw OXNException("TDataPacket.SetData: wrong data packet version.");
    const uint32_t stored = Get32(src + 4);
    const uint32_t plain = Get32(src + 8);
    // Both lengths count the header. Bytes beyond the stored length but within Len are ignored.
    if (stored < kDataPacketHeaderSize || stored > Len) {
      Damaged(kWhere, "stored length " + std::to_string(stored) + " does not fit the " + std::to_string(Len) +
                          " bytes given.");
    }
    // A nonzero flag byte means the body is compressed. The plain length is then the size after
    // inflating, header included.
    if (src[12] != 0) {
      if (plain < kDataPacketHeaderSize) Damaged(kWhere, "plain length " + std::to_string(plain) + " is too small.");
      const size_t plainBody = plain - kDataPacketHeaderSize;
      std::vector<uint8_t> body;
      // The declared plain length caps the inflate: damaged input cannot make it allocate more.
      if (stored > kDataPacketHeaderSize) {
        // A stored length equal to the header size means an empty compressed body, as
        // CompressDataPacket writes for an empty packet. The body then stays empty and the plain
        // length must equal the header size.
        body = ZDecompress(src + kDataPacketHeaderSize, stored - kDataPacketHeaderSize, plainBody);
      }
      if (body.size() != plainBody) {
        Damaged(kWhere, "the body inflates to " + std::to_string(body.size()) + " bytes, not the " +
                            std::to_string(plainBody) + " its header gives.");
      }
      // On the cleared packet Reserve allocates header plus body and sets the write position just
      // past the header. The header is then copied in front and the body appended.
      Reserve(body.size());
      std::memcpy(FBuffer.get(), src, kDataPacketHeaderSize);
      Append(body.data(), body.size());
    } else {
      Reserve(stored - kDataPacketHeaderSize);
      std::memcpy(FBuffer.get(), src, kDataPacketHeaderSize);
      Append(src + kDataPacketHeaderSize, stored - kDataPacketHeaderSize);
    }
    // Positions OpenNextNode at the first record.
    FReadPos = kDataPacketHeaderSize;
    // The records must tile the body, each with a sound header and key, before anyone walks them.
    for (size_t pos = kDataPacketHeaderSize; pos < FWritePos;) pos = CheckedRecordEnd(pos, kWhere);
  } catch (...) {
    Clear();
    throw;
  }
}

// Returns the offset just past the record at Pos, after checking that its header, key and length
// fit what was written. Example: a record at 100 with DataLen 60 returns 160, where the next
// record must start.
size_t TDataPacket::CheckedRecordEnd(size_t Pos, const char* Where) const {
  const size_t avail = FWritePos - Pos;
  // A record needs at least its header and the key's terminator.
  if (avail < kNodeHeaderSize + 1) {
    Damaged(Where, "node record at offset " + std::to_string(Pos) + " is cut short (" + std::to_string(avail) +
                       " bytes).");
  }
  const uint8_t* rec = FBuffer.get() + Pos;
  const uint32_t dataLen = Get32(rec + kDataLenAt);
  const uint16_t fieldsOffset = Get16(rec + kFieldsOffsetAt);
  // FieldsOffset must cover header and terminator, and DataLen must reach at least the fields and
  // no further than the written bytes. This is what lets the walks step from record to record by
  // DataLen alone.
  if (fieldsOffset < kNodeHeaderSize + 1 || dataLen < fieldsOffset || dataLen > avail) {
    Damaged(Where, "node record at offset " + std::to_string(Pos) + " has bad lengths (DataLen " +
                       std::to_string(dataLen) + ", FieldsOffset " + std::to_string(fieldsOffset) + ", " +
                       std::to_string(avail) + " bytes left).");
  }
  // A terminator inside the key area keeps OpenedNodeKey and any C-string reading of the key
  // within the record.
  if (!std::memchr(rec + kNodeHeaderSize, 0, fieldsOffset - kNodeHeaderSize)) {
    Damaged(Where, "the key of the node record at offset " + std::to_string(Pos) + " has no terminator.");
  }
  return Pos + dataLen;
}

int TDataPacket::NodesCount() const {
  int count = 0;
  const size_t end = RecordsEnd();
  // Each record is checked as it is counted, so a damaged packet throws instead of returning a
  // short count.
  for (size_t pos = kDataPacketHeaderSize; pos < end; ++count) pos = CheckedRecordEnd(pos, "TDataPacket.NodesCount");
  return count;
}

// A linear scan comparing the 16 ID bytes at kIDAt; each record is checked before its ID is read.
bool TDataPacket::Exists(const TGUID& ID) const {
  const size_t end = RecordsEnd();
  for (size_t pos = kDataPacketHeaderSize; pos < end;) {
    const size_t next = CheckedRecordEnd(pos, "TDataPacket.Exists");
    if (std::memcmp(FBuffer.get() + pos + kIDAt, &ID, sizeof(TGUID)) == 0) return true;
    pos = next;
  }
  return false;
}

// ---- Writing records

void TDataPacket::BeginNode(const TGUID& ID, std::string_view Key) {
  // Only one record is written at a time: EndNode must close the previous one first.
  if (FNodePos != kNone) throw OXNException("TDataPacket.BeginNode: the previous node is not ended.");
  std::string scratch;
  const std::string_view key = ToAnsi(Key, scratch);
  // The limit applies to the converted key, so it counts code-page-1250 bytes, not UTF-8 bytes.
  if (key.size() > kMaxNodeKeyBytes) {
    throw OXNException("TDataPacket.BeginNode: key too long (" + std::to_string(key.size()) + " bytes, at most " +
                       std::to_string(kMaxNodeKeyBytes) + ").");
  }
  Reserve(kNodeHeaderSize + key.size() + 1);
  OXNNodeHeader header{};
  header.NodeHeaderVersion = kNodeHeaderVersion;
  header.ID = ID;
  // Fields start right after the key and its terminator. DataLen and FieldsCount stay zero from
  // the value-initialised header until EndNode and CountField fill them.
  header.FieldsOffset = static_cast<uint16_t>(kNodeHeaderSize + 1 + key.size());
  FNodePos = FWritePos;
  Append(&header, sizeof header);
  Append(key.data(), key.size());
  // The terminator was included in the Reserve above, so it is written directly.
  FBuffer[FWritePos++] = 0;
}

// Starts a record from an existing record image, with the same structural checks BeginNode's
// callers would get from a loaded packet. With DontWriteFields only the header and key are copied
// and the field count is reset, so new fields can follow. The copied DataLen is stale until
// EndNode rewrites it.
void TDataPacket::BeginNode(std::span<const uint8_t> Record, bool DontWriteFields, bool ZeroPageNumbers) {
  if (FNodePos != kNone) throw OXNException("TDataPacket.BeginNode: the previous node is not ended.");
  if (Record.size() < kNodeHeaderSize + 1) throw OXNException("TDataPacket.BeginNode: damaged node record.");
  uint16_t fieldsOffset;
  std::memcpy(&fieldsOffset, Record.data() + kFieldsOffsetAt, sizeof fieldsOffset);
  if (fieldsOffset <= kNodeHeaderSize || fieldsOffset > Record.size() || Record[fieldsOffset - 1] != 0) {
    throw OXNException("TDataPacket.BeginNode: damaged node record.");
  }
  const size_t len = DontWriteFields ? fieldsOffset : Record.size();
  Reserve(len);
  FNodePos = FWritePos;
  Append(Record.data(), len);
  uint8_t* rec = FBuffer.get() + FNodePos;
  if (DontWriteFields) Put32(rec + kFieldsCountAt, 0);
  // Clears the two page numbers held in the copied header.
  if (ZeroPageNumbers) {
    Put32(rec + offsetof(OXNNodeHeader, ReferencingNodesPage), 0);
    Put32(rec + offsetof(OXNNodeHeader, ChildrenPage), 0);
  }
}

// The pointer is into the buffer, so it is invalidated by any later write that makes Reserve move
// the buffer.
OXNNodeHeader* TDataPacket::GetCurrentNode() {
  return FNodePos == kNone ? nullptr : reinterpret_cast<OXNNodeHeader*>(FBuffer.get() + FNodePos);
}

// Embedded objects must be closed first, since their sizes would otherwise be missing. The stored
// DataLen is the record's full length from its header to the write position.
void TDataPacket::EndNode() {
  if (FNodePos == kNone) throw OXNException("TDataPacket.EndNode: no node is being written.");
  if (!FWriteObjects.empty()) throw OXNException("TDataPacket.EndNode: an embedded object is still open.");
  Put32(FBuffer.get() + FNodePos + kDataLenAt, static_cast<uint32_t>(FWritePos - FNodePos));
  FNodePos = kNone;
}

// Checks and converts a field name for writing. This is only valid while a record is open.
std::string_view TDataPacket::PacketName(std::string_view Name, std::string& Scratch, const char* Where) const {
  if (FNodePos == kNone) Damaged(Where, "no node is being written.");
  const std::string_view name = ToAnsi(Name, Scratch);
  if (name.empty()) Damaged(Where, "a field name can't be empty.");
  // Bit 7 of the first byte tells a one-byte name from a long one.
  if (static_cast<uint8_t>(name[0]) >= 0x80) {
    Damaged(Where, "field name \"" + std::string(Name) + "\" must begin with a character below 128.");
  }
  // Long names end at their first zero when read, so an inner zero would cut the name short.
  if (name.find('\0') != std::string_view::npos) Damaged(Where, "a field name can't hold a zero byte.");
  return name;
}

// Fields inside an embedded object do not count toward the record's FieldsCount. The object itself
// counts once, when EndEmbeddedObject calls this.
void TDataPacket::CountField() {
  if (!FWriteObjects.empty()) return;
  uint8_t* count = FBuffer.get() + FNodePos + kFieldsCountAt;
  Put32(count, Get32(count) + 1);
}

// The field layout is: a type byte; then, for sized types, a 4-byte size with, if its top bit is
// set, a 2-byte item count and 2-byte item size; then the name; then the data. Fixed types and
// texts carry no size: readers derive it from FixedSize or from the text's terminator.
void TDataPacket::Write(std::string_view Name, TFieldType ValType, const void* Data, size_t DataLen,
                        uint16_t ItemCount, uint16_t ItemSize) {
  static constexpr const char* kWhere = "TDataPacket.Write";
  if (!ValidType(ValType)) throw OXNIllegalValTypeException(kIllegalValTypeText);
  std::string scratch;
  const std::string_view name = PacketName(Name, scratch, kWhere);
  const uint8_t fixed = FixedSize(ValType);
  size_t headerLen = 1;
  uint32_t size = 0;
  if (fixed) {
    if (DataLen != fixed) {
      Damaged(kWhere, "a field of type " + std::to_string(ValType) + " takes " + std::to_string(fixed) + " bytes.");
    }
  } else if (ValType == ftAnsiString) {
    // The first zero must be the last byte, so the text has exactly one terminator, at its end.
    if (DataLen == 0 || std::memchr(Data, 0, DataLen) != static_cast<const uint8_t*>(Data) + DataLen - 1) {
      Damaged(kWhere, "a text field must end with its only zero byte.");
    }
  } else {
    if (DataLen > kMaxFieldDataSize) throw OXNException(kFieldTooLongText);
    size = static_cast<uint32_t>(DataLen);
    // Example: three GUIDs give ItemCount 3, ItemSize 16 and DataLen 48. They are stored with the
    // size 48 | 0x80000000 and a 9-byte header.
    if (ItemCount && ItemSize) {
      if (size_t{ItemCount} * ItemSize != DataLen) Damaged(kWhere, "ItemCount x ItemSize differs from the data length.");
      size |= 0x80000000u;
      headerLen = 9;
    } else {
      headerLen = 5;
    }
  }
  // A one-character name takes a single byte with bit 7 set. A longer name takes its bytes plus a
  // terminator: "Netto" takes 6.
  const size_t nameLen = name.size() > 1 ? name.size() + 1 : 1;
  // Data may lie in this packet (a field copied from an opened record): growing the buffer moves it.
  const auto* src = static_cast<const uint8_t*>(Data);
  // The source's offset is remembered so that its address can be recomputed after Reserve has
  // moved the buffer.
  const auto at = reinterpret_cast<uintptr_t>(src), start = reinterpret_cast<uintptr_t>(FBuffer.get());
  const bool inside = src && FBuffer && at >= start && at < start + FBufferSize;
  const size_t srcOffset = inside ? static_cast<size_t>(src - FBuffer.get()) : 0;
  // Sums of sizes below 4 GiB each: no overflow in size_t.
  Reserve(headerLen + nameLen + DataLen);
  if (inside) src = FBuffer.get() + srcOffset;
  // Taken only after Reserve, because the buffer may have moved.
  uint8_t* p = FBuffer.get() + FWritePos;
  *p++ = ValType;
  if (headerLen > 1) {
    Put32(p, size);
    p += 4;
    if (headerLen == 9) {
      std::memcpy(p, &ItemCount, 2);
      std::memcpy(p + 2, &ItemSize, 2);
      p += 4;
    }
  }
  if (name.size() == 1) {
    *p++ = static_cast<uint8_t>(name[0]) | 0x80;
  } else {
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = 0;
  }
  if (DataLen) std::memcpy(p, src, DataLen);
  // The write position advances once, after header, name and data are all in place.
  FWritePos += headerLen + nameLen + DataLen;
  CountField();
}

void TDataPacket::WriteInteger(std::string_view Name, int32_t Value) { Write(Name, ftInteger, &Value, 4); }
void TDataPacket::WriteCardinal(std::string_view Name, uint32_t Value) { Write(Name, ftCardinal, &Value, 4); }
void TDataPacket::WriteDouble(std::string_view Name, double Value) { Write(Name, ftDouble, &Value, 8); }
void TDataPacket::WriteCurrency(std::string_view Name, Currency Value) {
  Write(Name, ftCurrency, &Value.Value, 8);
}
void TDataPacket::WriteDateTime(std::string_view Name, TDateTime Value) { Write(Name, ftDateTime, &Value, 8); }
void TDataPacket::WriteDate(std::string_view Name, TDateTime Value) { Write(Name, ftDate, &Value, 8); }
void TDataPacket::WriteTime(std::string_view Name, TDateTime Value) { Write(Name, ftTime, &Value, 8); }
void TDataPacket::WriteInt64(std::string_view Name, int64_t Value) { Write(Name, ftInt64, &Value, 8); }
void TDataPacket::WriteBoolean(std::string_view Name, bool Value) {
  // A boolean is stored as one byte, 0 or 1.
  const uint8_t b = Value ? 1 : 0;
  Write(Name, ftBoolean, &b, 1);
}
void TDataPacket::WriteWord(std::string_view Name, uint16_t Value) { Write(Name, ftWord, &Value, 2); }
void TDataPacket::WriteSmallInt(std::string_view Name, int16_t Value) { Write(Name, ftSmallInt, &Value, 2); }
void TDataPacket::WriteEnum(std::string_view Name, uint16_t Value) { Write(Name, ftEnum, &Value, 2); }
void TDataPacket::WriteGUID(std::string_view Name, const TGUID& Value) { Write(Name, ftGUID, &Value, 16); }
void TDataPacket::WriteNodeRef(std::string_view Name, const TGUID& Value) { Write(Name, ftNodeRef, &Value, 16); }

// Reuses the FScratchText member to keep its allocation between calls.
void TDataPacket::WriteAnsiString(std::string_view Name, std::string_view Value) {
  std::string& text = FScratchText;
  if (IsAscii(Value)) {
    text.assign(Value);
  } else {
    text = Utf8ToAnsi(Value);
  }
  // Inner zero bytes become spaces so that the text meets Write's rule of a single terminator.
  std::replace(text.begin(), text.end(), '\0', ' ');
  text.push_back('\0');
  Write(Name, ftAnsiString, text.data(), text.size());
}

// Up to 65535 items the item form; more do not fit its 16-bit ItemCount and take the plain-size form,
// which every reader sizes by its bytes.
void TDataPacket::WriteGUIDs(std::string_view Name, TFieldType ValType, const TGUIDCollection& Collection) {
  // Up to 65 535 GUIDs use the item form. An empty collection or, say, 70 000 GUIDs use the plain
  // form, the latter with 1 120 000 bytes.
  FScratch.clear();
  Collection.AppendTo(FScratch);
  const size_t count = FScratch.size() / sizeof(TGUID);
  if (count > 0 && count <= 0xFFFF) {
    Write(Name, ValType, FScratch.data(), FScratch.size(), static_cast<uint16_t>(count), sizeof(TGUID));
  } else {
    Write(Name, ValType, FScratch.data(), FScratch.size());
  }
}

void TDataPacket::WriteGUIDCollection(std::string_view Name, const TGUIDCollection& Collection) {
  WriteGUIDs(Name, ftGUIDCollection, Collection);
}

void TDataPacket::WriteNodeRefCollection(std::string_view Name, const TGUIDCollection& Collection) {
  WriteGUIDs(Name, ftNodeRefCollection, Collection);
}

// The params are serialised into a temporary buffer and stored as one ftParams field.
void TDataPacket::WriteParams(std::string_view Name, const OXNParams& Params) {
  TMemBuffer image;
  Params.AppendParamsData(image);
  Write(Name, ftParams, image.Data(), image.DataLen());
}

void TDataPacket::WriteMemBuffer(std::string_view Name, const TMemBuffer& Buffer) {
  Write(Name, ftMemBuffer, Buffer.Data(), Buffer.DataLen());
}

void TDataPacket::WriteMemBuffer(std::string_view Name, const void* Data, size_t DataLen) {
  Write(Name, ftMemBuffer, Data, DataLen);
}

void TDataPacket::WriteBLOB(std::string_view Name, const TMemBuffer& Buffer) {
  WriteBLOB(Name, Buffer.Data(), Buffer.DoNotCompress(), Buffer.DataLen());
}

// Data is LZMA-compressed only when compression is enabled, not refused by the caller, and above
// kBLOBCompressionThreshold. The compressed image is kept only if it is smaller. Either way the
// field is written as ftBLOB.
void TDataPacket::WriteBLOB(std::string_view Name, const void* Data, bool DoNotCompress, size_t DataLen) {
  if (DataLen > kMaxFieldDataSize) throw OXNException(kFieldTooLongText);
  if (!FUseBLOBCompression || DoNotCompress || DataLen <= kBLOBCompressionThreshold) {
    Write(Name, ftBLOB, Data, DataLen);
    return;
  }
  TMemoryStream image;
  {
    // The writer's scope ends before the image is read, so everything it wrote is in the stream by
    // then.
    TLZMABlockWriter writer(image, kLZMADefaultLevel);
    writer.Write(Data, DataLen);
    writer.Finish();
  }
  if (static_cast<size_t>(image.Size()) < DataLen) {
    Write(Name, ftBLOB, image.Memory(), static_cast<size_t>(image.Size()));
  } else {
    Write(Name, ftBLOB, Data, DataLen);
  }
}

// Each reference's 16-byte ID is packed into FScratch. A count of zero or less writes no field,
// and ReadChildren then reports none found.
void TDataPacket::WriteChildren(const TNodeRef* References, int Count) {
  if (Count <= 0) return;
  FScratch.resize(static_cast<size_t>(Count) * sizeof(TGUID));
  for (int i = 0; i < Count; ++i) std::memcpy(FScratch.data() + size_t(i) * sizeof(TGUID), &References[i].ID, 16);
  Write(kChildrenName, ftChildren, FScratch.data(), FScratch.size());
}

void TDataPacket::WriteChildren(std::span<const TGUID> Children) {
  if (Children.empty()) return;
  Write(kChildrenName, ftChildren, Children.data(), Children.size() * sizeof(TGUID));
}

// Writes a field header with a zero size placeholder, which EndEmbeddedObject fills in. The size
// is always the 5-byte form, never the item form. Fields written until then become the object's
// contents, and nesting is limited to kMaxEmbeddedObjectDepth.
void TDataPacket::BeginEmbeddedObject(std::string_view Name) {
  static constexpr const char* kWhere = "TDataPacket.BeginEmbeddedObject";
  std::string scratch;
  const std::string_view name = PacketName(Name, scratch, kWhere);
  if (FWriteObjects.size() >= kMaxEmbeddedObjectDepth) Damaged(kWhere, "embedded objects nested too deep.");
  const size_t nameLen = name.size() > 1 ? name.size() + 1 : 1;
  Reserve(5 + nameLen);
  TEmbeddedObjectDescr descr;
  // The descriptor keeps the caller's name, not the converted one.
  descr.Name.assign(Name);
  descr.Pos = FWritePos;
  descr.HeaderLen = static_cast<uint32_t>(5 + nameLen);
  descr.DataPos = descr.Pos + descr.HeaderLen;
  uint8_t* p = FBuffer.get() + FWritePos;
  *p++ = ftEmbeddedObject;
  Put32(p, 0);
  p += 4;
  if (name.size() == 1) {
    *p = static_cast<uint8_t>(name[0]) | 0x80;
  } else {
    std::memcpy(p, name.data(), name.size());
    p[name.size()] = 0;
  }
  FWritePos += descr.HeaderLen;
  FWriteObjects.push_back(std::move(descr));
}

// Len covers the object's header and contents, DataLen the contents alone. Nested objects closed
// earlier are part of the outer object's DataLen, since the write position covers them.
void TDataPacket::EndEmbeddedObject() {
  if (FWriteObjects.empty()) throw OXNException("TDataPacket.EndEmbeddedObject: no embedded object is open.");
  TEmbeddedObjectDescr& descr = FWriteObjects.back();
  descr.Len = FWritePos - descr.Pos;
  descr.DataLen = FWritePos - descr.DataPos;
  if (descr.DataLen > kMaxFieldDataSize) {
    // Its size would not fit the field's 31 bits: drop the object rather than write it corrupt.
    FWritePos = descr.Pos;
    FWriteObjects.pop_back();
    throw OXNException(kFieldTooLongText);
  }
  // Fills the placeholder just after the type byte.
  Put32(FBuffer.get() + descr.Pos + 1, static_cast<uint32_t>(descr.DataLen));
  FWriteObjects.pop_back();
  CountField();
}

// Opens the object, has it save its fields then its extra data, and closes it. The saved position
// and depth also undo any objects the object's own save code opened.
void TDataPacket::WriteObject(std::string_view Name, OXNObject& Object, bool SaveCalculated) {
  const size_t pos = FWritePos;
  const size_t depth = FWriteObjects.size();
  BeginEmbeddedObject(Name);
  try {
    Object.SaveFields(*this, SaveCalculated, false, true);
    Object.SaveExtraData(*this, SaveCalculated);
    EndEmbeddedObject();
  } catch (...) {
    // Drop the half-written object, so that the record stays well formed.
    FWriteObjects.resize(depth);
    FWritePos = pos;
    throw;
  }
}

// ---- Reading records

void TDataPacket::CloseNode() {
  // Leaves FReadPos alone, so OpenNextNode still continues after the last record opened.
  FOpenedPos = kNone;
  FOpenedLen = 0;
  FFields.clear();
  FOpenObjects.clear();
}

const TGUID* TDataPacket::OpenFirstNode() {
  FReadPos = kDataPacketHeaderSize;
  return OpenAt(FReadPos);
}

// The max covers a read position of 0 after Clear. At the end of the records this returns nullptr.
const TGUID* TDataPacket::OpenNextNode() { return OpenAt(std::max(FReadPos, kDataPacketHeaderSize)); }

// A scan by ID that opens the first match. Unlike Exists, a miss closes any open record and
// throws. OpenNextNode then continues after the found record.
const TGUID* TDataPacket::OpenNode(const TGUID& ID) {
  const size_t end = RecordsEnd();
  for (size_t pos = kDataPacketHeaderSize; pos < end;) {
    const size_t next = CheckedRecordEnd(pos, "TDataPacket.OpenNode");
    if (std::memcmp(FBuffer.get() + pos + kIDAt, &ID, sizeof(TGUID)) == 0) return OpenAt(pos);
    pos = next;
  }
  CloseNode();
  throw OXNException("TDataPacket.OpenNode: Node not found");
}

// Parses every field of the record into FFields, with offsets from the buffer's start. The opened
// state is set only after all fields parse, so a failure leaves no record open.
const TGUID* TDataPacket::OpenAt(size_t Pos) {
  static constexpr const char* kWhere = "TDataPacket.OpenNode";
  CloseNode();
  if (Pos >= RecordsEnd()) return nullptr;
  const size_t end = CheckedRecordEnd(Pos, kWhere);
  const uint8_t* rec = FBuffer.get() + Pos;
  const uint32_t count = Get32(rec + kFieldsCountAt);
  size_t at = Pos + Get16(rec + kFieldsOffsetAt);
  // Every field takes at least two bytes (type and name): a larger count is damage, not a reason to allocate.
  if (count > (end - at) / 2) {
    Damaged(kWhere, "FieldsCount " + std::to_string(count) + " does not fit the node record at offset " +
                        std::to_string(Pos) + ".");
  }
  try {
    FFields.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      FFields.push_back(ParseField(at, end, kWhere));
      // The next field begins right after this field's data.
      at = FFields.back().DataOffset() + FFields.back().Header.DataSize;
    }
  } catch (...) {
    FFields.clear();
    throw;
  }
  FOpenedPos = Pos;
  FOpenedLen = end - Pos;
  std::memcpy(&FOpenedID, rec + kIDAt, sizeof(TGUID));
  FReadPos = end;
  return &FOpenedID;
}

namespace {

// The field at Pos of Buf, which must end by Limit; errors give its offset as Pos + Shown (where Buf would
// stand in a packet).
TDPField ParseFieldIn(const uint8_t* buf, size_t Pos, size_t Limit, const char* Where, size_t Shown) {
  // Reports the field's offset as Pos + Shown.
  auto cut = [&](const char* what) {
    Damaged(Where, std::string("field at offset ") + std::to_string(Pos + Shown) + " " + what + ".");
  };
  if (Pos >= Limit) cut("runs past its record");
  TDPField field;
  field.FieldOffset = Pos;
  TNodeFieldHeader& h = field.Header;
  h.ValType = buf[Pos];
  if (!ValidType(h.ValType)) throw OXNIllegalValTypeException(kIllegalValTypeText);
  size_t at = Pos + 1;
  // Fixed-size fields carry no size bytes in the record.
  if (const uint8_t fixed = FixedSize(h.ValType)) {
    h.DataSize = fixed;
  } else if (h.ValType != ftAnsiString) {
    if (Limit - at < 4) cut("has its size cut short");
    h.DataSize = Get32(buf + at);
    at += 4;
    // The top bit marks the item form, whose two 16-bit counts follow the size.
    if (h.DataSize & 0x80000000u) {
      if (Limit - at < 4) cut("has its item counts cut short");
      h.DataSize &= 0x7FFFFFFFu;
      h.ItemCount = Get16(buf + at);
      h.ItemSize = Get16(buf + at + 2);
      at += 4;
    }
  }
  if (at >= Limit) cut("has no name");
  // Bit 7 set marks a one-byte name, whose character is the low seven bits.
  if (buf[at] & 0x80) {
    h.OneByteName = true;
    h.NameChar = static_cast<char>(buf[at] & 0x7F);
    h.NameOffset = at;
    h.NameLen = 1;
    at += 1;
  } else {
    const auto* zero = static_cast<const uint8_t*>(std::memchr(buf + at, 0, Limit - at));
    if (!zero) cut("has a name without terminator");
    h.NameOffset = at;
    h.NameLen = static_cast<uint32_t>(zero - (buf + at));
    at += h.NameLen + 1;
  }
  // A text's size is found from its terminator and counts it: "abc" stored as abc\0 has DataSize
  // 4.
  if (h.ValType == ftAnsiString) {
    const auto* zero = at < Limit ? static_cast<const uint8_t*>(std::memchr(buf + at, 0, Limit - at)) : nullptr;
    if (!zero) cut("has a text without terminator");
    h.DataSize = static_cast<uint32_t>(zero - (buf + at) + 1);
  }
  // Written as a subtraction so a huge DataSize cannot overflow the comparison.
  if (h.DataSize > Limit - at) {
    cut(("has " + std::to_string(h.DataSize) + " bytes of data, more than its record holds").c_str());
  }
  // Type, size, counts and name bytes together: where this field's data starts, relative to Pos.
  field.FieldHeaderLen = static_cast<uint32_t>(at - Pos);
  return field;
}

}  // namespace

// Offsets here are within the packet's own buffer, so Shown is 0.
TDPField TDataPacket::ParseField(size_t Pos, size_t Limit, const char* Where) const {
  return ParseFieldIn(FBuffer.get(), Pos, Limit, Where, 0);
}

// Points into the buffer: valid only until the packet is written to, cleared or reloaded.
const OXNNodeHeader* TDataPacket::OpenedNode() const {
  return FOpenedPos == kNone ? nullptr : reinterpret_cast<const OXNNodeHeader*>(FBuffer.get() + FOpenedPos);
}

// The key is bounded by its room before FieldsOffset and converted back to UTF-8. No open record
// gives an empty string.
std::string TDataPacket::OpenedNodeKey() const {
  if (FOpenedPos == kNone) return {};
  const uint8_t* key = FBuffer.get() + FOpenedPos + kNodeHeaderSize;
  const size_t room = Get16(FBuffer.get() + FOpenedPos + kFieldsOffsetAt) - kNodeHeaderSize;
  return ToUtf8(key, strnlen(reinterpret_cast<const char*>(key), room));
}

// Lookups see the innermost open embedded object's fields, or the record's own fields when none is
// open.
const std::vector<TDPField>& TDataPacket::Scope() const {
  return FOpenObjects.empty() ? FFields : FOpenObjects.back().FieldArray;
}

void TDataPacket::CheckScope(const char* Where) const {
  if (FOpenedPos == kNone) Damaged(Where, "no node is opened.");
}

// The name is matched in its converted form: one-byte names against NameChar, longer ones byte by
// byte. The first match in record order wins, an empty name finds nothing, and the field's type is
// not checked.
const TDPField* TDataPacket::Find(std::string_view Name, const char* Where) const {
  CheckScope(Where);
  std::string scratch;
  const std::string_view name = ToAnsi(Name, scratch);
  const std::vector<TDPField>& scope = Scope();
  if (name.size() == 1) {
    for (const TDPField& f : scope) {
      if (f.Header.OneByteName && f.Header.NameChar == name[0]) return &f;
    }
  } else if (name.size() > 1) {
    const uint8_t* buf = FBuffer.get();
    for (const TDPField& f : scope) {
      if (!f.Header.OneByteName && f.Header.NameLen == name.size() &&
          std::memcmp(buf + f.Header.NameOffset, name.data(), name.size()) == 0) {
        return &f;
      }
    }
  }
  return nullptr;
}

// Index counts fields in the order they lie in the current scope.
const TDPField& TDataPacket::FieldAt(int Index, const char* Where) const {
  CheckScope(Where);
  const std::vector<TDPField>& scope = Scope();
  if (Index < 0 || static_cast<size_t>(Index) >= scope.size()) {
    Damaged(Where, "field index " + std::to_string(Index) + " out of range.");
  }
  return scope[static_cast<size_t>(Index)];
}

// Copies at most Size bytes and zero-fills the rest. ReadInteger on a 2-byte Word field therefore
// copies 2 bytes and zeroes the upper 2.
void TDataPacket::ReadFixedData(const TDPField& Field, void* Out, size_t Size) const {
  const size_t n = std::min<size_t>(Size, Field.Header.DataSize);
  std::memcpy(Out, FieldData(Field), n);
  if (n < Size) std::memset(static_cast<uint8_t*>(Out) + n, 0, Size - n);
}

// A missing field gives a value-initialised T, that is zero, and Found false.
template <typename T>
T TDataPacket::ReadValue(std::string_view Name, bool& Found, const char* Where) const {
  const TDPField* f = Find(Name, Where);
  Found = f != nullptr;
  T value{};
  if (f) ReadFixedData(*f, &value, sizeof value);
  return value;
}

int32_t TDataPacket::ReadInteger(std::string_view Name, bool& Found) const {
  return ReadValue<int32_t>(Name, Found, "TDataPacket.ReadInteger");
}
uint32_t TDataPacket::ReadCardinal(std::string_view Name, bool& Found) const {
  return ReadValue<uint32_t>(Name, Found, "TDataPacket.ReadCardinal");
}
// A Currency field is converted from its scaled integer. Any other field's first 8 bytes are taken
// as a double.
double TDataPacket::ReadDouble(std::string_view Name, bool& Found) const {
  const TDPField* f = Find(Name, "TDataPacket.ReadDouble");
  Found = f != nullptr;
  if (!f) return 0;
  if (f->Header.ValType == ftCurrency) {
    int64_t scaled;
    ReadFixedData(*f, &scaled, 8);
    return Currency::FromScaled(scaled).ToDouble();
  }
  double value;
  ReadFixedData(*f, &value, 8);
  return value;
}
// The raw scaled 64-bit value, whatever the field's type.
Currency TDataPacket::ReadCurrency(std::string_view Name, bool& Found) const {
  return Currency::FromScaled(ReadValue<int64_t>(Name, Found, "TDataPacket.ReadCurrency"));
}
// Dates and times are stored as 8-byte doubles.
TDateTime TDataPacket::ReadDateTime(std::string_view Name, bool& Found) const {
  return ReadValue<double>(Name, Found, "TDataPacket.ReadDateTime");
}
TDateTime TDataPacket::ReadDate(std::string_view Name, bool& Found) const {
  return ReadValue<double>(Name, Found, "TDataPacket.ReadDate");
}
TDateTime TDataPacket::ReadTime(std::string_view Name, bool& Found) const {
  return ReadValue<double>(Name, Found, "TDataPacket.ReadTime");
}
int64_t TDataPacket::ReadInt64(std::string_view Name, bool& Found) const {
  return ReadValue<int64_t>(Name, Found, "TDataPacket.ReadInt64");
}
// Any nonzero byte reads as true.
bool TDataPacket::ReadBoolean(std::string_view Name, bool& Found) const {
  return ReadValue<uint8_t>(Name, Found, "TDataPacket.ReadBoolean") != 0;
}
uint16_t TDataPacket::ReadWord(std::string_view Name, bool& Found) const {
  return ReadValue<uint16_t>(Name, Found, "TDataPacket.ReadWord");
}
int16_t TDataPacket::ReadSmallInt(std::string_view Name, bool& Found) const {
  return ReadValue<int16_t>(Name, Found, "TDataPacket.ReadSmallInt");
}
uint16_t TDataPacket::ReadEnum(std::string_view Name, bool& Found) const {
  return ReadValue<uint16_t>(Name, Found, "TDataPacket.ReadEnum");
}
TGUID TDataPacket::ReadGUID(std::string_view Name, bool& Found) const {
  return ReadValue<TGUID>(Name, Found, "TDataPacket.ReadGUID");
}
TGUID TDataPacket::ReadNodeRef(std::string_view Name, bool& Found) const {
  return ReadValue<TGUID>(Name, Found, "TDataPacket.ReadNodeRef");
}

// The length is bounded by the field's size before conversion to UTF-8.
std::string TDataPacket::ReadAnsiString(std::string_view Name, bool& Found) const {
  const TDPField* f = Find(Name, "TDataPacket.ReadAnsiString");
  Found = f != nullptr;
  if (!f) return {};
  const auto* text = reinterpret_cast<const char*>(FieldData(*f));
  return ToUtf8(FieldData(*f), strnlen(text, f->Header.DataSize));
}

// The pointer is into the buffer, and Size includes the terminator for text fields. It is valid
// until the packet changes.
const char* TDataPacket::ReadPAnsiChar(std::string_view Name, size_t& Size, bool& Found) const {
  const TDPField* f = Find(Name, "TDataPacket.ReadPAnsiChar");
  Found = f != nullptr;
  Size = f ? f->Header.DataSize : 0;
  return f ? reinterpret_cast<const char*>(FieldData(*f)) : nullptr;
}

void TDataPacket::ReadGUIDCollection(std::string_view Name, TGUIDCollection& Collection, bool& Found) const {
  const TDPField* f = Find(Name, "TDataPacket.ReadGUIDCollection");
  Found = f != nullptr;
  if (f) Collection.Load(FieldData(*f), f->Header.DataSize);
}

void TDataPacket::ReadNodeRefCollection(std::string_view Name, TGUIDCollection& Collection, bool& Found) const {
  const TDPField* f = Find(Name, "TDataPacket.ReadNodeRefCollection");
  Found = f != nullptr;
  if (f) Collection.Load(FieldData(*f), f->Header.DataSize);
}

// Params are cleared even when the field is missing.
void TDataPacket::ReadParams(std::string_view Name, OXNParams& Params, bool& Found) const {
  const TDPField* f = Find(Name, "TDataPacket.ReadParams");
  Found = f != nullptr;
  Params.Clear();
  if (f) Params.Load(FieldData(*f), f->Header.DataSize);
}

void TDataPacket::ReadMemBuffer(std::string_view Name, TMemBuffer& Buffer, bool& Found) const {
  const TDPField* f = Find(Name, "TDataPacket.ReadMemBuffer");
  Found = f != nullptr;
  Buffer.Clear();
  if (f) Buffer.Append(FieldData(*f), f->Header.DataSize);
}

// LoadData, not Clear and Append: a BLOB field of a node being read must not be fetched from its
// database first, nor count as an edit.
void TDataPacket::ReadBLOB(std::string_view Name, TMemBuffer& Buffer, bool& Found) const {
  const TDPField* f = Find(Name, "TDataPacket.ReadBLOB");
  Found = f != nullptr;
  // Empties the buffer even when the field is missing.
  Buffer.LoadData(nullptr, 0);
  if (f) Buffer.LoadData(FieldData(*f), f->Header.DataSize);
}

// Looks up the list WriteChildren stored under the same name; its ftChildren type is not checked.
bool TDataPacket::ReadChildren(TGUIDCollection& Collection) const {
  bool found;
  ReadGUIDCollection(kChildrenName, Collection, found);
  return found;
}

// The field at Index is read as up to 16 bytes, whatever its type.
TGUID TDataPacket::ReadNodeRef(int Index) const {
  TGUID id;
  ReadFixedData(FieldAt(Index, "TDataPacket.ReadNodeRef"), &id, sizeof id);
  return id;
}

void TDataPacket::ReadNodeRefCollection(int Index, TGUIDCollection& Collection) const {
  const TDPField& f = FieldAt(Index, "TDataPacket.ReadNodeRefCollection");
  Collection.Load(FieldData(f), f.Header.DataSize);
}

void TDataPacket::ReadMemBuffer(int Index, TMemBuffer& Buffer) const {
  const TDPField& f = FieldAt(Index, "TDataPacket.ReadMemBuffer");
  Buffer.Clear();
  Buffer.Append(FieldData(f), f.Header.DataSize);
}

bool TDataPacket::FieldExists(std::string_view Name) const { return Find(Name, "TDataPacket.FieldExists") != nullptr; }

// A missing field gives type 0 and zero sizes.
TFieldType TDataPacket::GetFieldDescription(std::string_view Name, uint16_t& ItemCount, uint16_t& ItemSize,
                                            uint32_t& DataSize) const {
  const TDPField* f = Find(Name, "TDataPacket.GetFieldDescription");
  ItemCount = f ? f->Header.ItemCount : 0;
  ItemSize = f ? f->Header.ItemSize : 0;
  DataSize = f ? f->Header.DataSize : 0;
  return f ? f->Header.ValType : 0;
}

// The name comes back in UTF-8, or as the single character for a one-byte name.
TFieldType TDataPacket::GetFieldDescription(int Index, std::string& Name, uint16_t& ItemCount, uint16_t& ItemSize,
                                            uint32_t& DataSize) const {
  const TDPField& f = FieldAt(Index, "TDataPacket.GetFieldDescription");
  if (f.Header.OneByteName) {
    Name.assign(1, f.Header.NameChar);
  } else {
    Name = ToUtf8(FBuffer.get() + f.Header.NameOffset, f.Header.NameLen);
  }
  ItemCount = f.Header.ItemCount;
  ItemSize = f.Header.ItemSize;
  DataSize = f.Header.DataSize;
  return f.Header.ValType;
}

// Looks only among embedded-object fields of the current scope, so opening a nested object needs
// its parent opened first. It returns -1 when nothing matches, an empty name included. Otherwise
// it pushes the object as the new scope and returns its field's offset.
int64_t TDataPacket::OpenEmbeddedObject(std::string_view Name) {
  static constexpr const char* kWhere = "TDataPacket.OpenEmbeddedObject";
  CheckScope(kWhere);
  std::string scratch;
  const std::string_view name = ToAnsi(Name, scratch);
  const TDPField* object = nullptr;
  for (const TDPField& f : Scope()) {
    if (f.Header.ValType != ftEmbeddedObject) continue;
    const bool match = name.size() == 1 ? f.Header.OneByteName && f.Header.NameChar == name[0]
                                        : !f.Header.OneByteName && f.Header.NameLen == name.size() &&
                                              std::memcmp(FBuffer.get() + f.Header.NameOffset, name.data(),
                                                          name.size()) == 0;
    if (match && !name.empty()) {
      object = &f;
      break;
    }
  }
  if (!object) return -1;
  if (FOpenObjects.size() >= kMaxEmbeddedObjectDepth) Damaged(kWhere, "embedded objects nested too deep.");
  TEmbeddedObjectDescr descr;
  descr.Name.assign(Name);
  descr.Pos = object->FieldOffset;
  descr.HeaderLen = object->FieldHeaderLen;
  descr.DataPos = object->DataOffset();
  descr.DataLen = object->Header.DataSize;
  descr.Len = descr.HeaderLen + descr.DataLen;
  descr.FieldArray.reserve(5);
  const size_t end = descr.DataPos + descr.DataLen;
  // No field count is stored for an object, so its fields are parsed until its data ends.
  for (size_t at = descr.DataPos; at < end;) {
    descr.FieldArray.push_back(ParseField(at, end, kWhere));
    at = descr.FieldArray.back().DataOffset() + descr.FieldArray.back().Header.DataSize;
  }
  descr.FieldCount = static_cast<int>(descr.FieldArray.size());
  FOpenObjects.push_back(std::move(descr));
  return static_cast<int64_t>(FOpenObjects.back().Pos);
}

// Pops the innermost object, so lookups return to the enclosing scope.
void TDataPacket::CloseEmbeddedObject() {
  if (FOpenObjects.empty()) throw OXNException("TDataPacket.CloseEmbeddedObject: no embedded object is open.");
  FOpenObjects.pop_back();
}

const TEmbeddedObjectDescr* TDataPacket::ReadEmbeddedObjectDescr() const {
  return FOpenObjects.empty() ? nullptr : &FOpenObjects.back();
}

// Loads extra data, then fields, from the named object. The depth is restored on both paths, so
// objects the load opened do not stay open.
void TDataPacket::ReadObject(std::string_view Name, OXNObject& Object, bool& Found) {
  const size_t depth = FOpenObjects.size();
  Found = OpenEmbeddedObject(Name) >= 0;
  if (!Found) return;
  try {
    Object.LoadExtraData(*this);
    Object.LoadFields(*this, true);
  } catch (...) {
    FOpenObjects.resize(depth);
    throw;
  }
  FOpenObjects.resize(depth);
}

// Collects the record's top-level ftNodeRef and ftNodeRefCollection fields only; references inside
// embedded objects are not included. The collection is cleared first.
void TDataPacket::OpenedNodeRefs(TGUIDCollection& Collection) const {
  CheckScope("TDataPacket.OpenedNodeRefs");
  Collection.Clear();
  for (const TDPField& f : FFields) {
    if (f.Header.ValType == ftNodeRef) {
      TGUID id;
      ReadFixedData(f, &id, sizeof id);
      Collection.Add(id);
    } else if (f.Header.ValType == ftNodeRefCollection) {
      const uint8_t* data = FieldData(f);
      // Trailing bytes short of a whole GUID are skipped.
      for (size_t i = 0; i + sizeof(TGUID) <= f.Header.DataSize; i += sizeof(TGUID)) {
        Collection.Add(TGUID::FromBytes(data + i));
      }
    }
  }
}

// Collects a bare record image's references without loading it into a packet. Errors give offsets
// as if the record were a packet's first record. References are appended to Refs.
void TDataPacket::RecordNodeRefs(std::span<const uint8_t> Record, std::vector<TGUID>& Refs) {
  // BeginNode's checks of the record; as the only record of a packet it then passes CheckedRecordEnd.
  if (Record.size() < kNodeHeaderSize + 1) throw OXNException("TDataPacket.BeginNode: damaged node record.");
  const uint8_t* rec = Record.data();
  const uint16_t fieldsOffset = Get16(rec + kFieldsOffsetAt);
  if (fieldsOffset <= kNodeHeaderSize || fieldsOffset > Record.size() || rec[fieldsOffset - 1] != 0) {
    throw OXNException("TDataPacket.BeginNode: damaged node record.");
  }
  // OpenAt's walk of the fields, with the offsets a packet would give in its errors.
  static constexpr const char* kWhere = "TDataPacket.OpenNode";
  const size_t end = Record.size();
  const uint32_t count = Get32(rec + kFieldsCountAt);
  size_t at = fieldsOffset;
  if (count > (end - at) / 2) {
    Damaged(kWhere, "FieldsCount " + std::to_string(count) + " does not fit the node record at offset " +
                        std::to_string(kDataPacketHeaderSize) + ".");
  }
  const size_t begin = Refs.size();
  try {
    for (uint32_t i = 0; i < count; ++i) {
      const TDPField f = ParseFieldIn(rec, at, end, kWhere, kDataPacketHeaderSize);
      at = f.DataOffset() + f.Header.DataSize;
      if (f.Header.ValType == ftNodeRef) {
        // ReadFixedData's copy: a NodeRef field is 16 bytes, as FixedSize gives it.
        TGUID id{};
        std::memcpy(&id, rec + f.DataOffset(), std::min<size_t>(sizeof id, f.Header.DataSize));
        Refs.push_back(id);
      } else if (f.Header.ValType == ftNodeRefCollection) {
        const uint8_t* data = rec + f.DataOffset();
        for (size_t j = 0; j + sizeof(TGUID) <= f.Header.DataSize; j += sizeof(TGUID)) {
          Refs.push_back(TGUID::FromBytes(data + j));
        }
      }
    }
  } catch (...) {
    // The record could not be opened: no reference of it is handed out.
    Refs.resize(begin);
    throw;
  }
}

// Unlike the collection overload, this appends to Refs without clearing it.
void TDataPacket::OpenedNodeRefs(std::vector<TGUID>& Refs) const {
  CheckScope("TDataPacket.OpenedNodeRefs");
  for (const TDPField& f : FFields) {
    if (f.Header.ValType == ftNodeRef) {
      TGUID id;
      ReadFixedData(f, &id, sizeof id);
      Refs.push_back(id);
    } else if (f.Header.ValType == ftNodeRefCollection) {
      const uint8_t* data = FieldData(f);
      for (size_t i = 0; i + sizeof(TGUID) <= f.Header.DataSize; i += sizeof(TGUID)) {
        Refs.push_back(TGUID::FromBytes(data + i));
      }
    }
  }
}

// ---- Compression

namespace OXN {

// Deflates the body into FCompressed and marks the header as compressed, with stored = header +
// compressed size and plain = bytes written. Header and Body point into the packet and stay valid
// until it is written to, cleared or compressed again. A later Data() call rewrites the header as
// uncompressed.
void CompressDataPacket(TDataPacket& Packet, const uint8_t*& Header, std::span<const uint8_t>& Body,
                        OXNCompressionLevel Level) {
  Packet.Reserve(0);
  std::vector<uint8_t>().swap(Packet.FCompressed);
  // crlMax maps to 9, crlNormal to -1 and any other level to 1; the number is passed to ZCompress
  // as its level.
  const int level = Level == crlMax ? 9 : Level == crlNormal ? -1 : 1;
  size_t stored = kDataPacketHeaderSize;
  // An empty packet gets no body and a stored length of the header alone, which SetData accepts.
  if (Packet.FWritePos > kDataPacketHeaderSize) {
    Packet.FCompressed = ZCompress(Packet.FBuffer.get() + kDataPacketHeaderSize,
                                   Packet.FWritePos - kDataPacketHeaderSize, level);
    // The stored length must still fit the header's 32 bits.
    if (Packet.FCompressed.size() > kMaxDataPacketSize - kDataPacketHeaderSize) {
      std::vector<uint8_t>().swap(Packet.FCompressed);
      throw OXNException("OXN.CompressDataPacket: the compressed packet would pass 4 GiB.");
    }
    stored += Packet.FCompressed.size();
  }
  Packet.WriteHeader(static_cast<uint32_t>(stored), static_cast<uint32_t>(Packet.FWritePos), 1);
  Header = Packet.FBuffer.get();
  Body = std::span<const uint8_t>(Packet.FCompressed);
}

void AddDataPacket(OXNParams& Params, std::string_view Name, TDataPacket& Packet) {
  // Data() refreshes the header as uncompressed before the image is handed over.
  const uint8_t* data = Packet.Data();
  Params.AddDataPacketImage(Name, data, Packet.BufferLen());
}

void AddCompressedDataPacket(OXNParams& Params, std::string_view Name, TDataPacket& Packet,
                             OXNCompressionLevel Level) {
  const uint8_t* header;
  std::span<const uint8_t> body;
  CompressDataPacket(Packet, header, body, Level);
  // Header and body are passed separately, so the compressed body is not copied behind the header
  // here.
  Params.AddData2(Name, ftDataPacket, static_cast<int64_t>(body.size()), kDataPacketHeaderSize, body.data(), header);
}

void GetDataPacket(const OXNParams& Params, std::string_view Name, TDataPacket& Packet) {
  // Clearing first means a missing or damaged image leaves the packet empty.
  Packet.Clear();
  const std::span<const uint8_t> image = Params.GetDataPacketImage(Name);
  Packet.SetData(image.data(), image.size());  // clears the packet again on failure
}

}  // namespace OXN

}  // namespace kv
