// Filter definitions: the user-selectable filters of a list (a check box that limits a list to one year, a
// pair of date fields ...). A workspace builds its definition (TFilterDef: items, each with its values),
// the list window's filter panel shows it and writes the user's choices into it, and the workspace turns
// the enabled items into node-set filters. The tree view keeps the user's last choices in the settings
// store as the definition's stream and reads them back into a freshly built definition
// (docs/formats/filter-def.md). No Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Object.h"
#include "core/Streams.h"
#include "core/Variant.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

class TFilterDefItem;

// The type id of a text value (the type registry's AnsiString).
inline constexpr uint8_t kFilterTextType = 20;

// One value of a criterion.
class TFilterDefItemValue : public TObject {
 public:
  // The default and the current value start equal.
  TFilterDefItemValue(TFilterDefItem* parent, std::string id, std::string caption, Variant defaultValue,
                      uint8_t valType);

  const std::string& ID() const { return FID; }
  const std::string& Caption() const { return FCaption; }
  uint8_t ValType() const { return FValType; }
  const Variant& DefaultValue() const { return FDefaultValue; }
  const Variant& Value() const { return FValue; }
  void SetValue(Variant value) { FValue = std::move(value); }
  TFilterDefItem* Parent() const { return FParent; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t tag) { FTag = tag; }

  // The choices offered for the value; the list is made on first use.
  TVXAnsiStringList& ComboItems();
  int ComboItemsCount() const { return FComboItems ? FComboItems->Count() : 0; }
  void AddComboItem(std::string_view item) { ComboItems().Add(item); }

  // Copies ID, caption, type, default, value and the choices (not the tag or the parent).
  void Assign(const TFilterDefItemValue& source);

 private:
  friend class TFilterDefItem;
  uint8_t FValType;
  Variant FDefaultValue;
  Variant FValue;
  std::string FID;
  std::string FCaption;
  TFilterDefItem* FParent;
  int32_t FTag = 0;
  std::unique_ptr<TVXAnsiStringList> FComboItems;
};

// One criterion.
class TFilterDefItem : public TObject {
 public:
  TFilterDefItem(std::string id, std::string caption) : FID(std::move(id)), FCaption(std::move(caption)) {}

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  const std::string& ID() const { return FID; }
  const std::string& Caption() const { return FCaption; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t tag) { FTag = tag; }
  bool IsRadioGroup() const { return FIsRadioGroup; }
  void SetIsRadioGroup(bool value) { FIsRadioGroup = value; }
  int Count() const { return static_cast<int>(FValues.size()); }

  // Appends a value whose parent is this item.
  TFilterDefItemValue& AddValue(std::string id, std::string caption, Variant defaultValue, uint8_t valType);
  // By position; by exact ID (nullptr when none); by tag (the first, nullptr when none).
  TFilterDefItemValue& GetValue(int index) const;
  TFilterDefItemValue* GetValue(std::string_view valueID) const;
  TFilterDefItemValue* GetValueByTag(int32_t tag) const;
  // Removes the values and empties ID, caption and tag (the enabled and radio-group flags stay).
  void Clear();
  // Clears, copies ID, caption, enabled and radio-group flags, then adds and assigns each source value.
  void Assign(const TFilterDefItem& source);

 private:
  bool FEnabled = false;
  std::string FID;
  std::string FCaption;
  int32_t FTag = 0;
  bool FIsRadioGroup = false;
  std::vector<std::unique_ptr<TFilterDefItemValue>> FValues;
};

class TFilterDef : public TObject {
 public:
  TFilterDef() = default;
  TFilterDef(const TFilterDef&) = delete;
  TFilterDef& operator=(const TFilterDef&) = delete;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  int Count() const { return static_cast<int>(FItems.size()); }

  TFilterDefItem& AddItem(std::string id, std::string caption);
  // By exact, case-sensitive ID (nullptr when none); by position.
  TFilterDefItem* GetItem(std::string_view itemID) const;
  TFilterDefItem& GetItem(int index) const;
  // The first item, or the first value of any item, with that tag; nullptr when none.
  TFilterDefItem* GetItemByTag(int32_t tag) const;
  TFilterDefItemValue* GetValueByTag(int32_t tag) const;
  // Enabled, with at least one enabled item.
  bool IsFiltered() const;
  // Removes every item and switches the definition off.
  void Clear();
  // Clears, copies the enabled flag, and adds and assigns each source item.
  void Assign(const TFilterDef& source);

  // Writes the state: the enabled flags and every value, in list order (captions, tags, types, defaults
  // and choices come from the workspace that builds the definition, and are not stored).
  void Save(TStream& stream) const;
  // Reads a stored state into this definition, built by its workspace: items and values are matched by
  // ID; stored ones it does not have are skipped, and those the stream does not mention keep their state.
  // The whole stream is checked before anything changes: when it is damaged or does not fit, nothing
  // changes, the stream stays where it was and the answer is false.
  bool Load(TStream& stream);

 private:
  bool FEnabled = false;
  std::vector<std::unique_ptr<TFilterDefItem>> FItems;
};

}  // namespace kv
