// Filter definitions: the model and its stream.
#include "nodesets/FilterDef.h"

#include <cstring>

#include "core/Exceptions.h"
#include "core/Text.h"

namespace kv {

// ---------------------------------------------------------------------------------------------------
// The model

TFilterDefItemValue::TFilterDefItemValue(TFilterDefItem* parent, std::string id, std::string caption,
                                         Variant defaultValue, uint8_t valType)
    : FValType(valType),
      FDefaultValue(defaultValue),
      FValue(std::move(defaultValue)),
      FID(std::move(id)),
      FCaption(std::move(caption)),
      FParent(parent) {}

TVXAnsiStringList& TFilterDefItemValue::ComboItems() {
  if (!FComboItems) FComboItems = std::make_unique<TVXAnsiStringList>();
  return *FComboItems;
}

void TFilterDefItemValue::Assign(const TFilterDefItemValue& source) {
  if (&source == this) return;
  FID = source.FID;
  FCaption = source.FCaption;
  FValType = source.FValType;
  FDefaultValue = source.FDefaultValue;
  FValue = source.FValue;
  if (source.FComboItems)
    ComboItems().Assign(*source.FComboItems);
  else
    FComboItems.reset();
}

TFilterDefItemValue& TFilterDefItem::AddValue(std::string id, std::string caption, Variant defaultValue,
                                              uint8_t valType) {
  FValues.push_back(
      std::make_unique<TFilterDefItemValue>(this, std::move(id), std::move(caption), std::move(defaultValue), valType));
  return *FValues.back();
}

TFilterDefItemValue& TFilterDefItem::GetValue(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *FValues[static_cast<size_t>(index)];
}

TFilterDefItemValue* TFilterDefItem::GetValue(std::string_view valueID) const {
  for (const auto& v : FValues)
    if (v->FID == valueID) return v.get();
  return nullptr;
}

TFilterDefItemValue* TFilterDefItem::GetValueByTag(int32_t tag) const {
  for (const auto& v : FValues)
    if (v->FTag == tag) return v.get();
  return nullptr;
}

void TFilterDefItem::Clear() {
  FValues.clear();
  FID.clear();
  FCaption.clear();
  FTag = 0;
}

void TFilterDefItem::Assign(const TFilterDefItem& source) {
  if (&source == this) return;
  Clear();
  FID = source.FID;
  FCaption = source.FCaption;
  FEnabled = source.FEnabled;
  FIsRadioGroup = source.FIsRadioGroup;
  for (const auto& v : source.FValues)
    AddValue(v->FID, v->FCaption, v->FDefaultValue, v->FValType).Assign(*v);
}

TFilterDefItem& TFilterDef::AddItem(std::string id, std::string caption) {
  FItems.push_back(std::make_unique<TFilterDefItem>(std::move(id), std::move(caption)));
  return *FItems.back();
}

TFilterDefItem* TFilterDef::GetItem(std::string_view itemID) const {
  for (const auto& i : FItems)
    if (i->ID() == itemID) return i.get();
  return nullptr;
}

TFilterDefItem& TFilterDef::GetItem(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *FItems[static_cast<size_t>(index)];
}

TFilterDefItem* TFilterDef::GetItemByTag(int32_t tag) const {
  for (const auto& i : FItems)
    if (i->Tag() == tag) return i.get();
  return nullptr;
}

TFilterDefItemValue* TFilterDef::GetValueByTag(int32_t tag) const {
  for (const auto& i : FItems)
    if (TFilterDefItemValue* v = i->GetValueByTag(tag)) return v;
  return nullptr;
}

bool TFilterDef::IsFiltered() const {
  if (!FEnabled) return false;
  for (const auto& i : FItems)
    if (i->Enabled()) return true;
  return false;
}

void TFilterDef::Clear() {
  FItems.clear();
  FEnabled = false;
}

void TFilterDef::Assign(const TFilterDef& source) {
  if (&source == this) return;
  Clear();
  FEnabled = source.FEnabled;
  for (const auto& i : source.FItems) AddItem(i->ID(), i->Caption()).Assign(*i);
}

// ---------------------------------------------------------------------------------------------------
// The stream

namespace {

// Value kinds the 16-byte image can hold.
bool ScalarKind(TVarType kind) {
  switch (kind) {
    case varEmpty: case varNull: case varSmallint: case varInteger: case varSingle: case varDouble:
    case varCurrency: case varDate: case varBoolean: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

template <typename T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The 16-byte image of a value: the kind (16-bit), six reserved bytes, eight bytes of data. A kind the
// image cannot hold (texts, arrays) is written as an empty value.
void WriteImage(TStream& s, const Variant& v) {
  uint8_t image[16] = {};
  const TVarType kind = ScalarKind(v.VType()) ? v.VType() : varEmpty;
  Put<uint16_t>(image, kind);
  uint8_t* d = image + 8;
  switch (kind) {
    case varSmallint: Put<int16_t>(d, static_cast<int16_t>(v.RawInt())); break;
    case varInteger: Put<int32_t>(d, static_cast<int32_t>(v.RawInt())); break;
    case varSingle: Put<float>(d, static_cast<float>(v.RawDouble())); break;
    case varDouble: case varDate: Put<double>(d, v.RawDouble()); break;
    case varCurrency: case varInt64: case varUInt64: Put<int64_t>(d, v.RawInt()); break;
    case varBoolean: Put<int16_t>(d, v.AsBoolean() ? -1 : 0); break;
    case varShortInt: Put<int8_t>(d, static_cast<int8_t>(v.RawInt())); break;
    case varByte: Put<uint8_t>(d, static_cast<uint8_t>(v.RawInt())); break;
    case varWord: Put<uint16_t>(d, static_cast<uint16_t>(v.RawInt())); break;
    case varLongWord: Put<uint32_t>(d, static_cast<uint32_t>(v.RawInt())); break;
    default: break;
  }
  s.WriteBuffer(image, sizeof image);
}

bool ReadImage(const uint8_t* image, Variant& out) {
  const TVarType kind = Get<uint16_t>(image);
  const uint8_t* d = image + 8;
  switch (kind) {
    case varEmpty: out = Variant(); return true;
    case varNull: out = Variant::Null(); return true;
    case varSmallint: out = Variant(Get<int16_t>(d)); return true;
    case varInteger: out = Variant(Get<int32_t>(d)); return true;
    case varSingle: out = Variant(Get<float>(d)); return true;
    case varDouble: out = Variant(Get<double>(d)); return true;
    case varCurrency: out = Variant(Currency::FromScaled(Get<int64_t>(d))); return true;
    case varDate: out = Variant::Date(Get<double>(d)); return true;
    case varBoolean: out = Variant(Get<int16_t>(d) != 0); return true;
    case varShortInt: out = Variant(Get<int8_t>(d)); return true;
    case varByte: out = Variant(Get<uint8_t>(d)); return true;
    case varWord: out = Variant(Get<uint16_t>(d)); return true;
    case varLongWord: out = Variant(Get<uint32_t>(d)); return true;
    case varInt64: out = Variant(Get<int64_t>(d)); return true;
    case varUInt64: out = Variant(Get<uint64_t>(d)); return true;
    default: return false;
  }
}

void WriteText(TStream& s, std::string_view utf8) {
  const std::string bytes = Utf8ToAnsi(utf8);
  s.WriteValue<uint32_t>(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), bytes.size());
}

// Most bytes a stored state may take, and most stored values of unknown ID (each of which may be a text
// or a 16-byte image) that one reading tries both ways.
constexpr int64_t kMaxStreamBytes = 16 << 20;
constexpr int kMaxUnknownValues = 256;
constexpr int kMaxAttempts = 4096;

// Reads a stored state against the definition without changing it: every element is checked against the
// bytes that are there, and the changes are gathered for the caller to make once the whole reading fits.
// A stored value whose ID the item does not know is read as a 16-byte image or as a text, whichever lets
// the rest of the stream read; a reading that ends at the stream's end is preferred.
class TFilterDefReader {
 public:
  struct TItemChange {
    TFilterDefItem* Item;
    bool Enabled;
  };
  struct TValueChange {
    TFilterDefItemValue* Value;
    Variant NewValue;
  };

  TFilterDefReader(const TFilterDef& def, const std::vector<uint8_t>& bytes) : FDef(def), FBytes(bytes) {}

  bool Read() {
    size_t pos = 0;
    uint8_t enabled = 0;
    int32_t count = 0;
    // An item takes at least 9 bytes (an empty ID, its flag and its value count).
    if (!U8(pos, enabled) || enabled > 1 || !I32(pos, count) || count < 0 ||
        static_cast<size_t>(count) > Left(pos) / 9)
      return false;
    FEnabled = enabled != 0;
    for (bool exact : {true, false}) {
      FExactEnd = exact;
      FAttempts = 0;
      FItemChanges.clear();
      FValueChanges.clear();
      if (Rest(pos, count, nullptr, 0, 0)) return true;
    }
    return false;
  }

  bool FEnabled = false;
  size_t FEnd = 0;
  std::vector<TItemChange> FItemChanges;
  std::vector<TValueChange> FValueChanges;

 private:
  size_t Left(size_t pos) const { return FBytes.size() - pos; }
  bool U8(size_t& pos, uint8_t& v) {
    if (Left(pos) < 1) return false;
    v = FBytes[pos++];
    return true;
  }
  bool I32(size_t& pos, int32_t& v) {
    if (Left(pos) < 4) return false;
    v = Get<int32_t>(FBytes.data() + pos);
    pos += 4;
    return true;
  }
  bool Text(size_t& pos, std::string& utf8) {
    if (Left(pos) < 4) return false;
    const uint32_t n = Get<uint32_t>(FBytes.data() + pos);
    if (n > Left(pos) - 4) return false;
    utf8 = AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(FBytes.data()) + pos + 4, n));
    pos += 4 + n;
    return true;
  }

