// The filled form in its form node: loading from the node under its edit lock, saving into it through the
// node set, releasing the lock, and the filing, receipt, authorisation and payment state both keep.
#include <cmath>

#include "core/Streams.h"
#include "engine/OXNExcept.h"
#include "filled/FormNodeBinding.h"
#include "filled/FormReportData.h"
#include "definitions/FormReportInfo.h"
#include "node/FormNode.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

namespace {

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
  for (size_t n; (n = z.Read(buf, sizeof buf)) > 0;) plain->WriteBuffer(buf, n);
  plain->SetPosition(0);
  return plain;
}

}  // namespace

// ---- node set and node ----

TFormNodeBinding::TFormNodeBinding(OXNFormReportData& form) : FForm(form) {}

TFormNodeBinding::~TFormNodeBinding() = default;

void TFormNodeBinding::SetNodeSet(TNodeSet* nodeSet) {
  if (nodeSet == FNodeSet) return;
  FNodeSetObserver = TRegistration();
  std::unique_ptr<TNodeSet> owned = std::move(FOwnedNodeSet);
  FNodeSet = nodeSet;
  if (FNodeSet) FNodeSetObserver = FNodeSet->Notifier().AddObserver(this, nullptr);
  // A set the form owned goes once the form no longer watches it.
  owned.reset();
}

void TFormNodeBinding::SetOwnedNodeSet(std::unique_ptr<TNodeSet> nodeSet) {
  TNodeSet* set = nodeSet.get();
  SetNodeSet(set);
  FOwnedNodeSet = std::move(nodeSet);
}

OXNFormNode* TFormNodeBinding::Node() const {
  if (!FNodeSet || FNodeID.IsEmpty()) return nullptr;
  return dynamic_cast<OXNFormNode*>(FNodeSet->GetIfExists(FNodeID));
}

void TFormNodeBinding::SetNode(const OXNFormNode* node) { FNodeID = node ? node->ID() : TGUID(); }

bool TFormNodeBinding::DefaultDBStorage() const { return Node() != nullptr || (FNodeSet && FForm.NewReport); }

const OXNClass& TFormNodeBinding::NodeClass() const {
  const std::shared_ptr<OXNFormReportInfo>& info = FForm.ReportInfo();
  return info && info->NodeClass ? *info->NodeClass : OXNFormNode::StaticClass();
}

void TFormNodeBinding::UnLockNode(bool cancelEdit) {
  if (!FNodeSet || FNodeID.IsEmpty()) return;
  TNode* node = FNodeSet->GetIfExists(FNodeID);
  if (!node) return;
  if (node->Editing()) {
    if (!cancelEdit) throw OXNException("OXNFormReportData.UnLockNode: node is in edit state.");
    FNodeSet->CancelUpdate(FNodeID, true);
    return;
  }
  // Only the form's own lock: a lock another set of this process holds on the node is not the form's.
  if (FNodeSet->Tree() && FNodeSet->Tree()->LocalLockHolder(FNodeID) == FNodeSet) FNodeSet->Unlock(FNodeID);
}

void TFormNodeBinding::FreeNode(bool cancelEdit) {
  UnLockNode(cancelEdit);
  SetNodeSet(nullptr);
  FNodeID = TGUID();
}

void TFormNodeBinding::ReleaseOnDestroy() noexcept {
  try {
    UnLockNode(false);
  } catch (const Exception&) {
    // The node is still in edit (a new node never saved, or changes not applied): a destructor cannot
    // raise, so the edit is cancelled and the lock given back instead.
    try {
      UnLockNode(true);
    } catch (const Exception&) {
      // Nothing more can be given back; the node set drops its edits and locks when it goes.
    }
  }
}

// ---- loading ----

