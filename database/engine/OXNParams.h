// OXNParams: the named, typed parameter block with its fixed binary form (signature 0xFF00FF00). Every
// request, reply and pushed event of the database protocol carries one; the page store builds its
// replies in them; a block is also a property type of nodes ("OXNParams", code 30) and nests inside
// another block. The byte layout is in docs/formats/params.md; TParamsPool (ObjectPool.h) keeps
// reusable blocks.
//
// Not thread-safe: a block belongs to one thread at a time. Collections copied in are read under their
// own read lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Currency.h"
#include "core/DateUtils.h"
#include "core/Guid.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/OXNObject.h"
#include "engine/OXNTypes.h"

namespace kv {

class TVXAnsiStrings;

inline constexpr uint32_t kOXNParamsSignature = 0xFF00FF00;

// The 20 bytes in front of a block's binary form.
#pragma pack(push, 1)
struct OXNParamsHeader {
  uint32_t Signature = kOXNParamsSignature;
  int32_t Len = 0;             // 20 + ParamsTableLen + ParamsDataLen
  int32_t ParamsTableLen = 0;  // the entry table's bytes
  int32_t ParamsDataLen = 0;   // the data area's bytes
  int32_t Count = 0;           // entries
};
#pragma pack(pop)
static_assert(sizeof(OXNParamsHeader) == 20);

// One parameter in memory. The name is UTF-8 here and code page 1250 in the binary form.
struct OXNParam {
  std::string Name;
  int32_t Offset = 0;  // position of the value in the data area
  int32_t Len = 0;     // the value's bytes
  TFieldType ValueType = 0;
};

// Errors: every operation raises OXNException with its own text ("OXNParams.GetInteger: parametr nie
// istnieje.", "OXNParams.GetInteger: błędny typ parametru.", "OXNParams.AddData: parametr istnieje.",
// "TDPParams.Load: błędna sygnatura." ...). A block the binary form cannot hold is refused on add (a name
// with a zero byte, a block over 2 GiB - 1), so that a block is never written damaged. A failed
// operation leaves the block as it was.
class OXNParams : public OXNField {
 public:
  static constexpr const char* kTypeName = "OXNParams";
  static constexpr size_t kInitialBufLen = 4096;

  // A block for the wire (no owner).
  OXNParams();
  // The parameter-block property of Owner: every change is bracketed by the owner's BeginEdit and
  // FieldChanged.
  explicit OXNParams(OXNObject* owner);
  ~OXNParams() override = default;

  // ---- Adding ------------------------------------------------------------------------------------------
  // Appends one parameter with a copy of Len bytes. A name already present raises "OXNParams.AddData:
  // parametr istnieje." (names are compared byte for byte, case counts).
  void AddData(std::string_view name, const void* data, size_t len, TFieldType valueType);
  // One parameter whose value is HeadLen bytes of Head followed by BodyLen bytes of Body (none when
  // BodyLen is not positive). A name present raises "OXNParams.AddData2: parametr już istnieje.".
  void AddData2(std::string_view name, TFieldType valueType, int64_t bodyLen, size_t headLen, const void* body,
                const void* head);

