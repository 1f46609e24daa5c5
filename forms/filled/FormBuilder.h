// Form builders: code that fills a filled form from the database. A builder pre-fills a declaration when
// it is created, refreshes it when the user asks or a field it depends on changes, clears what it filled
// and runs named actions. The builder of a definition is the class registered under the name "T" +
// ReportID + "_Builder" (exact case) in a TFormBuilders registry; the filled form looks it up, makes it
// once with its database and keeps it for its lifetime (FormReportData.h, FormBuilder()).
// The declaration builders register their classes at start-up, before any form opens; tests register fakes
// in a registry of their own (TFormEnvironment::Builders). GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Variant.h"

namespace kv {

class OXNFormReportData;
class TBaseDBTree;

// Why a form asks its builder.
enum class OXNFormActionReason : uint8_t { furCreate = 0, furFieldChanged = 1, furUserRequest = 2 };

// The base of every builder. Each public entry point reads the context first (ReadContext), so a builder
// may keep what it read in its own fields for the second step of the same call.
class TFormBuilder {
 public:
  // The database the builder reads; not owned.
  explicit TFormBuilder(TBaseDBTree* tree) : FTree(tree) {}
  virtual ~TFormBuilder() = default;
  TFormBuilder(const TFormBuilder&) = delete;
  TFormBuilder& operator=(const TFormBuilder&) = delete;

  TBaseDBTree* Tree() const { return FTree; }

  // ReadContext, then DoUpdateForm / DoClearForm / DoAction.
  void UpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField);
  void ClearForm(OXNFormReportData& form, int reason);
  // The arguments are copied for the call.
  void Action(OXNFormReportData& form, std::string_view actionName, std::span<const Variant> args, uint8_t flag);
  // Whether the builder found the context it needs (True here).
  virtual bool HasContext() const { return true; }

 protected:
  // Each empty here.
  virtual void DoUpdateForm(OXNFormReportData& /*form*/, OXNFormActionReason /*reason*/,
                            std::string_view /*changedField*/) {}
  virtual void DoClearForm(OXNFormReportData& /*form*/, int /*reason*/) {}
  virtual void DoAction(OXNFormReportData& /*form*/, std::string_view /*actionName*/,
                        const std::vector<Variant>& /*args*/, uint8_t /*flag*/) {}
  virtual void ReadContext(OXNFormReportData& /*form*/) {}

 private:
  TBaseDBTree* FTree;
};

// A registered builder class: its name and the constructor taking the database.
struct TFormBuilderClass {
  std::string ClassName;
  std::function<std::unique_ptr<TFormBuilder>(TBaseDBTree* tree)> Create;
};

// The registry of builder classes (classes only, never instances), in registration order.
class TFormBuilders {
 public:
  void Add(std::string className, std::function<std::unique_ptr<TFormBuilder>(TBaseDBTree*)> create);
  template <class T>
  void Add(std::string className) {
    Add(std::move(className), [](TBaseDBTree* tree) { return std::make_unique<T>(tree); });
  }
  // The first class whose name equals className exactly (case-sensitive); nullptr when none.
  const TFormBuilderClass* Get(std::string_view className) const;
  int Count() const { return static_cast<int>(FClasses.size()); }
  void Clear() { FClasses.clear(); }

  // The name of the builder class of a definition: "T" + ReportID + "_Builder".
  static std::string BuilderClassName(std::string_view reportID);

 private:
  std::vector<TFormBuilderClass> FClasses;
};

// The program's registry, made on first use; the declaration builders add their classes to it at start-up.
TFormBuilders& FormBuilders();

}  // namespace kv