void TFormNodeBinding::LoadReport(OXNFormNode& node, TNodeSet* nodeSet, bool doNotReCalcReport) {
  // The node is checked before the form takes it or its lock: a foreign node leaves nothing behind.
  if (node.FReportID != FForm.ReportID()) throw Exception(kWrongNodeText);
  SetNodeSet(nodeSet);
  FNodeID = node.ID();
  bool locked = false;
  try {
    const OXNFormNode* source = &node;
    if (!ReadOnly && FNodeSet) {
      source = &dynamic_cast<OXNFormNode&>(*FNodeSet->BeginEdit(FNodeID));
      locked = true;
    }
    OXNFormReportData& f = FForm;
    f.FDescription = source->FDescription;
    f.FYear = source->FYear;
    f.FMonth = source->FMonth;
    f.FCreationDate = std::floor(source->CreationDateTime());
    f.InstanceCategory = OXNFormReportData::GetShortCategoryString(source->FCategory);
    f.FCreatorID = source->FCreatorID;
    f.FPrinted = source->FPrinted;
    f.FPrintedDateTime = source->FPrintedDateTime;
    ReadNodeState(*source);
    ReadNodePayment(*source);
    std::unique_ptr<TMemoryStream> content = source->FFormContent.GetMemoryStream();
    std::unique_ptr<TMemoryStream> plain = Inflate(*content);
    f.LoadReport(*plain, false, doNotReCalcReport);
    f.Modified = false;
    f.NewReport = false;
    // An invoice whose copies in the node are stale is saved again at the next save.
    if (f.RaportJestFakturą() &&
        (source->FFakturaKontrahent != f.FakturaKontrahent() ||
         source->FFakturaKontrahentNIP != f.FakturaKontrahentNIP() || source->FFakturaNumer != f.FakturaNumer() ||
         source->FFakturaDataWystawienia != f.FakturaDataWystawienia() ||
         source->FFakturaDataSprzedazy != f.FakturaDataSprzedazy() ||
         source->FFakturaSumaNetto != f.FakturaSumaNetto() || source->FFakturaSumaVAT != f.FakturaSumaVAT() ||
         source->FFakturaFormaPlatnosci != f.FakturaFormaPlatnosci() ||
         source->FFakturaTerminZaplaty != f.FakturaTerminZaplaty()))
      f.Modified = true;
  } catch (...) {
    // The form gives the node back: its edit and lock, its set and its ID. The error that ended the load is
    // what the caller gets; a failure of the clean-up itself would hide it and is dropped.
    try {
      if (locked) FNodeSet->CancelUpdate(FNodeID, true);
    } catch (const Exception&) {
    }
    SetNodeSet(nullptr);
    FNodeID = TGUID();
    throw;
  }
}

void TFormNodeBinding::ReadNodeState(const OXNFormNode& n) {
  FForm.FSent = n.FSent;
  FForm.FSentDateTime = n.FSentDateTime;
  FForm.FStatus = n.FStatus;
  FForm.FStatusOpis = n.FStatusOpis;
  FForm.FRefId = n.FRefId;
  FForm.FUPOReceived = n.FUPOReceived;
  FForm.FUPO = n.FUPO;
  FForm.FUPODate = n.FUPODate;
  FForm.QualifiedSignMode = n.FQualifiedSignMode;
  FForm.Fda_DataUrodzenia = n.Fda_DataUrodzenia;
  FForm.Fda_Kwota = n.Fda_Kwota;
#define KV_COPY(Name) FForm.F##Name = n.F##Name;
  KV_NODE_TEXTS(KV_COPY)
#undef KV_COPY
}

void TFormNodeBinding::ReadNodePayment(const OXNFormNode& n) {
  FForm.FFakturaWaluta = n.FFakturaWaluta;
  FForm.FFakturaKursWaluty = n.FFakturaKursWaluty;
  FForm.FFakturaDataKursuWaluty = n.FFakturaDataKursuWaluty;
  FForm.FFakturaZaplacone = n.FFakturaZaplacone;
  FForm.FFakturaZaplaconeKwota = n.FFakturaZaplaconeKwota;
  FForm.FFakturaDataZaplaty = n.FFakturaDataZaplaty;
  FForm.FFakturaZaplataUwagi = n.FFakturaZaplataUwagi;
}

// ---- saving ----

void TFormNodeBinding::WriteNodeState(OXNFormNode& n) {
  n.SetBoolean("Sent", FForm.FSent);
  n.SetDateTime("SentDateTime", FForm.FSentDateTime);
  n.SetInteger("Status", FForm.FStatus);
  n.SetAnsiString("StatusOpis", FForm.FStatusOpis);
  n.SetAnsiString("RefId", FForm.FRefId);
  n.SetBoolean("UPOReceived", FForm.FUPOReceived);
  n.SetAnsiString("UPO", FForm.FUPO);
  n.SetDateTime("UPODate", FForm.FUPODate);
  n.SetBoolean("QualifiedSignMode", FForm.QualifiedSignMode);
  n.SetDate("da_DataUrodzenia", FForm.Fda_DataUrodzenia);
  n.SetDouble("da_Kwota", FForm.Fda_Kwota);
#define KV_COPY(Name) n.SetAnsiString(#Name, FForm.F##Name);
  KV_NODE_TEXTS(KV_COPY)
#undef KV_COPY
}