  void AddInteger(std::string_view name, int32_t value);
  void AddCardinal(std::string_view name, uint32_t value);
  void AddDouble(std::string_view name, double value);
  void AddBoolean(std::string_view name, bool value);
  void AddCurrency(std::string_view name, Currency value);
  void AddNodeRef(std::string_view name, const TGUID& value);
  void AddDateTime(std::string_view name, TDateTime value);
  void AddVID(std::string_view name, const TVID& value);
  void AddGUID(std::string_view name, const TGUID& value);
  void AddInt64(std::string_view name, int64_t value);
  void AddDate(std::string_view name, TDate value);
  void AddTime(std::string_view name, TTime value);
  void AddWord(std::string_view name, uint16_t value);
  void AddSmallInt(std::string_view name, int16_t value);
  void AddEnum(std::string_view name, uint16_t value);
  // Stored as code page 1250 with a terminating zero byte.
  void AddAnsiString(std::string_view name, std::string_view value);
  void AddMemBuffer(std::string_view name, const TMemBuffer& buffer);
  // The collection's GUIDs (type 23): its array in order, or bucket 0 first. With SkipIfEmpty an empty
  // collection adds nothing.
  void AddGUIDCollection(std::string_view name, const TGUIDCollection& collection, bool skipIfEmpty = false);
  // The collection's table (type 22; VIDs type 29). A bucket-mode collection raises its GetTable text.
  void AddNodeRefCollection(std::string_view name, const TGUIDCollection& collection);
  void AddVIDCollection(std::string_view name, const TVIDCollection& collection);
  // The other block's binary form (type 30). Params may be this block: its form before the add.
  void AddParams(std::string_view name, const OXNParams& params);
  // Sets the list's delimiter to "|" and quote character to "~" (they stay so), then stores its
  // delimited text as code page 1250 with a terminating zero (type 24).
  void AddStringList(std::string_view name, TVXAnsiStrings& list);
  // A node packet's bytes (type 33), header and body, compressed or not. Node packets build their
  // AddDataPacket / AddCompressedDataPacket on this and on AddData2.
  void AddDataPacketImage(std::string_view name, const void* data, size_t len);
  // A page set's data (type 32); page sets build their AddPageSet on this.
  void AddPageSetImage(std::string_view name, const void* data, size_t len);

  // ---- Reading by name -----------------------------------------------------------------------------------
  // Each getter raises "<getter>: parametr nie istnieje." for an absent name and "<getter>: błędny typ
  // parametru." for another type code (GetDate: "OXNParams.GetDate: wrong param type."); no getter
  // converts. A fixed-size value shorter than its type (a damaged block) raises "<getter>: błędna długość
  // parametru.".
  int32_t GetInteger(std::string_view name) const;
  uint32_t GetCardinal(std::string_view name) const;
  double GetDouble(std::string_view name) const;
  bool GetBoolean(std::string_view name) const;
  Currency GetCurrency(std::string_view name) const;
  TDateTime GetDateTime(std::string_view name) const;
  TDate GetDate(std::string_view name) const;
  TTime GetTime(std::string_view name) const;
  int64_t GetInt64(std::string_view name) const;
  uint16_t GetWord(std::string_view name) const;
  int16_t GetSmallInt(std::string_view name) const;
  uint16_t GetEnum(std::string_view name) const;
  // The text up to its zero byte (or the value's end), as UTF-8.
  std::string GetAnsiString(std::string_view name) const;
  // The values are unaligned inside the block, so these return copies of the 16 or 20 bytes.
  TGUID GetGUID(std::string_view name) const;
  TVID GetVID(std::string_view name) const;
  TGUID GetNodeRef(std::string_view name) const;
  // The stored code page 1250 bytes of a type-20 value inside the block (valid until the block changes);
  // Size receives its length including the zero byte.
  const char* GetPAnsiChar(std::string_view name, size_t& size) const;

  // Fillers: the target takes the value.
  void GetGUIDCollection(std::string_view name, TGUIDCollection& collection) const;
  // The GUID collection's IDs in stored order, read straight into a vector (no collection in between).
  std::vector<TGUID> GetGUIDs(std::string_view name) const;
  void GetNodeRefCollection(std::string_view name, TGUIDCollection& collection) const;
  void GetVIDCollection(std::string_view name, TVIDCollection& collection) const;
  // Params.Load of the nested block (Params may be this block).
  void GetParams(std::string_view name, OXNParams& params) const;
  // Buffer.Write of the bytes.
  void GetBuffer(std::string_view name, TMemBuffer& buffer) const;
  // Sets the list's delimiter "|" and quote "~", then its delimited text.
  void GetStringList(std::string_view name, TVXAnsiStrings& list) const;
  // The stored bytes of a type-33 or type-32 value, inside the block (valid until the block changes).
  std::span<const uint8_t> GetDataPacketImage(std::string_view name) const;
  std::span<const uint8_t> GetPageSetImage(std::string_view name) const;

