// The object model's record half: published properties into and out of a node packet's current record,
// and the accessors of object-valued properties (node references, parameter blocks, BLOBs, embedded
// objects).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/FlagScope.h"
#include "core/Text.h"

#include "engine/DataPacket.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/NodeHost.h"
#include "engine/NodeRef.h"
#include "engine/OXNExcept.h"
#include "engine/OXNObject.h"
#include "engine/OXNParams.h"

namespace kv {

// Empty hooks. RefreshContent calls LoadExtraData after LoadFields. SaveFields calls
// BeforeSaveFields before it reads any property, and CopyPlainFields calls it on the source object
// before copying.
void OXNObject::SaveExtraData(TDataPacket&, bool) {}
void OXNObject::LoadExtraData(TDataPacket&) {}
void OXNObject::BeforeSaveFields() {}

// LoadExtraData runs with FReading set as well. LoadFields only holds the flag for its own loop.
// The previous value comes back both on success and when either call throws; the exception is
// rethrown unchanged.
void OXNObject::RefreshContent(TDataPacket& packet) {
  const bool wasReading = FReading;
  FReading = true;
  try {
    LoadFields(packet, true);
    LoadExtraData(packet);
  } catch (...) {
    FReading = wasReading;
    throw;
  }
  FReading = wasReading;
}

// ---- storing a value read from a record: into the member when its position is known, else the setter ----

void OXNObject::StoreOrdinal(const OXNObjectFieldDef& def, int64_t value) {
  // An Offset of 0 counts as "position unknown", so only a positive offset writes the member
  // directly. A Bool member stores value != 0, so a read value of 2 becomes true. Kinds the switch
  // does not list, such as Double, fall through to the setter.
  if (def.Offset > 0) {
    switch (def.ValueKind) {
      case TPropValueKind::Int32: WriteMember(def.Offset, static_cast<int32_t>(value)); return;
      case TPropValueKind::UInt32: WriteMember(def.Offset, static_cast<uint32_t>(value)); return;
      case TPropValueKind::Int16: WriteMember(def.Offset, static_cast<int16_t>(value)); return;
      case TPropValueKind::UInt16: case TPropValueKind::Enum16: WriteMember(def.Offset, static_cast<uint16_t>(value)); return;
      case TPropValueKind::Bool: WriteMember(def.Offset, value != 0); return;
      case TPropValueKind::Int64: WriteMember(def.Offset, value); return;
      default: break;
    }
  }
  // With no usable offset and no SetOrd, the value is dropped and the property keeps what it had.
  if (def.PropInfo->SetOrd) def.PropInfo->SetOrd(*this, value);
}

// Only a Double member is written in place. Any other kind, including a member of another float
// width, goes through SetFloat when there is one.
void OXNObject::StoreFloat(const OXNObjectFieldDef& def, double value) {
  if (def.Offset > 0 && def.ValueKind == TPropValueKind::Double) {
    WriteMember(def.Offset, value);
    return;
  }
  if (def.PropInfo->SetFloat) def.PropInfo->SetFloat(*this, value);
}

namespace {
// Returns null when the property has no object getter. Callers dynamic_cast the result, so an
// object of an unexpected class is treated like a missing one and the property is skipped.
OXNField* FieldObjectOf(const OXNObject& obj, const OXNObjectFieldDef& def) {
  return def.PropInfo->GetObject ? def.PropInfo->GetObject(obj) : nullptr;
}
}  // namespace

// For each saved property, a key missing from the record loads the declared default, or zero if
// there is none. SaveFields omits exactly the values equal to that default, so a save followed by
// a load gives each value back.
void OXNObject::LoadFields(TDataPacket& packet, bool withCalculated) {
  const auto& defs = FieldDefs();
  if (defs.empty()) return;
  const TFlagScope reading(FReading, true);

  for (const OXNObjectFieldDef& def : defs) {
    // The same filter is used in SaveFields and CopyPlainFields. Calculated properties marked
    // DontSave take part only when withCalculated is set; other DontSave properties never do.
    if (def.DontSave && !(withCalculated && def.Calculated)) continue;
    const std::string& key = def.StorageKey();
    bool found = false;
    switch (def.FieldType) {
      case ftInteger: case ftCardinal: {
        const int32_t v = packet.ReadInteger(key, found);
        // If the key is absent and DefaultInteger is 5, the property gets 5. With no default it
        // gets 0 rather than keeping its old value.
        StoreOrdinal(def, found ? v : (def.HasDefaultVal ? def.DefaultInteger : 0));
        break;
      }
      case ftBoolean: {
        const bool v = packet.ReadBoolean(key, found);
        StoreOrdinal(def, (found ? v : (def.HasDefaultVal && def.DefaultBoolean)) ? 1 : 0);
        break;
      }
      case ftWord: case ftEnum: {
        const uint16_t v = packet.ReadWord(key, found);
        StoreOrdinal(def, found ? v : (def.HasDefaultVal ? def.DefaultWord : 0));
        break;
      }
      case ftSmallInt: {
        const int16_t v = packet.ReadSmallInt(key, found);
        StoreOrdinal(def, found ? v : (def.HasDefaultVal ? def.DefaultSmallInt : 0));
        break;
      }
      case ftInt64: {
        const int64_t v = packet.ReadInt64(key, found);
        StoreOrdinal(def, found ? v : (def.HasDefaultVal ? def.DefaultInt64 : 0));
        break;
      }
      case ftDouble: case ftDateTime: case ftDate: case ftTime: {
        const double v = packet.ReadDate(key, found);  // a Time is read like a Date
        StoreFloat(def, found ? v : (def.HasDefaultVal ? def.DefaultDouble : 0));
        break;
      }
      case ftCurrency: {
        const Currency v = packet.ReadCurrency(key, found);
        // Currency stays a scaled integer end to end for a Currency member. Any other property
        // receives it converted to double through SetFloat.
        const int64_t scaled = found ? v.Value : (def.HasDefaultVal ? def.DefaultCurrency : 0);
        if (def.Offset > 0 && def.ValueKind == TPropValueKind::Currency) WriteMember(def.Offset, scaled);
        else StoreFloat(def, Currency::FromScaled(scaled).ToDouble());
        break;
      }
      case ftAnsiString: {
        std::string v = packet.ReadAnsiString(key, found);
        if (!found && def.HasDefaultVal) {
          v = def.DefaultString;
          found = true;
        }
        // A property without an offset keeps its current text when the key is absent and there is
        // no default, because its setter is not called. Ordinal properties, by contrast, are reset
        // to 0.
        if (found || def.Offset > 0) {  // a member-backed property without a value becomes empty
          if (def.Offset > 0 && def.ValueKind == TPropValueKind::String)
            *reinterpret_cast<std::string*>(reinterpret_cast<char*>(this) + def.Offset) = std::move(v);
          else if (def.PropInfo->SetStr)
            def.PropInfo->SetStr(*this, v);
        }
        break;
      }
      case ftNodeRef: {
        const TGUID v = packet.ReadNodeRef(key, found);
        // An absent key loads the nil TGUID, so the reference is cleared rather than kept.
        if (auto* ref = dynamic_cast<OXNNodeRef*>(FieldObjectOf(*this, def))) ref->LoadID(found ? v : TGUID{});
        break;
      }
      case ftNodeRefCollection: case ftGUIDCollection: {
        if (auto* c = dynamic_cast<TGUIDCollection*>(FieldObjectOf(*this, def))) {
          packet.ReadGUIDCollection(key, *c, found);
          // Clearing an absent collection makes the loaded object hold no IDs from before.
          if (!found) c->Clear();
        }
        break;
      }
      case ftBLOB: {
        auto* buffer = dynamic_cast<TMemBuffer*>(FieldObjectOf(*this, def));
        // With no key in the record the buffer is left as it is, not emptied. The same holds for
        // parameter blocks below.
        if (buffer && packet.FieldExists(key)) packet.ReadBLOB(key, *buffer, found);
        break;
      }
      case ftParams: {
        auto* params = dynamic_cast<OXNParams*>(FieldObjectOf(*this, def));
        if (params && packet.FieldExists(key)) packet.ReadParams(key, *params, found);
        break;
      }
      case ftEmbedded: {
        if (!def.PropInfo->GetEmbedded) break;
        auto* prop = dynamic_cast<OXNProp*>(def.PropInfo->GetEmbedded(*this));
        if (!prop) break;
        // Cleared first so that properties absent from the embedded record do not keep values from
        // before the read.
        prop->Clear();
        packet.ReadObject(key, *prop, found);
        break;
      }
      default:
        break;
    }
  }
}

// Each value equal to its default (or to zero or empty when there is none) is left out of the
// packet. LoadFields then rebuilds it from that same default.
void OXNObject::SaveFields(TDataPacket& packet, bool withCalculated, bool checkRefs, bool withBLOBs) {
  BeforeSaveFields();
  for (const OXNObjectFieldDef& def : FieldDefs()) {
    if (def.DontSave && !(withCalculated && def.Calculated)) continue;
    const std::string& key = def.StorageKey();
    const OXNPropInfo& p = *def.PropInfo;
    switch (def.FieldType) {
      case ftInteger: case ftCardinal: {
        const auto v = static_cast<int32_t>(p.GetOrd(*this));
        // With DefaultInteger 5, a value of 5 writes nothing, and loading the record gives 5 back.
        if (v != (def.HasDefaultVal ? def.DefaultInteger : 0)) packet.WriteInteger(key, v);
        break;
      }
      case ftBoolean: {
        const bool v = p.GetOrd(*this) != 0;
        if (v != (def.HasDefaultVal && def.DefaultBoolean)) packet.WriteBoolean(key, v);
        break;
      }
      case ftWord: {
        const auto v = static_cast<uint16_t>(p.GetOrd(*this));
        if (v != (def.HasDefaultVal ? def.DefaultWord : 0)) packet.WriteWord(key, v);
        break;
      }
      case ftEnum: {
        const auto v = static_cast<uint16_t>(p.GetOrd(*this));
        if (v != (def.HasDefaultVal ? def.DefaultWord : 0)) packet.WriteEnum(key, v);
        break;
      }
      case ftSmallInt: {
        const auto v = static_cast<int16_t>(p.GetOrd(*this));
        if (v != (def.HasDefaultVal ? def.DefaultSmallInt : 0)) packet.WriteSmallInt(key, v);
        break;
      }
      case ftInt64: {
        const int64_t v = p.GetOrd(*this);
        if (v != (def.HasDefaultVal ? def.DefaultInt64 : 0)) packet.WriteInt64(key, v);
        break;
      }
      case ftDouble: case ftDateTime: case ftDate: case ftTime: {
        const double v = p.GetFloat(*this);
        // Because -0.0 == 0.0, a -0.0 with a zero default is not written and reloads as 0.0.
        // CopyPlainFields and LoadPlainImage reproduce this.
        if (v == (def.HasDefaultVal ? def.DefaultDouble : 0)) break;
        if (def.FieldType == ftDouble) packet.WriteDouble(key, v);
        else if (def.FieldType == ftDateTime) packet.WriteDateTime(key, v);
        else if (def.FieldType == ftDate) packet.WriteDate(key, v);
        else packet.WriteTime(key, v);
        break;
      }
      case ftCurrency: {
        // The double is converted to a scaled Currency first. The comparison with DefaultCurrency
        // is then made in scaled units.
        const Currency v = Currency::FromDouble(p.GetFloat(*this));
        if (v.Value != (def.HasDefaultVal ? def.DefaultCurrency : 0)) packet.WriteCurrency(key, v);
        break;
      }
      case ftAnsiString: {
        const std::string v = p.GetStr(*this);
        // With a default, any text differing from it is written, including an empty one. Without a
        // default, only non-empty text is written.
        if (def.HasDefaultVal ? v != def.DefaultString : !v.empty()) packet.WriteAnsiString(key, v);
        break;
      }
      case ftNodeRef: {
        const auto* ref = dynamic_cast<const OXNNodeRef*>(FieldObjectOf(*this, def));
        if (!ref || ref->IsNil()) break;
        // With checkRefs, a reference is omitted when there is no tree or the tree lacks that
        // node, so it reloads as nil.
        if (checkRefs && (!FTree || !FTree->Exists(ref->ID()))) break;
        packet.WriteNodeRef(key, ref->ID());
        break;
      }
      case ftNodeRefCollection: case ftGUIDCollection: {
        const auto* c = dynamic_cast<const TGUIDCollection*>(FieldObjectOf(*this, def));
        // Empty collections are omitted; LoadFields clears the collection when the key is absent.
        if (!c || c->Count() == 0) break;
        if (def.FieldType == ftNodeRefCollection) packet.WriteNodeRefCollection(key, *c);
        else packet.WriteGUIDCollection(key, *c);
        break;
      }
      case ftParams: {
        const auto* params = dynamic_cast<const OXNParams*>(FieldObjectOf(*this, def));
        if (params && params->Count() > 0) packet.WriteParams(key, *params);
        break;
      }
      case ftBLOB: {
        const auto* buffer = dynamic_cast<const TMemBuffer*>(FieldObjectOf(*this, def));
        if (!buffer) break;
        // A content never fetched is written only when BLOBs are asked for (reading it fetches it).
        if ((withBLOBs || buffer->FieldLoaded()) && buffer->DataLen() > 0) packet.WriteBLOB(key, *buffer);
        break;
      }
      case ftEmbedded: {
        if (!p.GetEmbedded) break;
        // Written whenever the getter exists, even if unchanged. withCalculated is passed on to
        // the embedded object's own properties.
        packet.WriteObject(key, *p.GetEmbedded(*this), withCalculated);
        break;
      }
      default:
        break;
    }
  }
}

// ---- copying the properties member to member ------------------------------------------------------------------------

namespace {

// A text as a record gives it back: written in code page 1250 (ASCII as it is) with NULs as spaces, read
// back into UTF-8.
// A text a record gives back unchanged: ASCII without NULs.
bool KeepsRecordText(const std::string& text) { return IsAscii(text) && text.find('\0') == std::string::npos; }

// Returns what the text becomes after a save and load through a record. Characters without a code
// page form do not survive, and NULs become spaces: "a\0b" gives "a b".
std::string RecordText(const std::string& text) {
  if (KeepsRecordText(text)) return text;
  std::string written = IsAscii(text) ? text : Utf8ToAnsi(text);
  std::replace(written.begin(), written.end(), '\0', ' ');
  // Converted back only when non-ASCII bytes remain, matching how a record's text is read.
  return IsAscii(written) ? written : AnsiToUtf8(written);
}

}  // namespace

// This is the precondition of CopyPlainFields. The same class info means the same field
// definitions and member offsets in both objects, and the class must report its fields as plain
// for this mode.
bool OXNObject::PlainFieldsCopyable(const OXNObject& source, bool withCalculated) const {
  return source.FClassInfo == FClassInfo && FClassInfo->PlainFields(withCalculated);
}

// Gives this object what saving the source and loading the record would give, by copying members
// at their offsets without a packet. Signed and unsigned kinds are copied as bits of the same
// width.
void OXNObject::CopyPlainFields(OXNObject& source, bool withCalculated) {
  source.BeforeSaveFields();
  for (const OXNObjectFieldDef& def : FieldDefs()) {
    if (def.DontSave && !(withCalculated && def.Calculated)) continue;
    switch (def.ValueKind) {
      case TPropValueKind::Int32: case TPropValueKind::UInt32:
        WriteMember(def.Offset, source.ReadMember<uint32_t>(def.Offset));
        break;
      case TPropValueKind::Int16: case TPropValueKind::UInt16: case TPropValueKind::Enum16:
        WriteMember(def.Offset, source.ReadMember<uint16_t>(def.Offset));
        break;
      case TPropValueKind::Bool: WriteMember(def.Offset, source.ReadMember<bool>(def.Offset)); break;
      case TPropValueKind::Int64: WriteMember(def.Offset, source.ReadMember<int64_t>(def.Offset)); break;
      case TPropValueKind::Double: {
        // A value equal to the default is not written, and reading gives the default (0.0 for -0.0).
        const double fallback = def.HasDefaultVal ? def.DefaultDouble : 0;
        const double v = source.ReadMember<double>(def.Offset);
        // A source value of -0.0 with no default equals the fallback 0, so 0.0 is stored, as a
        // record round trip would give.
        WriteMember(def.Offset, v == fallback ? fallback : v);
        break;
      }
      case TPropValueKind::String: {
        const auto& v = *reinterpret_cast<const std::string*>(reinterpret_cast<const char*>(&source) + def.Offset);
        auto& out = *reinterpret_cast<std::string*>(reinterpret_cast<char*>(this) + def.Offset);
        // This is the same test SaveFields uses to decide whether the text would appear in the
        // record.
        const bool written = def.HasDefaultVal ? v != def.DefaultString : !v.empty();
        // A text kept as it is is copied into the room the member has (no new string made).
        if (!written || KeepsRecordText(v)) out = v;
        else out = RecordText(v);
        break;
      }
      default:
        break;
    }
  }
}

// ---- the edit snapshot as member bytes -------------------------------------------------------------------------------

namespace {

// The bytes of a plain member of the kind (texts are stored as their length and bytes).
size_t PlainMemberSize(TPropValueKind kind) {
  // Kinds not listed, including String, give 0 here. Strings are sized separately by the callers,
  // and any other kind adds no bytes to the snapshot.
  switch (kind) {
    case TPropValueKind::Int32: case TPropValueKind::UInt32: return 4;
    case TPropValueKind::Int16: case TPropValueKind::UInt16: case TPropValueKind::Enum16: return 2;
    case TPropValueKind::Bool: return 1;
    case TPropValueKind::Int64: case TPropValueKind::Double: return 8;
    default: return 0;
  }
}

}  // namespace

// Must match what SavePlainImage writes. An Int32, a Bool and the text "abc" give 4 + 1 + (4 + 3)
// = 12 bytes. All DontSave properties, calculated ones included, are left out.
size_t OXNObject::PlainImageSize() const {
  size_t size = 0;
  for (const OXNObjectFieldDef& def : FieldDefs()) {
    if (def.DontSave) continue;
    if (def.ValueKind == TPropValueKind::String)
      size += sizeof(uint32_t) + reinterpret_cast<const std::string*>(reinterpret_cast<const char*>(this) + def.Offset)->size();
    else
      size += PlainMemberSize(def.ValueKind);
  }
  return size;
}

// out must hold PlainImageSize() bytes. Members are laid out in FieldDefs order as raw member
// bytes, so only an object with the same definitions can read the snapshot back.
void OXNObject::SavePlainImage(uint8_t* out) const {
  for (const OXNObjectFieldDef& def : FieldDefs()) {
    if (def.DontSave) continue;
    const char* member = reinterpret_cast<const char*>(this) + def.Offset;
    if (def.ValueKind == TPropValueKind::String) {
      const auto& text = *reinterpret_cast<const std::string*>(member);
      // The length prefix is 32 bits, so a longer text cannot be recorded.
      if (text.size() > UINT32_MAX) throw OXNException("OXNObject.SavePlainImage: text too long.");
      const auto len = static_cast<uint32_t>(text.size());
      std::memcpy(out, &len, sizeof len);
      out += sizeof len;
      std::memcpy(out, text.data(), len);
      out += len;
    } else {
      const size_t size = PlainMemberSize(def.ValueKind);
      std::memcpy(out, member, size);
      out += size;
    }
  }
}

// Reads a snapshot from SavePlainImage, walking FieldDefs in the same order, and returns the
// number of bytes consumed. Properties set before a short snapshot is detected keep their new
// values when the exception is thrown.
size_t OXNObject::LoadPlainImage(const uint8_t* image, size_t len) {
  const TFlagScope reading(FReading, true);
  size_t at = 0;
  auto take = [&](size_t size) {
    // at never exceeds len, so len - at cannot wrap. The check comes before any byte is read.
    if (len - at < size) throw OXNException("OXNObject.LoadPlainImage: snapshot too short.");
    const uint8_t* from = image + at;
    at += size;
    return from;
  };
  for (const OXNObjectFieldDef& def : FieldDefs()) {
    // Plain DontSave properties are left untouched. Calculated ones are absent from the snapshot
    // and are reset below.
    if (def.DontSave && !def.Calculated) continue;
    char* member = reinterpret_cast<char*>(this) + def.Offset;
    if (def.DontSave) {
      // A calculated property is not in the record: it takes what LoadFields gives an absent one.
      switch (def.FieldType) {
        case ftInteger: case ftCardinal: StoreOrdinal(def, def.HasDefaultVal ? def.DefaultInteger : 0); break;
        case ftBoolean: StoreOrdinal(def, def.HasDefaultVal && def.DefaultBoolean ? 1 : 0); break;
        case ftWord: case ftEnum: StoreOrdinal(def, def.HasDefaultVal ? def.DefaultWord : 0); break;
        case ftSmallInt: StoreOrdinal(def, def.HasDefaultVal ? def.DefaultSmallInt : 0); break;
        case ftInt64: StoreOrdinal(def, def.HasDefaultVal ? def.DefaultInt64 : 0); break;
        case ftDouble: StoreFloat(def, def.HasDefaultVal ? def.DefaultDouble : 0); break;
        case ftAnsiString:
          *reinterpret_cast<std::string*>(member) = def.HasDefaultVal ? def.DefaultString : std::string();
          break;
        default: break;
      }
      continue;
    }
    switch (def.ValueKind) {
      case TPropValueKind::String: {
        uint32_t size = 0;
        std::memcpy(&size, take(sizeof size), sizeof size);
        const char* bytes = reinterpret_cast<const char*>(take(size));
        std::string text(bytes, size);
        const bool written = def.HasDefaultVal ? text != def.DefaultString : !text.empty();
        *reinterpret_cast<std::string*>(member) = written && !KeepsRecordText(text) ? RecordText(text) : std::move(text);
        break;
      }
      case TPropValueKind::Double: {
        // A value equal to the default is not written, and reading gives the default (0.0 for -0.0).
        const double fallback = def.HasDefaultVal ? def.DefaultDouble : 0;
        double v = 0;
        std::memcpy(&v, take(sizeof v), sizeof v);
        WriteMember(def.Offset, v == fallback ? fallback : v);
        break;
      }
      default: {
        const size_t size = PlainMemberSize(def.ValueKind);
        // Kinds of size 0 consume no bytes and leave the member as it is.
        std::memcpy(member, take(size), size);
        break;
      }
    }
  }
  return at;
}

}  // namespace kv