void TFormNodeBinding::WriteNodePayment(OXNFormNode& n) {
  n.SetAnsiString("FakturaWaluta", FForm.FFakturaWaluta);
  n.SetDouble("FakturaKursWaluty", FForm.FFakturaKursWaluty);
  n.SetDate("FakturaDataKursuWaluty", FForm.FFakturaDataKursuWaluty);
  n.SetBoolean("FakturaZaplacone", FForm.FFakturaZaplacone);
  n.SetDouble("FakturaZaplaconeKwota", FForm.FFakturaZaplaconeKwota);
  n.SetDate("FakturaDataZaplaty", FForm.FFakturaDataZaplaty);
  n.SetAnsiString("FakturaZaplataUwagi", FForm.FFakturaZaplataUwagi);
}

void TFormNodeBinding::SaveReport(bool unlock, bool forceSave, bool resetSentState, bool savingAsNew) {
  OXNFormReportData& f = FForm;
  if (f.IsAppendix()) throw OXNException("OXNFormReportData.SaveReport: nie można zapisywać załącznika.");
  const bool isNewForm = f.NewReport;
  if (f.NewReport && FNodeID.IsEmpty() && FNodeSet) {
    FNodeID = TNode::Create(NodeClass(), FNodeSet, nullptr)->ID();
    f.NewReport = false;
  }
  TNode* held = FNodeSet && !FNodeID.IsEmpty() ? FNodeSet->GetIfExists(FNodeID) : nullptr;
  if (!held) throw OXNException("OXNFormReportData.SaveReport: obiekt nie ustawiony.");
  if (!held->ClassType().InheritsFrom(NodeClass())) throw Exception(kWrongNodeText);
  if (!f.IsModified() && !forceSave) return;
  f.Scripts().BeforeSave(isNewForm, savingAsNew);

  OXNFormNode& node = dynamic_cast<OXNFormNode&>(*FNodeSet->BeginEdit(FNodeID));
  node.SetAnsiString("ReportID", f.ReportID());
  node.SetAnsiString("Category", f.GetFullCategoryString(f.InstanceCategory));
  node.SetAnsiString("Symbol", f.ReportInfo() ? f.ReportInfo()->Symbol : f.Definition().Header.ReportSymbol);
  node.SetAnsiString("Description", f.FDescription);
  node.SetInteger("CreatorID", f.FCreatorID);
  node.SetWord("Year", f.FYear);
  node.SetWord("Month", f.FMonth);
  node.SetBoolean("Printed", f.FPrinted);
  node.SetDateTime("PrintedDateTime", f.FPrintedDateTime);
  node.SetAnsiString("FakturaKontrahent", f.FakturaKontrahent());
  node.SetAnsiString("FakturaKontrahentNIP", f.FakturaKontrahentNIP());
  node.SetAnsiString("FakturaNumer", f.FakturaNumer());
  node.SetDate("FakturaDataWystawienia", f.FakturaDataWystawienia());
  node.SetDate("FakturaDataSprzedazy", f.FakturaDataSprzedazy());
  node.SetDouble("FakturaSumaNetto", f.FakturaSumaNetto());
  node.SetDouble("FakturaSumaVAT", f.FakturaSumaVAT());
  node.SetAnsiString("FakturaFormaPlatnosci", f.FakturaFormaPlatnosci());
  node.SetDate("FakturaTerminZaplaty", f.FakturaTerminZaplaty());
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
    node.SetAnsiString("FakturaWaluta", f.FFakturaWaluta);
    node.SetDouble("FakturaKursWaluty", f.FFakturaKursWaluty);
    node.SetDate("FakturaDataKursuWaluty", f.FFakturaDataKursuWaluty);
    node.SetBoolean("FakturaZaplacone", false);
    node.SetDouble("FakturaZaplaconeKwota", 0);
    node.SetDate("FakturaDataZaplaty", 0);
    node.SetAnsiString("FakturaZaplataUwagi", "");
    ReadNodeState(node);
    ReadNodePayment(node);
  } else {
    WriteNodeState(node);
    WriteNodePayment(node);
  }
  TMemoryStream content;
  f.SaveReport(content, false, true);
  node.FFormContent.Write(content.Memory(), static_cast<size_t>(content.Size()));
  FNodeSet->ApplyUpdates(unlock);
  f.Modified = false;
}

}  // namespace kv
