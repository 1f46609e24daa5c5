// Parameter blocks: adding, typed reading, and the checked binary form.
#include "engine/OXNParams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/Text.h"
#include "engine/OXNExcept.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

namespace {

// Every length in the binary form is a signed 32-bit value, so no block may exceed this.
constexpr uint64_t kMaxBlockLen = std::numeric_limits<int32_t>::max();
// The header is copied as raw struct bytes, so its size is the size of the struct.
constexpr size_t kHeaderLen = sizeof(OXNParamsHeader);
// An entry takes its name's bytes, the zero, Offset, Len and ValueType.
constexpr size_t kEntryFixedLen = 1 + 4 + 4 + 1;

// Builds messages of the form "operation: what".
std::string Text(const char* operation, const char* what) { return std::string(operation) + ": " + what; }

// Every structural failure of Load ends here with the description of what was wrong.
[[noreturn]] void Damaged(const std::string& what) {
  throw OXNException("TDPParams.Load: blok parametrów jest uszkodzony (" + what + ").");
}

// The names and texts of the binary form are code page 1250; ASCII needs no conversion.
size_t AnsiLen(std::string_view utf8) { return IsAscii(utf8) ? utf8.size() : Utf8ToAnsi(utf8).size(); }

// ASCII bytes are taken as they are; anything else is converted from the code page to UTF-8.
std::string FromAnsi(std::string_view bytes) { return IsAscii(bytes) ? std::string(bytes) : AnsiToUtf8(bytes); }

// A text of Len bytes without its terminating zero (all of them when the last is not a zero). A zero byte
// inside stays part of the text: cut there, "jan\0evil" would read as "jan", and the reader, not the
// writer, would choose what the text says.
std::string_view CText(const uint8_t* data, size_t len) {
  // A Len of 3 for the bytes 'a','b',0 gives "ab"; a Len of 2 for 'a','b' also gives "ab".
  if (len > 0 && data[len - 1] == 0) --len;
  return {reinterpret_cast<const char*>(data), len};
}

// memcpy reads the value from any position, since table and data entries have no alignment.
template <typename T>
T ReadLE(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Reads a collection's items under its read lock.
template <typename Collection>
class TReadLock {
 public:
  // The read lock is released in the destructor, so an exception thrown while adding still ends
  // the read. Copying is deleted so that EndRead runs once.
  explicit TReadLock(const Collection& c) : FC(c) { FC.BeginRead(); }
  ~TReadLock() { FC.EndRead(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

 private:
  const Collection& FC;
};

}  // namespace

OXNParams::OXNParams() : OXNParams(nullptr) {}

// The data area starts with kInitialBufLen uninitialised bytes; only the first FParamsDataLen
// bytes are ever meaningful.
OXNParams::OXNParams(OXNObject* owner)
    : OXNField(owner), FParamsData(std::make_unique_for_overwrite<uint8_t[]>(kInitialBufLen)),
      FParamsBufLen(kInitialBufLen) {}

// ---- adding ---------------------------------------------------------------------------------------------

void OXNParams::CheckAdd(std::string_view name, uint64_t len, const char* operation, const char* existsText) const {
  // Duplicate names are refused. A name holding a zero is refused because the binary form ends
  // each name with one.
  if (IndexOfParam(name) >= 0) throw OXNException(existsText);
  if (name.find('\0') != std::string_view::npos)
    throw OXNException(Text(operation, "nazwa parametru zawiera bajt zerowy."));
  // The form's lengths are signed 32-bit: refuse what could not be written whole.
  const uint64_t after = kHeaderLen + FTableBound + name.size() + kEntryFixedLen + uint64_t(FParamsDataLen);
  // len is bounded on its own first, so the sum that follows cannot overflow.
  if (len > kMaxBlockLen || after + len > kMaxBlockLen)
    throw OXNException(Text(operation, "blok parametrów przekroczyłby 2 GB."));
}

// Capacity doubles; if that is still too small, needed is rounded down to a multiple of 4096 and
// 4096 added. A buffer of 1000 needing 5000 becomes 8192. Only the bytes in use are copied across.
void OXNParams::Reserve(uint64_t needed) {
  if (needed <= FParamsBufLen) return;
  uint64_t capacity = uint64_t(FParamsBufLen) * 2;
  if (capacity < needed) capacity = (needed & ~uint64_t{0xFFF}) + 4096;
  auto grown = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
  if (FParamsDataLen > 0) std::memcpy(grown.get(), FParamsData.get(), static_cast<size_t>(FParamsDataLen));
  FParamsData = std::move(grown);
  FParamsBufLen = static_cast<size_t>(capacity);
}

// The new entry's offset is the data length before the add. FTableBound grows by the UTF-8 name
// length plus the fixed entry bytes.
void OXNParams::Commit(std::string_view name, int32_t len, TFieldType valueType) {
  if (FParams.size() == FParams.capacity()) FParams.reserve(FParams.size() * 2 + 2);
  FParams.push_back(OXNParam{std::string(name), FParamsDataLen, len, valueType});
  FParamsDataLen += len;
  FTableBound += name.size() + kEntryFixedLen;
}

// The order matters. Checking first means a refused add changes nothing. The fill runs before
// Commit, so a fill that reads this block sees it without the new entry. FieldChanged comes last.
template <typename Fill>
void OXNParams::AddWith(std::string_view name, uint64_t len, TFieldType valueType, Fill&& fill, const char* operation,
                        const char* existsText) {
  CheckAdd(name, len, operation, existsText);
  BeginEdit();
  Reserve(uint64_t(FParamsDataLen) + len);
  fill(FParamsData.get() + FParamsDataLen);
  Commit(name, static_cast<int32_t>(len), valueType);
  FieldChanged();
}

namespace {
// A source of bytes that may lie inside the block's own data area, which growing moves.
struct TSource {
  const uint8_t* Ptr;
  ptrdiff_t At;  // offset in the data area, -1 when outside
  // Records the source's offset when it lies in this block's area. Once Reserve has swapped the
  // area, Resolve then finds the same bytes in the new one: a source at area + 40 resolves to
  // newArea + 40.
  TSource(const void* p, const uint8_t* area, size_t areaLen) : Ptr(static_cast<const uint8_t*>(p)), At(-1) {
    const auto a = reinterpret_cast<uintptr_t>(area), q = reinterpret_cast<uintptr_t>(p);
    if (p && q >= a && q < a + areaLen) At = static_cast<ptrdiff_t>(q - a);
  }
  const uint8_t* Resolve(const uint8_t* area) const { return At >= 0 ? area + At : Ptr; }
};
}  // namespace

// The source position is captured before AddWith, because data may point at one of this block's
// own values, which Reserve can move.
void OXNParams::AddData(std::string_view name, const void* data, size_t len, TFieldType valueType) {
  const TSource src(data, FParamsData.get(), FParamsBufLen);
  AddWith(
      name, len, valueType,
      [&](uint8_t* dest) {
        // A zero length copies nothing, so data may be null then.
        if (len > 0) std::memcpy(dest, src.Resolve(FParamsData.get()), len);
      },
      "OXNParams.AddData", "OXNParams.AddData: parametr istnieje.");
}

void OXNParams::AddData2(std::string_view name, TFieldType valueType, int64_t bodyLen, size_t headLen,
                         const void* body, const void* head) {
  // A negative body length counts as no body. The head bytes come first, followed directly by the
  // body.
  const size_t bodyBytes = bodyLen > 0 ? static_cast<size_t>(bodyLen) : 0;
  const TSource headSrc(head, FParamsData.get(), FParamsBufLen);
  const TSource bodySrc(body, FParamsData.get(), FParamsBufLen);
  AddWith(
      name, uint64_t(headLen) + bodyBytes, valueType,
      [&](uint8_t* dest) {
        if (headLen > 0) std::memcpy(dest, headSrc.Resolve(FParamsData.get()), headLen);
        if (bodyBytes > 0) std::memcpy(dest + headLen, bodySrc.Resolve(FParamsData.get()), bodyBytes);
      },
      "OXNParams.AddData2", "OXNParams.AddData2: parametr już istnieje.");
}

template <typename T>
void OXNParams::AddFixed(std::string_view name, TFieldType type, const T& value) {
  // Values are stored by byte copy, so only trivially copyable types are accepted.
  static_assert(std::is_trivially_copyable_v<T>);
  AddData(name, &value, sizeof value, type);
}

void OXNParams::AddInteger(std::string_view name, int32_t value) { AddFixed(name, ftInteger, value); }
void OXNParams::AddCardinal(std::string_view name, uint32_t value) { AddFixed(name, ftCardinal, value); }
void OXNParams::AddDouble(std::string_view name, double value) { AddFixed(name, ftDouble, value); }
void OXNParams::AddBoolean(std::string_view name, bool value) {
  // Stored as one byte, 1 or 0. GetBoolean treats any non-zero byte as true.
  AddFixed(name, ftBoolean, static_cast<uint8_t>(value ? 1 : 0));
}
// Stored as the scaled 64-bit integer, which GetCurrency rebuilds with FromScaled.
void OXNParams::AddCurrency(std::string_view name, Currency value) { AddFixed(name, ftCurrency, value.Value); }
void OXNParams::AddNodeRef(std::string_view name, const TGUID& value) { AddFixed(name, ftNodeRef, value); }
void OXNParams::AddDateTime(std::string_view name, TDateTime value) { AddFixed(name, ftDateTime, value); }
void OXNParams::AddVID(std::string_view name, const TVID& value) { AddFixed(name, ftVID, value); }
void OXNParams::AddGUID(std::string_view name, const TGUID& value) { AddFixed(name, ftGUID, value); }
void OXNParams::AddInt64(std::string_view name, int64_t value) { AddFixed(name, ftInt64, value); }
void OXNParams::AddDate(std::string_view name, TDate value) { AddFixed(name, ftDate, value); }
void OXNParams::AddTime(std::string_view name, TTime value) { AddFixed(name, ftTime, value); }
void OXNParams::AddWord(std::string_view name, uint16_t value) { AddFixed(name, ftWord, value); }
void OXNParams::AddSmallInt(std::string_view name, int16_t value) { AddFixed(name, ftSmallInt, value); }
void OXNParams::AddEnum(std::string_view name, uint16_t value) { AddFixed(name, ftEnum, value); }

// Text is stored in the code page with a terminating zero counted in Len: "ab" takes 3 bytes.
// converted keeps non-ASCII bytes alive until the fill has copied them.
void OXNParams::AddText(std::string_view name, std::string_view value, TFieldType valueType) {
  std::string converted;
  const std::string_view bytes = IsAscii(value) ? value : std::string_view(converted = Utf8ToAnsi(value));
  AddWith(
      name, uint64_t(bytes.size()) + 1, valueType,
      [&](uint8_t* dest) {
        if (!bytes.empty()) std::memcpy(dest, bytes.data(), bytes.size());
        dest[bytes.size()] = 0;
      },
      "OXNParams.AddData", "OXNParams.AddData: parametr istnieje.");
}

void OXNParams::AddAnsiString(std::string_view name, std::string_view value) { AddText(name, value, ftAnsiString); }

void OXNParams::AddMemBuffer(std::string_view name, const TMemBuffer& buffer) {
  AddData(name, buffer.Data(), buffer.DataLen(), ftMemBuffer);
}

// With skipIfEmpty, an empty collection adds no entry at all; otherwise it adds a zero-length one.
// A bucketed collection is serialised through AppendTo, and any other is stored as its raw table.
void OXNParams::AddGUIDCollection(std::string_view name, const TGUIDCollection& collection, bool skipIfEmpty) {
  TReadLock lock(collection);
  if (skipIfEmpty && collection.Count() == 0) return;
  if (collection.UseBuckets()) {
    std::vector<uint8_t> bytes;
    collection.AppendTo(bytes);
    AddData(name, bytes.data(), bytes.size(), ftGUIDCollection);
  } else {
    // GetTable is only reachable through a non-const collection; the table is only read here.
    const std::span<TGUID> table = const_cast<TGUIDCollection&>(collection).GetTable();
    AddData(name, table.data(), table.size_bytes(), ftGUIDCollection);
  }
}

void OXNParams::AddNodeRefCollection(std::string_view name, const TGUIDCollection& collection) {
  TReadLock lock(collection);
  const std::span<TGUID> table = const_cast<TGUIDCollection&>(collection).GetTable();
  AddData(name, table.data(), table.size_bytes(), ftNodeRefCollection);
}

void OXNParams::AddVIDCollection(std::string_view name, const TVIDCollection& collection) {
  TReadLock lock(collection);
  const std::span<TVID> table = const_cast<TVIDCollection&>(collection).GetTable();
  AddData(name, table.data(), table.size_bytes(), ftVIDCollection);
}

void OXNParams::AddParams(std::string_view name, const OXNParams& params) {
  // WriteImage fills exactly this many bytes, the same size CheckAdd has validated.
  const uint64_t size = params.ImageSize();
  // Written straight into the data area; when Params is this block, its form as it was before the add
  // (the entry is recorded after the write).
  AddWith(
      name, size, ftParams, [&](uint8_t* dest) { params.WriteImage(dest, size); }, "OXNParams.AddData",
      "OXNParams.AddData: parametr istnieje.");
}

// The delimiter and quote character are set on the caller's list. GetStringList sets the same pair
// before parsing the text back.
void OXNParams::AddStringList(std::string_view name, TVXAnsiStrings& list) {
  list.SetDelimiter('|');
  list.SetQuoteChar('~');
  AddText(name, list.DelimitedText(), ftStringList);
}

void OXNParams::AddDataPacketImage(std::string_view name, const void* data, size_t len) {
  AddData(name, data, len, ftDataPacket);
}

void OXNParams::AddPageSetImage(std::string_view name, const void* data, size_t len) {
  AddData(name, data, len, ftPageSet);
}

// ---- reading ------------------------------------------------------------------------------------------

int OXNParams::IndexOfParam(std::string_view name) const {
  // A linear search with an exact byte comparison of UTF-8 names. Since adds refuse duplicates, at
  // most one entry matches in blocks built by adding.
  for (size_t i = 0; i < FParams.size(); ++i)
    if (FParams[i].Name == name) return static_cast<int>(i);
  return -1;
}

TFieldType OXNParams::ValueType(std::string_view name) const {
  const int i = IndexOfParam(name);
  // A missing name gives type 0 instead of throwing.
  return i < 0 ? 0 : FParams[static_cast<size_t>(i)].ValueType;
}

// Returns null for a missing name and then leaves valueType and len untouched. The pointer refers
// into the data area and is only good until the next change.
const uint8_t* OXNParams::FindParamData(std::string_view name, TFieldType& valueType, int32_t& len) const {
  const int i = IndexOfParam(name);
  if (i < 0) return nullptr;
  const OXNParam& p = FParams[static_cast<size_t>(i)];
  valueType = p.ValueType;
  len = p.Len;
  return FParamsData.get() + p.Offset;
}

// Throws for a missing name, a different type (using wrongTypeText when given) or a value shorter
// than minLen. Longer values are accepted and read from their start.
OXNParams::TRange OXNParams::Lookup(std::string_view name, TFieldType type, const char* getter, size_t minLen,
                                    const char* wrongTypeText) const {
  const int i = IndexOfParam(name);
  if (i < 0) throw OXNException(Text(getter, "parametr nie istnieje."));
  const OXNParam& p = FParams[static_cast<size_t>(i)];
  if (p.ValueType != type) throw OXNException(wrongTypeText ? wrongTypeText : Text(getter, "błędny typ parametru."));
  if (static_cast<size_t>(p.Len) < minLen) throw OXNException(Text(getter, "błędna długość parametru."));
  return {FParamsData.get() + p.Offset, p.Len};
}

template <typename T>
T OXNParams::GetFixed(std::string_view name, TFieldType type, const char* getter, const char* wrongTypeText) const {
  // Reads the first sizeof(T) bytes of the value; Lookup has already checked that they exist.
  return ReadLE<T>(Lookup(name, type, getter, sizeof(T), wrongTypeText).Data);
}

int32_t OXNParams::GetInteger(std::string_view name) const {
  return GetFixed<int32_t>(name, ftInteger, "OXNParams.GetInteger");
}
uint32_t OXNParams::GetCardinal(std::string_view name) const {
  return GetFixed<uint32_t>(name, ftCardinal, "OXNParams.GetCardinal");
}
double OXNParams::GetDouble(std::string_view name) const {
  return GetFixed<double>(name, ftDouble, "OXNParams.GetDouble");
}
bool OXNParams::GetBoolean(std::string_view name) const {
  return GetFixed<uint8_t>(name, ftBoolean, "OXNParams.GetBoolean") != 0;
}
Currency OXNParams::GetCurrency(std::string_view name) const {
  return Currency::FromScaled(GetFixed<int64_t>(name, ftCurrency, "OXNParams.GetCurrency"));
}
TDateTime OXNParams::GetDateTime(std::string_view name) const {
  return GetFixed<double>(name, ftDateTime, "OXNParams.GetDateTime");
}
TDate OXNParams::GetDate(std::string_view name) const {
  return GetFixed<double>(name, ftDate, "OXNParams.GetDate", "OXNParams.GetDate: wrong param type.");
}
TTime OXNParams::GetTime(std::string_view name) const { return GetFixed<double>(name, ftTime, "OXNParams.GetTime"); }
int64_t OXNParams::GetInt64(std::string_view name) const {
  return GetFixed<int64_t>(name, ftInt64, "OXNParams.GetInt64");
}
uint16_t OXNParams::GetWord(std::string_view name) const {
  return GetFixed<uint16_t>(name, ftWord, "OXNParams.GetWord");
}
int16_t OXNParams::GetSmallInt(std::string_view name) const {
  return GetFixed<int16_t>(name, ftSmallInt, "OXNParams.GetSmallInt");
}
uint16_t OXNParams::GetEnum(std::string_view name) const {
  return GetFixed<uint16_t>(name, ftEnum, "OXNParams.GetEnum");
}
TGUID OXNParams::GetGUID(std::string_view name) const { return GetFixed<TGUID>(name, ftGUID, "OXNParams.GetGUID"); }
TVID OXNParams::GetVID(std::string_view name) const { return GetFixed<TVID>(name, ftVID, "OXNParams.GetVID"); }
TGUID OXNParams::GetNodeRef(std::string_view name) const {
  return GetFixed<TGUID>(name, ftNodeRef, "OXNParams.GetNodeRef");
}

std::string OXNParams::GetAnsiString(std::string_view name) const {
  const TRange r = Lookup(name, ftAnsiString, "OXNParams.GetAnsiString");
  // The terminating zero is dropped before conversion, so the result has no trailing NUL.
  return FromAnsi(CText(r.Data, static_cast<size_t>(r.Len)));
}

const char* OXNParams::GetPAnsiChar(std::string_view name, size_t& size) const {
  const TRange r = Lookup(name, ftAnsiString, "OXNParams.GetPAnsiChar");
  // The bytes are returned unconverted, in the code page. size includes the terminating zero when
  // the stored text has one.
  size = static_cast<size_t>(r.Len);
  return reinterpret_cast<const char*>(r.Data);
}

void OXNParams::GetGUIDCollection(std::string_view name, TGUIDCollection& collection) const {
  const TRange r = Lookup(name, ftGUIDCollection, "OXNParams.GetGUIDCollection");
  collection.Load(r.Data, static_cast<size_t>(r.Len));
}

std::vector<TGUID> OXNParams::GetGUIDs(std::string_view name) const {
  const TRange r = Lookup(name, ftGUIDCollection, "OXNParams.GetGUIDCollection");
  // The count is Len / sizeof(TGUID), rounded down; any leftover bytes are ignored.
  std::vector<TGUID> ids(static_cast<size_t>(r.Len) / sizeof(TGUID));
  if (!ids.empty()) std::memcpy(static_cast<void*>(ids.data()), r.Data, ids.size() * sizeof(TGUID));
  return ids;
}

void OXNParams::GetNodeRefCollection(std::string_view name, TGUIDCollection& collection) const {
  const TRange r = Lookup(name, ftNodeRefCollection, "OXNParams.GetNodeRefCollection");
  collection.Load(r.Data, static_cast<size_t>(r.Len));
}

void OXNParams::GetVIDCollection(std::string_view name, TVIDCollection& collection) const {
  const TRange r = Lookup(name, ftVIDCollection, "OXNParams.GetVIDCollection");
  collection.Load(r.Data, static_cast<size_t>(r.Len));
}

void OXNParams::GetParams(std::string_view name, OXNParams& params) const {
  const TRange r = Lookup(name, ftParams, "OXNParams.GetParams");
  // Params may be this very block; Load copies source bytes that lie in its own area before
  // overwriting it.
  params.Load(r.Data, static_cast<size_t>(r.Len));
}

void OXNParams::GetBuffer(std::string_view name, TMemBuffer& buffer) const {
  const TRange r = Lookup(name, ftMemBuffer, "OXNParams.GetBuffer");
  buffer.Write(r.Data, static_cast<size_t>(r.Len));
}

void OXNParams::GetStringList(std::string_view name, TVXAnsiStrings& list) const {
  const TRange r = Lookup(name, ftStringList, "OXNParams.GetStringList");
  list.SetDelimiter('|');
  list.SetQuoteChar('~');
  // Parsed with the same delimiter and quote character that AddStringList writes with.
  list.SetDelimitedText(FromAnsi(CText(r.Data, static_cast<size_t>(r.Len))));
}

std::span<const uint8_t> OXNParams::GetDataPacketImage(std::string_view name) const {
  // The span points into this block's data area and is valid only until the block next changes.
  const TRange r = Lookup(name, ftDataPacket, "OXNParams.GetDataPacket");
  return {r.Data, static_cast<size_t>(r.Len)};
}

std::span<const uint8_t> OXNParams::GetPageSetImage(std::string_view name) const {
  const TRange r = Lookup(name, ftPageSet, "OXNParams.GetPageSet");
  return {r.Data, static_cast<size_t>(r.Len)};
}

void OXNParams::GetParamInfo(std::string_view name, int& index, int32_t& len, TFieldType& valueType) const {
  index = IndexOfParam(name);
  // Unlike ValueType, a missing name throws here.
  if (index < 0) throw OXNException("OXNParams.GetParamInfo: parametr nie istnieje.");
  const OXNParam& p = FParams[static_cast<size_t>(index)];
  len = p.Len;
  valueType = p.ValueType;
}

void OXNParams::GetParamInfo(int index, std::string& name, int32_t& len, TFieldType& valueType) const {
  // The index is checked here because GetParam does not check it.
  if (index < 0 || index >= Count()) throw OXNException("OXNParams.GetParamInfo: indeks poza zakresem.");
  GetParam(index, name, len, valueType);
}

const uint8_t* OXNParams::GetParam(int index, std::string& name, int32_t& len, TFieldType& valueType) const {
  const OXNParam& p = FParams[static_cast<size_t>(index)];
  name = p.Name;
  len = p.Len;
  valueType = p.ValueType;
  return FParamsData.get() + p.Offset;
}

// ---- the whole block ----------------------------------------------------------------------------------

void OXNParams::Append(const OXNParams& other) {
  // Each entry is added again under its own name and type. A name already present here throws
  // midway, leaving the entries added before it.
  for (size_t i = 0; i < other.FParams.size(); ++i) {
    const OXNParam& p = other.FParams[i];
    AddData(p.Name, other.FParamsData.get() + p.Offset, static_cast<size_t>(p.Len), p.ValueType);
  }
}

// The data buffer keeps its allocation; only the lengths, the entries and the stored header are
// reset.
void OXNParams::Clear() {
  BeginEdit();
  FParams.clear();
  FParamsDataLen = 0;
  FTableBound = 0;
  FHeader = OXNParamsHeader{};
  FieldChanged();
}

// Starts from the header stored by the last Load and refreshes the signature, count and data
// length from the current state. The header's other fields stay as loaded.
OXNParamsHeader OXNParams::ParamsHeader() const {
  OXNParamsHeader h = FHeader;
  h.Signature = kOXNParamsSignature;
  h.Count = Count();
  h.ParamsDataLen = FParamsDataLen;
  return h;
}

// ---- the binary form ---------------------------------------------------------------------------------

uint64_t OXNParams::ImageSize() const {
  // One parameter "id" with 4 data bytes gives header + (2 + 10) + 4. Names are counted in code
  // page bytes, as WriteImage writes them.
  uint64_t size = kHeaderLen + uint64_t(FParamsDataLen);
  for (const OXNParam& p : FParams) size += AnsiLen(p.Name) + kEntryFixedLen;
  return size;
}

// dest must hold size bytes, the value ImageSize returns. The table length is derived as what
// remains after the header and the data.
void OXNParams::WriteImage(uint8_t* dest, uint64_t size) const {
  OXNParamsHeader h;
  h.Len = static_cast<int32_t>(size);
  h.ParamsTableLen = static_cast<int32_t>(size - kHeaderLen - uint64_t(FParamsDataLen));
  h.ParamsDataLen = FParamsDataLen;
  h.Count = Count();
  std::memcpy(dest, &h, kHeaderLen);
  uint8_t* out = dest + kHeaderLen;
  for (const OXNParam& p : FParams) {
    std::string converted;
    const std::string_view name =
        IsAscii(p.Name) ? std::string_view(p.Name) : std::string_view(converted = Utf8ToAnsi(p.Name));
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = 0;
    // Each entry is the name, a zero, Offset and Len as 4 bytes each, then the type byte: 10 fixed
    // bytes, matching kEntryFixedLen.
    std::memcpy(out, &p.Offset, 4);
    std::memcpy(out + 4, &p.Len, 4);
    out[8] = p.ValueType;
    out += 9;
  }
  // The data area follows the table directly. Entry offsets count from its start, not from the
  // block's.
  if (FParamsDataLen > 0) std::memcpy(out, FParamsData.get(), static_cast<size_t>(FParamsDataLen));
}

// Grows the buffer by the image size, writes at its position and advances past the image. Returns
// the number of bytes written.
int32_t OXNParams::AppendParamsData(TMemBuffer& buffer) const {
  const uint64_t size = ImageSize();
  // Adding refuses anything larger; a loaded block has the size it was loaded with.
  if (size > kMaxBlockLen) throw OXNException("OXNParams.AppendParamsData: blok parametrów przekracza 2 GB.");
  buffer.Expand(static_cast<size_t>(size));
  WriteImage(buffer.GetBufferPositionAddress(), size);
  buffer.MovePosition(static_cast<int64_t>(size));
  return static_cast<int32_t>(size);
}

// An offset past the buffer's data is refused. Otherwise every remaining byte is offered, and the
// header's Len decides how many are used.
int32_t OXNParams::Load(const TMemBuffer& buffer, size_t offset) {
  const size_t len = buffer.DataLen();
  if (offset > len) Damaged("początek bloku za końcem bufora");
  return Load(buffer.Data() + offset, len - offset);
}

// Only the bytes up to the end of this block's area are copied. LoadChecked then checks that
// length like any other.
int32_t OXNParams::Load(const void* data, size_t size) {
  const auto at = reinterpret_cast<uintptr_t>(data), area = reinterpret_cast<uintptr_t>(FParamsData.get());
  if (at >= area && at < area + FParamsBufLen) {
    // A block nested in this one (GetParams into itself): loading overwrites the bytes being read.
    const std::vector<uint8_t> copy(
        static_cast<const uint8_t*>(data),
        static_cast<const uint8_t*>(data) + std::min<size_t>(size, area + FParamsBufLen - at));
    return LoadChecked(copy.data(), copy.size());
  }
  return LoadChecked(static_cast<const uint8_t*>(data), size);
}

// The function checks, in order: signature, full header, non-negative fields, lengths adding up to
// Len, Len fitting the input, and a count the table can hold. It then walks each entry. The return
// value is Len; bytes beyond it are ignored.
int32_t OXNParams::LoadChecked(const uint8_t* data, size_t size) {
  // Every check comes before anything is allocated or changed.
  if (size < 4) Damaged("mniej niż 4 bajty");
  if (ReadLE<uint32_t>(data) != kOXNParamsSignature) throw OXNException("TDPParams.Load: błędna sygnatura.");
  if (size < kHeaderLen) Damaged("niepełny nagłówek");
  OXNParamsHeader h;
  std::memcpy(&h, data, kHeaderLen);
  // Negative fields are refused before any of them is widened to unsigned for the sums below.
  if (h.Len < 0 || h.ParamsTableLen < 0 || h.ParamsDataLen < 0 || h.Count < 0) Damaged("ujemna długość lub liczba");
  if (uint64_t(kHeaderLen) + uint64_t(h.ParamsTableLen) + uint64_t(h.ParamsDataLen) != uint64_t(h.Len))
    Damaged("długości w nagłówku nie zgadzają się");
  if (uint64_t(h.Len) > size)
    Damaged("blok ma " + std::to_string(h.Len) + " B, dostępnych " + std::to_string(size) + " B");
  // Every entry takes at least 10 bytes, so a 25-byte table can hold at most 2 entries.
  if (uint64_t(h.Count) > uint64_t(h.ParamsTableLen) / kEntryFixedLen)
    Damaged("liczba parametrów większa niż tabela");

  const uint8_t* const tableEnd = data + kHeaderLen + h.ParamsTableLen;
  const uint8_t* p = data + kHeaderLen;
  for (int32_t i = 0; i < h.Count; ++i) {
    // The search stops at tableEnd, so no name can extend into the data area.
    const auto* zero = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(tableEnd - p)));
    if (!zero) Damaged("parametr " + std::to_string(i) + ": nazwa bez zakończenia");
    // After the zero there must be 9 bytes: Offset, Len and the type byte.
    if (tableEnd - (zero + 1) < 9) Damaged("parametr " + std::to_string(i) + ": niepełny wpis");
    const int32_t offset = ReadLE<int32_t>(zero + 1), len = ReadLE<int32_t>(zero + 5);
    // The sum is taken in 64 bits so that it cannot overflow. An offset of 10 with a Len of 5 in
    // 12 data bytes reaches 15 and is refused.
    if (offset < 0 || len < 0 || int64_t(offset) + len > h.ParamsDataLen)
      Damaged("parametr " + std::to_string(i) + ": wartość poza obszarem danych");
    p = zero + 10;
  }
  // The entries must fill the table exactly, so ParamsTableLen cannot hide extra bytes.
  if (p != tableEnd) Damaged("nadmiarowe bajty w tabeli parametrów");

  // The block is sound: take it.
  std::unique_ptr<uint8_t[]> area;
  size_t areaLen = FParamsBufLen;
  if (FParamsBufLen < static_cast<size_t>(h.ParamsDataLen)) {
    // The area grows only when it is too small, using the same rounding as Reserve: 5000 bytes
    // give 8192.
    areaLen = (static_cast<size_t>(h.ParamsDataLen) & ~size_t{0xFFF}) + 4096;
    area = std::make_unique_for_overwrite<uint8_t[]>(areaLen);
  }
  if (FParams.capacity() < static_cast<size_t>(h.Count)) FParams.reserve(static_cast<size_t>(h.Count));
  FParams.resize(static_cast<size_t>(h.Count));
  FTableBound = 0;
  p = data + kHeaderLen;
  for (OXNParam& param : FParams) {
    // strlen is bounded here, since the first pass found each name's zero inside the table.
    const size_t nameLen = std::strlen(reinterpret_cast<const char*>(p));
    param.Name = FromAnsi(std::string_view(reinterpret_cast<const char*>(p), nameLen));
    p += nameLen + 1;
    param.Offset = ReadLE<int32_t>(p);
    param.Len = ReadLE<int32_t>(p + 4);
    param.ValueType = p[8];
    p += 9;
    // FTableBound counts UTF-8 name lengths, the same measure Commit uses for later additions.
    FTableBound += param.Name.size() + kEntryFixedLen;
  }
  if (area) {
    FParamsData = std::move(area);
    FParamsBufLen = areaLen;
  }
  // The values follow the table; their offsets were checked against ParamsDataLen above.
  if (h.ParamsDataLen > 0) std::memcpy(FParamsData.get(), tableEnd, static_cast<size_t>(h.ParamsDataLen));
  FParamsDataLen = h.ParamsDataLen;
  // The header is kept so that ParamsHeader can report its remaining fields.
  FHeader = h;
  return h.Len;
}

}  // namespace kv
