// The filled form in its form node: loading from the node under its edit lock, saving into it through the
// node set, releasing the lock, and the filing, receipt, authorisation and payment state both keep.
#include <cmath>

#include "core/Streams.h"
#include "definitions/FormReportInfo.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "node/FormNode.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"
#include "vx/VXLibNumbers.h"

namespace kv {

namespace {

// The same message is raised for a node of another report and for a held node of the wrong class.
constexpr const char* kWrongNodeText = "Nieprawidłowy typ obiektu formularza.";

// The copies of the filing state between form and node: the receipt and authorisation texts by name.
#define KV_NODE_TEXTS(X)                                                                                         \
  X(upo_NazwaPodmiotuPrzyjmujacego) X(upo_NumerReferencyjny) X(upo_SkrotDokumentu) X(upo_SkrotZlozonejStruktury) \
  X(upo_NazwaStrukturyLogicznej) X(upo_DataWplyniecia) X(upo_StempelCzasu) X(upo_NIP1) X(upo_NIP2) X(upo_PESEL1)  \
  X(upo_PESEL2) X(upo_Przyjeto) X(upo_DataWystawienia) X(upo_KodUrzedu) X(da_NIP) X(da_ImiePierwsze)             \
  X(da_Nazwisko) X(da_PESEL)

// The plain stream of a node's content: its zlib stream read to the end.
std::unique_ptr<TMemoryStream> Inflate(TStream& compressed) {
  auto plain = std::make_unique<TMemoryStream>();
  TZDecompressionStream z(compressed);
  uint8_t buf[65536];
  // Reads in 64 KiB chunks until Read returns 0.
  for (size_t n; (n = z.Read(buf, sizeof buf)) > 0;) plain->WriteBuffer(buf, n);
  // The stream is rewound so that the stream loader starts reading at the first byte.
  plain->SetPosition(0);
  return plain;
}

}  // namespace

// ---- node set and node ----

void OXNFormReportData::SetNodeSet(TNodeSet* nodeSet) {
  // Passing the current set changes nothing, neither the registration nor the ownership.
  if (nodeSet == FNodeSet) return;
  FNodeSetObserver = TRegistration();
  // Moving the owned set into a local keeps it alive until the new registration is in place. It
  // also leaves FOwnedNodeSet empty, so every set passed here is unowned afterwards.
  std::unique_ptr<TNodeSet> owned = std::move(FOwnedNodeSet);
  FNodeSet = nodeSet;
  if (FNodeSet) FNodeSetObserver = FNodeSet->Notifier().AddObserver(this, nullptr);
  // A set the form owned goes once the form no longer watches it.
  owned.reset();
}

// Ownership is taken after SetNodeSet because SetNodeSet empties FOwnedNodeSet; in the other order
// the new set would be destroyed at once.
void OXNFormReportData::SetOwnedNodeSet(std::unique_ptr<TNodeSet> nodeSet) {
  TNodeSet* set = nodeSet.get();
  SetNodeSet(set);
  FOwnedNodeSet = std::move(nodeSet);
}

OXNFormNode* OXNFormReportData::Node() const {
  if (!FNodeSet || FNodeID.IsEmpty()) return nullptr;
  // The result is null when the node is gone from the set or is not an OXNFormNode.
  return dynamic_cast<OXNFormNode*>(FNodeSet->GetIfExists(FNodeID));
}

// Only the ID changes; the node set stays as it was.
void OXNFormReportData::SetNode(const OXNFormNode* node) { FNodeID = node ? node->ID() : TGUID(); }

// This is true for an existing node, or for a new form that has a set but no node yet.
bool OXNFormReportData::DefaultDBStorage() const { return Node() != nullptr || (FNodeSet && NewReport); }

const OXNClass& OXNFormReportData::NodeClass() const {
  return FReportInfo && FReportInfo->NodeClass ? *FReportInfo->NodeClass : OXNFormNode::StaticClass();
}

void OXNFormReportData::UnLockNode(bool cancelEdit) {
  if (!FNodeSet || FNodeID.IsEmpty()) return;
  TNode* node = FNodeSet->GetIfExists(FNodeID);
  if (!node) return;
  // A node in edit state throws unless cancelEdit is set. With cancelEdit the edit is cancelled
  // and the function returns without reaching the Unlock below.
  if (node->Editing()) {
    if (!cancelEdit) throw OXNException("OXNFormReportData.UnLockNode: node is in edit state.");
    FNodeSet->CancelUpdate(FNodeID, true);
    return;
  }
  // Only the form's own lock: a lock another set of this process holds on the node is not the form's.
  if (FNodeSet->Tree() && FNodeSet->Tree()->LocalLockHolder(FNodeID) == FNodeSet) FNodeSet->Unlock(FNodeID);
}

void OXNFormReportData::FreeNode(bool cancelEdit) {
  // Unlocking comes first because UnLockNode needs the set and the ID that the next two lines
  // clear.
  UnLockNode(cancelEdit);
  SetNodeSet(nullptr);
  FNodeID = TGUID();
}

// ---- loading ----

void OXNFormReportData::LoadReport(OXNFormNode& node, TNodeSet* nodeSet, bool doNotReCalcReport) {
  // The node is checked before the form takes it or its lock: a foreign node leaves nothing behind.
  if (node.FReportID != ReportID()) throw Exception(kWrongNodeText);
  SetNodeSet(nodeSet);
  FNodeID = node.ID();
  bool locked = false;
  try {
    const OXNFormNode* source = &node;
    // Read-only forms and forms without a set read the given node with no edit. Otherwise the node
    // opened by BeginEdit is read, and locked records this for the clean-up.
    if (!ReadOnly && FNodeSet) {
      // A node that is not an OXNFormNode makes the cast throw, which is caught below and
      // rethrown.
      source = &dynamic_cast<OXNFormNode&>(*FNodeSet->BeginEdit(FNodeID));
      locked = true;
    }
    FDescription = source->FDescription;
    FYear = source->FYear;
    FMonth = source->FMonth;
    // The time of day is dropped from the creation date.
    FCreationDate = std::floor(source->CreationDateTime());
    InstanceCategory = GetShortCategoryString(source->FCategory);
    FCreatorID = source->FCreatorID;
    FPrinted = source->FPrinted;
    FPrintedDateTime = source->FPrintedDateTime;
    ReadNodeState(*source);
    ReadNodePayment(*source);
    std::unique_ptr<TMemoryStream> content = source->FFormContent.GetMemoryStream();
    std::unique_ptr<TMemoryStream> plain = Inflate(*content);
    LoadReport(*plain, false, doNotReCalcReport);
    // Both flags are reset once loading is done, so a freshly loaded form counts as unmodified and
    // as not new.
    Modified = false;
    NewReport = false;
    // An invoice whose copies in the node are stale is saved again at the next save.
    if (RaportJestFakturą() &&
        (source->FFakturaKontrahent != FakturaKontrahent() || source->FFakturaKontrahentNIP != FakturaKontrahentNIP() ||
         source->FFakturaNumer != FakturaNumer() || source->FFakturaDataWystawienia != FakturaDataWystawienia() ||
         source->FFakturaDataSprzedazy != FakturaDataSprzedazy() || source->FFakturaSumaNetto != FakturaSumaNetto() ||
         source->FFakturaSumaVAT != FakturaSumaVAT() || source->FFakturaFormaPlatnosci != FakturaFormaPlatnosci() ||
         source->FFakturaTerminZaplaty != FakturaTerminZaplaty()))
      Modified = true;
  } catch (...) {
    // The form gives the node back: its edit and lock, its set and its ID. The error that ended the load is
    // what the caller gets; a failure of the clean-up itself would hide it and is dropped.
    try {
      // The edit is cancelled only when BeginEdit succeeded.
      if (locked) FNodeSet->CancelUpdate(FNodeID, true);
    } catch (const Exception&) {
    }
    SetNodeSet(nullptr);
    FNodeID = TGUID();
    throw;
  }
}

// This reads back exactly what WriteNodeState writes. The text list comes from KV_NODE_TEXTS, so
// both sides stay in step.
void OXNFormReportData::ReadNodeState(const OXNFormNode& n) {
  FSent = n.FSent;
  FSentDateTime = n.FSentDateTime;
  FStatus = n.FStatus;
  FStatusOpis = n.FStatusOpis;
  FRefId = n.FRefId;
  FUPOReceived = n.FUPOReceived;
  FUPO = n.FUPO;
  FUPODate = n.FUPODate;
  QualifiedSignMode = n.FQualifiedSignMode;
  Fda_DataUrodzenia = n.Fda_DataUrodzenia;
  Fda_Kwota = n.Fda_Kwota;
// For each listed name, F<name> is copied from the node's member of the same name.
#define KV_COPY(Name) F##Name = n.F##Name;
  KV_NODE_TEXTS(KV_COPY)
#undef KV_COPY
}

void OXNFormReportData::ReadNodePayment(const OXNFormNode& n) {
  FFakturaWaluta = n.FFakturaWaluta;
  FFakturaKursWaluty = n.FFakturaKursWaluty;
  FFakturaDataKursuWaluty = n.FFakturaDataKursuWaluty;
  FFakturaZaplacone = n.FFakturaZaplacone;
  FFakturaZaplaconeKwota = n.FFakturaZaplaconeKwota;
  FFakturaDataZaplaty = n.FFakturaDataZaplaty;
  FFakturaZaplataUwagi = n.FFakturaZaplataUwagi;
}

// ---- saving ----

void OXNFormReportData::WriteNodeState(OXNFormNode& n) {
  // Each value is written under a property name string matching the field it comes from.
  n.SetBoolean("Sent", FSent);
  n.SetDateTime("SentDateTime", FSentDateTime);
  n.SetInteger("Status", FStatus);
  n.SetAnsiString("StatusOpis", FStatusOpis);
  n.SetAnsiString("RefId", FRefId);
  n.SetBoolean("UPOReceived", FUPOReceived);
  n.SetAnsiString("UPO", FUPO);
  n.SetDateTime("UPODate", FUPODate);
  n.SetBoolean("QualifiedSignMode", QualifiedSignMode);
  n.SetDate("da_DataUrodzenia", Fda_DataUrodzenia);
  n.SetDouble("da_Kwota", Fda_Kwota);
// #Name turns each listed name into the property name, so the member Fda_NIP is written as
// "da_NIP".
#define KV_COPY(Name) n.SetAnsiString(#Name, F##Name);
  KV_NODE_TEXTS(KV_COPY)
#undef KV_COPY
}

void OXNFormReportData::WriteNodePayment(OXNFormNode& n) {
  n.SetAnsiString("FakturaWaluta", FFakturaWaluta);
  n.SetDouble("FakturaKursWaluty", FFakturaKursWaluty);
  n.SetDate("FakturaDataKursuWaluty", FFakturaDataKursuWaluty);
  n.SetBoolean("FakturaZaplacone", FFakturaZaplacone);
  n.SetDouble("FakturaZaplaconeKwota", FFakturaZaplaconeKwota);
  n.SetDate("FakturaDataZaplaty", FFakturaDataZaplaty);
  n.SetAnsiString("FakturaZaplataUwagi", FFakturaZaplataUwagi);
}

void OXNFormReportData::SaveReport(bool unlock, bool forceSave, bool resetSentState, bool savingAsNew) {
  if (IsAppendix()) throw OXNException("OXNFormReportData.SaveReport: nie można zapisywać załącznika.");
  // The flag is captured before the block below clears NewReport, so BeforeSave still sees a new
  // form.
  const bool isNewForm = NewReport;
  if (NewReport && FNodeID.IsEmpty() && FNodeSet) {
    // A new form with a set but no node gets a node of NodeClass created in the set.
    FNodeID = TNode::Create(NodeClass(), FNodeSet, nullptr)->ID();
    NewReport = false;
  }
  TNode* held = FNodeSet && !FNodeID.IsEmpty() ? FNodeSet->GetIfExists(FNodeID) : nullptr;
  // There must be a set and a node for the ID; otherwise the save throws.
  if (!held) throw OXNException("OXNFormReportData.SaveReport: obiekt nie ustawiony.");
  if (!held->ClassType().InheritsFrom(NodeClass())) throw Exception(kWrongNodeText);
  // An unmodified form returns here unless forceSave is set, before BeforeSave and BeginEdit. A
  // new form's node is already created by this point.
  if (!IsModified() && !forceSave) return;
  BeforeSave(isNewForm, savingAsNew);

  OXNFormNode& node = dynamic_cast<OXNFormNode&>(*FNodeSet->BeginEdit(FNodeID));
  node.SetAnsiString("ReportID", ReportID());
  node.SetAnsiString("Category", GetFullCategoryString(InstanceCategory));
  // The symbol comes from the report info when there is one, otherwise from the header.
  node.SetAnsiString("Symbol", FReportInfo ? FReportInfo->Symbol : Header.ReportSymbol);
  node.SetAnsiString("Description", FDescription);
  node.SetInteger("CreatorID", FCreatorID);
  node.SetWord("Year", FYear);
  node.SetWord("Month", FMonth);
  node.SetBoolean("Printed", FPrinted);
  node.SetDateTime("PrintedDateTime", FPrintedDateTime);
  node.SetAnsiString("FakturaKontrahent", FakturaKontrahent());
  node.SetAnsiString("FakturaKontrahentNIP", FakturaKontrahentNIP());
  node.SetAnsiString("FakturaNumer", FakturaNumer());
  node.SetDate("FakturaDataWystawienia", FakturaDataWystawienia());
  node.SetDate("FakturaDataSprzedazy", FakturaDataSprzedazy());
  node.SetDouble("FakturaSumaNetto", FakturaSumaNetto());
  node.SetDouble("FakturaSumaVAT", FakturaSumaVAT());
  node.SetAnsiString("FakturaFormaPlatnosci", FakturaFormaPlatnosci());
  node.SetDate("FakturaTerminZaplaty", FakturaTerminZaplaty());
  if (resetSentState) {
    // A copy: the node's filing state and payment are cleared, and the form takes them from the node.
    node.SetBoolean("Sent", false);
    node.SetDateTime("SentDateTime", 0);
    node.SetInteger("Status", 0);
    node.SetAnsiString("StatusOpis", "");
    node.SetAnsiString("RefId", "");
    node.SetAnsiString("UPO", "");
    node.SetBoolean("UPOReceived", false);
    node.SetDateTime("UPODate", 0);
    node.SetBoolean("QualifiedSignMode", false);
    node.SetDate("da_DataUrodzenia", 0);
    node.SetDouble("da_Kwota", 0);
#define KV_CLEAR(Name) node.SetAnsiString(#Name, "");
    KV_NODE_TEXTS(KV_CLEAR)
#undef KV_CLEAR
    node.SetAnsiString("FakturaWaluta", FFakturaWaluta);
    node.SetDouble("FakturaKursWaluty", FFakturaKursWaluty);
    node.SetDate("FakturaDataKursuWaluty", FFakturaDataKursuWaluty);
    node.SetBoolean("FakturaZaplacone", false);
    node.SetDouble("FakturaZaplaconeKwota", 0);
    node.SetDate("FakturaDataZaplaty", 0);
    node.SetAnsiString("FakturaZaplataUwagi", "");
    // The form then reads the cleared state back, so form and node agree afterwards.
    ReadNodeState(node);
    ReadNodePayment(node);
  } else {
    WriteNodeState(node);
    WriteNodePayment(node);
  }
  TMemoryStream content;
  SaveReport(content, false, true);
  node.FFormContent.Write(content.Memory(), static_cast<size_t>(content.Size()));
  // Modified is cleared only after ApplyUpdates returns, so a failing save leaves the form
  // modified.
  FNodeSet->ApplyUpdates(unlock);
  Modified = false;
}

// ---- the filing state and the invoice ----

void OXNFormReportData::Setda_DataUrodzenia(TDateTime value) {
  // Values are compared as whole days, so a new time of day on the same day changes nothing and
  // does not mark the form modified.
  if (std::trunc(value) == std::trunc(Fda_DataUrodzenia)) return;
  Fda_DataUrodzenia = value;
  Modified = true;
}

bool OXNFormReportData::RaportJestFakturą() {
  // A missing stored value counts as not an invoice.
  const OXNStoredValue* v = GetStoredValue("bol_Faktura");
  return v && v->DBoolean;
}

namespace {

template <class T>
T InvoiceValue(OXNFormReportData& form, std::string_view name, T OXNStoredValue::*member) {
  // A form that is not an invoice, or a missing stored value, gives T(): an empty string, or 0 for
  // amounts and dates.
  if (!form.RaportJestFakturą()) return T();
  const OXNStoredValue* v = form.GetStoredValue(name);
  return v ? v->*member : T();
}

}  // namespace

std::string OXNFormReportData::FakturaKontrahent() {
  return InvoiceValue(*this, "str_NazwaKontrahenta", &OXNStoredValue::DString);
}
std::string OXNFormReportData::FakturaKontrahentNIP() {
  return InvoiceValue(*this, "str_NIPKontrahenta", &OXNStoredValue::DString);
}
std::string OXNFormReportData::FakturaNumer() { return InvoiceValue(*this, "str_Numer", &OXNStoredValue::DString); }
TDateTime OXNFormReportData::FakturaDataWystawienia() {
  return InvoiceValue(*this, "dat_DataWystawienia", &OXNStoredValue::DDate);
}
TDateTime OXNFormReportData::FakturaDataSprzedazy() {
  return InvoiceValue(*this, "dat_DataSprzedazy", &OXNStoredValue::DDate);
}
double OXNFormReportData::FakturaSumaNetto() { return InvoiceValue(*this, "cur_SumaNetto", &OXNStoredValue::DCurrency); }
double OXNFormReportData::FakturaSumaVAT() { return InvoiceValue(*this, "cur_SumaVAT", &OXNStoredValue::DCurrency); }
std::string OXNFormReportData::FakturaFormaPlatnosci() {
  return InvoiceValue(*this, "str_FormaPlatnosci", &OXNStoredValue::DString);
}
TDateTime OXNFormReportData::FakturaTerminZaplaty() {
  return InvoiceValue(*this, "dat_TerminZaplaty", &OXNStoredValue::DDate);
}
double OXNFormReportData::FakturaNettoWPLN() {
  // The net amount times FFakturaKursWaluty is passed to RoundDecimal with -2. For example, 12.5
  // at a rate of 4.3 gives 53.75 before rounding.
  return VXLib::RoundDecimal(-2, false, FakturaSumaNetto() * FFakturaKursWaluty);
}
double OXNFormReportData::FakturaVATWPLN() { return VXLib::RoundDecimal(-2, false, FakturaSumaVAT() * FFakturaKursWaluty); }
double OXNFormReportData::FakturaBruttoWPLN() {
  return VXLib::RoundDecimal(-2, false, FakturaSumaBrutto() * FFakturaKursWaluty);
}

}  // namespace kv