  // Reads from Pos to the end: ValuesLeft values of the current item (nullptr: one the definition does
  // not have), then ItemsLeft items.
  bool Rest(size_t pos, int itemsLeft, TFilterDefItem* item, int valuesLeft, int unknownValues) {
    for (;;) {
      if (valuesLeft == 0) {
        if (itemsLeft == 0) {
          FEnd = pos;
          return !FExactEnd || pos == FBytes.size();
        }
        std::string id;
        uint8_t enabled = 0;
        int32_t count = 0;
        // A value takes at least 8 bytes (an ID and a text, both empty).
        if (!Text(pos, id) || !U8(pos, enabled) || enabled > 1 || !I32(pos, count) || count < 0 ||
            static_cast<size_t>(count) > Left(pos) / 8)
          return false;
        --itemsLeft;
        item = FDef.GetItem(id);
        if (item) FItemChanges.push_back({item, enabled != 0});
        valuesLeft = count;
        continue;
      }
      std::string id;
      if (!Text(pos, id)) return false;
      --valuesLeft;
      if (TFilterDefItemValue* value = item ? item->GetValue(id) : nullptr) {
        Variant v;
        if (value->ValType() == kFilterTextType) {
          std::string text;
          if (!Text(pos, text)) return false;
          v = value->DefaultValue().VType() == varString ? Variant::AnsiString(std::move(text)) : Variant(std::move(text));
        } else {
          if (Left(pos) < 16 || !ReadImage(FBytes.data() + pos, v)) return false;
          pos += 16;
        }
        FValueChanges.push_back({value, std::move(v)});
        continue;
      }
      // A value the item does not know: an image of a known kind, or a text.
      if (++unknownValues > kMaxUnknownValues || ++FAttempts > kMaxAttempts) return false;
      const size_t items = FItemChanges.size(), values = FValueChanges.size();
      Variant ignored;
      if (Left(pos) >= 16 && ReadImage(FBytes.data() + pos, ignored) &&
          Rest(pos + 16, itemsLeft, item, valuesLeft, unknownValues))
        return true;
      FItemChanges.resize(items);
      FValueChanges.resize(values);
      std::string text;
      return Text(pos, text) && Rest(pos, itemsLeft, item, valuesLeft, unknownValues);
    }
  }