  // ---- Looking up ------------------------------------------------------------------------------------------
  bool Exists(std::string_view name) const { return IndexOfParam(name) >= 0; }
  // The type code, 0 when absent.
  TFieldType ValueType(std::string_view name) const;
  // Index or -1.
  int IndexOfParam(std::string_view name) const;
  // The value's address inside the block, nullptr when absent.
  const uint8_t* FindParamData(std::string_view name, TFieldType& valueType, int32_t& len) const;
  // "OXNParams.GetParamInfo: parametr nie istnieje." when absent.
  void GetParamInfo(std::string_view name, int& index, int32_t& len, TFieldType& valueType) const;
  // "OXNParams.GetParamInfo: indeks poza zakresem." outside 0..Count-1.
  void GetParamInfo(int index, std::string& name, int32_t& len, TFieldType& valueType) const;
  // As GetParamInfo by index, returning the value's address. REQUIRES: 0 <= Index < Count.
  const uint8_t* GetParam(int index, std::string& name, int32_t& len, TFieldType& valueType) const;

  // ---- The whole block ---------------------------------------------------------------------------------
  // Adds every parameter of Other, in its order, through AddData.
  void Append(const OXNParams& other);
  // Count and ParamsDataLen become 0; the capacity stays.
  void Clear();

  int Count() const { return static_cast<int>(FParams.size()); }
  std::span<const OXNParam> Params() const { return FParams; }
  const uint8_t* ParamsData() const { return FParamsData.get(); }
  int32_t ParamsDataLen() const { return FParamsDataLen; }
  size_t ParamsBufLen() const { return FParamsBufLen; }
  // Signature, Count and ParamsDataLen current; Len and ParamsTableLen as the last Load found them (0
  // before): they are known only in the binary form.
  OXNParamsHeader ParamsHeader() const;

  // ---- The binary form -------------------------------------------------------------------------------------
  // Appends the binary form at the end of Buffer; returns its Len.
  int32_t AppendParamsData(TMemBuffer& buffer) const;
  // Replaces the whole content by the block at the start of Data (Size bytes there) and returns its
  // Len. Not an edit of the owner: this is the reading path. Every length, count and offset is checked
  // against the bytes there before anything is allocated: a wrong signature raises "TDPParams.Load:
  // błędna sygnatura.", any other damage "TDPParams.Load: blok parametrów jest uszkodzony (...)." with
  // what was wrong. Nested blocks stay bytes until GetParams opens them. On failure the block keeps its
  // content.
  int32_t Load(const void* data, size_t size);
  // The block at Offset inside Buffer's content.
  int32_t Load(const TMemBuffer& buffer, size_t offset);

 private:
  struct TRange {
    const uint8_t* Data;
    int32_t Len;
  };
  // The parameter of Name with the getter's checks: absent, other type, shorter than MinLen.
  TRange Lookup(std::string_view name, TFieldType type, const char* getter, size_t minLen = 0,
                const char* wrongTypeText = nullptr) const;
  template <typename T>
  T GetFixed(std::string_view name, TFieldType type, const char* getter, const char* wrongTypeText = nullptr) const;
  template <typename T>
  void AddFixed(std::string_view name, TFieldType type, const T& value);

  // The checks of an add: the name is new and has no zero byte, the block stays writable. Operation
  // names the adder in the texts.
  void CheckAdd(std::string_view name, uint64_t len, const char* operation, const char* existsText) const;
  void Reserve(uint64_t needed);
  // Records the entry of a value just written at ParamsDataLen.
  void Commit(std::string_view name, int32_t len, TFieldType valueType);
  // Adds a parameter of Len bytes that Fill(destination) writes. The fill must not throw.
  template <typename Fill>
  void AddWith(std::string_view name, uint64_t len, TFieldType valueType, Fill&& fill, const char* operation,
               const char* existsText);
  // A text as code page 1250 with its terminating zero.
  void AddText(std::string_view name, std::string_view value, TFieldType valueType);

  // The binary form's size, and writing it at Dest (exactly ImageSize bytes).
  uint64_t ImageSize() const;
  void WriteImage(uint8_t* dest, uint64_t size) const;
  int32_t LoadChecked(const uint8_t* data, size_t size);

  std::vector<OXNParam> FParams;
  std::unique_ptr<uint8_t[]> FParamsData;
  size_t FParamsBufLen = 0;
  int32_t FParamsDataLen = 0;
  // Sum of UTF-8 name length + 10 over the entries: at least the table's size in the binary form, so
  // that a block refused on add is the only way to be too big to write.
  uint64_t FTableBound = 0;
  OXNParamsHeader FHeader;
};

}  // namespace kv