  const TFilterDef& FDef;
  const std::vector<uint8_t>& FBytes;
  bool FExactEnd = true;
  int FAttempts = 0;
};

}  // namespace

void TFilterDef::Save(TStream& stream) const {
  stream.WriteValue<uint8_t>(FEnabled ? 1 : 0);
  stream.WriteValue<int32_t>(Count());
  for (const auto& item : FItems) {
    WriteText(stream, item->ID());
    stream.WriteValue<uint8_t>(item->Enabled() ? 1 : 0);
    stream.WriteValue<int32_t>(item->Count());
    for (int i = 0; i < item->Count(); ++i) {
      const TFilterDefItemValue& v = item->GetValue(i);
      WriteText(stream, v.ID());
      if (v.ValType() == kFilterTextType)
        WriteText(stream, VarToStr(v.Value()));
      else
        WriteImage(stream, v.Value());
    }
  }
}

bool TFilterDef::Load(TStream& stream) {
  const int64_t start = stream.Position();
  // The state is read whole first; a stream that cannot tell its size is read up to the cap.
  std::vector<uint8_t> bytes;
  const int64_t size = stream.Size();
  if (size >= start) {
    if (size - start > kMaxStreamBytes) return false;
    bytes.resize(static_cast<size_t>(size - start));
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), bytes.size());
  } else {
    uint8_t buffer[4096];
    for (size_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;) {
      if (static_cast<int64_t>(bytes.size() + n) > kMaxStreamBytes) {
        stream.SetPosition(start);
        return false;
      }
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
  }
  TFilterDefReader reader(*this, bytes);
  if (!reader.Read()) {
    stream.SetPosition(start);
    return false;
  }
  FEnabled = reader.FEnabled;
  for (const auto& c : reader.FItemChanges) c.Item->SetEnabled(c.Enabled);
  for (auto& c : reader.FValueChanges) c.Value->SetValue(std::move(c.NewValue));
  stream.SetPosition(start + static_cast<int64_t>(reader.FEnd));
  return true;
}

}  // namespace kv
