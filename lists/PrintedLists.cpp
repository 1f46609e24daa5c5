// The printed lists laid out as tree reports: the company list, the envelopes and the stocktaking list, and
// how each reaches the print window.
#include "lists/PrintedLists.h"

#include <memory>
#include <optional>

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "domain/DomainServices.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "lists/ListServices.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "reports/model/TreeReport.h"
#include "vx/VXLib.h"
#include "workspaces/WorkSpace.h"

namespace kv {

namespace {

// A print window with its tree report. The window goes before the report (it keeps a pointer to it), the
// report's pages belong to the window's preview; both are freed when this goes, also when an error passes.
struct TPrintJob {
  std::unique_ptr<OXNTreeReport> Report;  // declared first: freed after the window
  std::unique_ptr<IPrintWindow> Window;
};

// Gives the report to the window and shows the window unless the report was cancelled.
void ShowReport(TPrintJob& job) {
  // The report is handed over before Canceled is read; a cancelled report leaves the window
  // unshown, and the job frees both either way.
  job.Window->SetReport(*job.Report);
  if (!job.Report->Canceled) job.Window->ShowModal(true);
}

// A header whose column row holds the columns; the column row is returned for its look.
TTRColumnRow& AddColumnRow(TTRTable& table) {
  // The column row always sits inside a TTRHeader of the table; BuildSpisFirm depends on this when
  // it casts the column row's parent to TTRHeader.
  auto& header = table.Add<TTRHeader>();
  auto& columns = header.Add<TTRColumnRow>();
  columns.VAlign = TGmVertAlignment::gmMiddle;
  return columns;
}

TTRRow& AddRow(TTRTable& table) {
  auto& row = table.Add<TTRRow>();
  row.VAlign = TGmVertAlignment::gmMiddle;
  return row;
}

// Widths are percentages of the table. Each caller's widths add up to 100: the company list
// 5+40+40+15, the stocktaking list 5+35+15+15+15+15, the signatures 10+35+10+35+10, an envelope
// block 60+40.
TTRColumn& AddColumn(TTRColumnRow& columns, const std::string& caption, int widthPercent,
                     TAlignment align = TAlignment::taCenter) {
  auto& column = columns.Add<TTRColumn>(caption, widthPercent);
  column.Align = align;
  return column;
}

// A borderless table of two columns and two rows of texts, all left-aligned: the blocks of an envelope.
void AddAddressBlock(TTRI& parent, const std::string& heading1, int width1, const std::string& heading2,
                     int width2, const std::string (&rows)[2][2]) {
  // The array reference fixes the block at two rows of two texts at compile time. Each row becomes
  // one table row.
  auto& table = parent.Add<TTRTable>();
  table.BorderStyle = TTRBorderStyle::trbNone;
  TTRColumnRow& columns = AddColumnRow(table);
  AddColumn(columns, heading1, width1, TAlignment::taLeftJustify);
  AddColumn(columns, heading2, width2, TAlignment::taLeftJustify);
  for (const auto& texts : rows) {
    TTRRow& row = AddRow(table);
    row.Add<TTRCell>(Variant(texts[0]), TAlignment::taLeftJustify);
    row.Add<TTRCell>(Variant(texts[1]), TAlignment::taLeftJustify);
  }
}

struct TAddressTexts {
  std::string Nazwa, UlicaDomLokal, KodPoczta;
};

// Offices and contractor firms give the same three texts. The name becomes the block's column
// heading and the other two fill its rows.
TAddressTexts TextsOf(const TFirma& firma) { return {firma.FNazwa, firma.GetUlicaDomLokal(), firma.GetKodPoczta()}; }
TAddressTexts TextsOf(const TUrzadSkarbowy& office) {
  return {office.FNazwa, office.GetUlicaDomLokal(), office.GetKodPoczta()};
}

// The entry of the render context, made when missing; a value of another kind is replaced by Fallback.
Variant ContextValue(TDataTree& context, const char* key, const Variant& fallback, bool (*fits)(const Variant&)) {
  // GetChild adds the key with Fallback when it is missing. If the stored value fails Fits, the
  // child is deleted and made again. For example, "USID" holding the integer 5 fails IsText, is
  // replaced by "", and "" is returned.
  TDataTreeNode* root = context.Root();
  TDataTreeNode* node = root->GetChild(key, fallback);
  if (!fits(node->Value())) {
    root->DeleteChild(node);
    node = root->GetChild(key, fallback);
  }
  return node->Value();
}

bool IsText(const Variant& v) { return v.IsString(); }
// Only the integer kinds listed pass. A floating, boolean or string value counts as not fitting
// and is replaced by the fallback.
bool IsInteger(const Variant& v) {
  switch (v.VType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- the company list --------------------------------------------------------------------------------------

void BuildSpisFirm(OXNTreeReport& report, TNodeSet& companies) {
  TTRDocument& root = report.Root();
  root.FontSize = 8;
  auto& table = root.Add<TTRTable>();
  TTRColumnRow& columns = AddColumnRow(table);
  // The header row repeats on every printed page. The cast is valid because AddColumnRow always
  // nests the column row in a header.
  static_cast<TTRHeader*>(columns.Parent())->RepeatOnEveryPage = true;
  columns.FontStyle = fsBold;
  AddColumn(columns, "Lp.", 5);
  AddColumn(columns, "Nazwa", 40);
  AddColumn(columns, "Adres", 40);
  AddColumn(columns, "Telefon", 15);
  // Only TFirma nodes are counted, so the numbers stay consecutive when other nodes are skipped.
  // With a firm, a non-firm and a firm, the rows are numbered 1 and 2.
  int number = 0;
  for (int i = 0; i < companies.Count(); ++i) {
    auto* firma = dynamic_cast<TFirma*>(companies.GetNodes(i));
    if (!firma) continue;
    TTRRow& row = AddRow(table);
    row.Add<TTRCell>(Variant(int32_t{++number}), TAlignment::taCenter);
    row.Add<TTRCell>(Variant(firma->FNazwa), TAlignment::taLeftJustify);
    row.Add<TTRCell>(Variant(firma->GetAdres()), TAlignment::taLeftJustify);
    row.Add<TTRCell>(Variant(firma->GetTelefony()), TAlignment::taCenter);
  }
}

void PrintSpisFirm(TBaseDBTree& database, TNodeSet& companies, bool preview, bool showPrintDialog) {
  TPrintJob job;
  job.Window = ListWindows().CreatePrintWindow(database);
  // Without a print window nothing is built or printed.
  if (!job.Window) return;
  job.Report = std::make_unique<OXNTreeReport>(job.Window->Preview(), "WykazFirm", "Spis firm", "", "Spis firm", "");
  BuildSpisFirm(*job.Report, companies);
  job.Window->SetReport(*job.Report);
  if (job.Report->Canceled) return;
  // Without preview the report is rendered straight away and the window is never shown.
  if (preview) job.Window->ShowModal(true);
  else job.Report->Render(true, showPrintDialog, false);
}

// ---- the envelopes -----------------------------------------------------------------------------------------

const char* KopertaIDKey(TKopertaAddressee addressee) {
  switch (addressee) {
    case TKopertaAddressee::UrzadSkarbowy: return "USID";
    case TKopertaAddressee::Kontrahent: return "KontrahentID";
    case TKopertaAddressee::Pracownik: return "PracownikID";
  }
  // This is reached only by a value outside the three enumerators, which falls back to the tax
  // office key.
  return "USID";
}

void RenderKoperta(OXNTreeReport& report, TBaseDBTree& database, TNodeSet& nodeSet, TKopertaAddressee addressee) {
  TDataTree& context = report.RenderContext();
  // A missing or non-text entry reads as "". A text that does not parse as a GUID yields a
  // default-constructed TGUID.
  const std::string idText = ContextValue(context, KopertaIDKey(addressee), Variant(""), IsText).AsString();
  const TGUID id = TryStringToGUID(idText).value_or(TGUID());
  // A missing or non-integer operation reads as 0. That matches neither 2001 nor 2002, so an
  // employee's recipient stays blank.
  const int operation = ContextValue(context, kKopertaOperationKey, Variant(int32_t{0}), IsInteger).AsInteger();

  std::optional<TAddressTexts> sender;  // none: the blank block of an envelope from the offices' list
  // When no addressee matches, the recipient block prints empty texts.
  TAddressTexts recipient;
  switch (addressee) {
    case TKopertaAddressee::UrzadSkarbowy: {
      auto* office = dynamic_cast<TUrzadSkarbowy*>(nodeSet.Get(id));
      if (office) recipient = TextsOf(*office);
      break;
    }
    case TKopertaAddressee::Kontrahent: {
      TNode* node = nodeSet.Get(id);
      // The sender is the nearest TKlient ancestor of the listed node, read through its TFirma
      // address texts. The recipient is filled only when the node itself is a TFirma.
      sender = TextsOf(static_cast<TFirma&>(*FindAncestor(*node, TKlient::StaticClass(), true)));
      if (auto* kontrahent = dynamic_cast<TFirma*>(node)) recipient = TextsOf(*kontrahent);
      break;
    }
    case TKopertaAddressee::Pracownik: {
      TNode* node = nodeSet.Get(id);
      sender = TextsOf(static_cast<TFirma&>(*FindAncestor(*node, TKlient::StaticClass(), true)));
      auto* pracownik = dynamic_cast<TOsobaFizyczna*>(node);
      if (!pracownik) break;
      // Operation 2001 addresses the employee himself. Operation 2002 addresses his tax office,
      // and only when that reference is set.
      if (operation == 2001) {
        recipient = {pracownik->GetImieNazwisko(), pracownik->GetUlicaDomLokal(), pracownik->GetKodPoczta()};
      } else if (operation == 2002 && !pracownik->FUrzadSkarbowy.IsNil()) {
        // The office is read from the database and must exist: a deleted one raises node-not-found.
        if (auto* office = dynamic_cast<TUrzadSkarbowy*>(database.GetNode(pracownik->FUrzadSkarbowy.ID(), false, false)))
          recipient = TextsOf(*office);
      }
      break;
    }
  }

  // Reset clears the previous content, so every render rebuilds the envelope from the current node
  // data.
  report.Reset();
  TTRDocument& root = report.Root();
  const double h = report.Height();
  // The font size scales with the page height. For example, h = 11000 gives 14 and h = 22000 gives
  // 28.
  root.FontSize = static_cast<int>(VXLib::RoundToInt(false, h * 14 / 11000));
  root.FontStyle = fsBold;
  // Without a sender, a block of blanks with the same widths and row count takes the sender's
  // place. The recipient block below therefore keeps the same position.
  if (sender) {
    const std::string rows[2][2] = {{sender->UlicaDomLokal, " "}, {sender->KodPoczta, " "}};
    AddAddressBlock(root, sender->Nazwa, 60, "", 40, rows);
  } else {
    const std::string rows[2][2] = {{" ", " "}, {" ", " "}};
    AddAddressBlock(root, " ", 60, " ", 40, rows);
  }
  // The gap is 3/11 of the page height, for example 3000 when h = 11000.
  root.Add<TTREmptyArea>(static_cast<int>(VXLib::RoundToInt(false, h * 3 / 11)));
  // The left 40% column stays blank, so the recipient's name and address print in the right-hand
  // 60%.
  const std::string rows[2][2] = {{" ", recipient.UlicaDomLokal}, {" ", recipient.KodPoczta}};
  AddAddressBlock(root, " ", 40, recipient.Nazwa, 60, rows);
}

void PrintKoperta(TBaseDBTree& database, TNodeSet& nodeSet, TKopertaAddressee addressee, const TGUID& nodeID,
                  int operationID) {
  TPrintJob job;
  job.Window = ListWindows().CreatePrintWindow(database);
  if (!job.Window) return;
  job.Window->SetZoomMode(TPrintZoomMode::zmPageWidth);
  job.Window->Preview()->Orientation = TGmOrientation::gmLandscape;
  job.Window->SetPageHeaderVisible(false);
  job.Window->SetPageFooterVisible(false);
  job.Report = std::make_unique<OXNTreeReport>(job.Window->Preview(), "Koperta", "Koperta", "", "Koperta", "");
  TDataTree& context = job.Report->RenderContext();
  context.SetVal(KopertaIDKey(addressee), Variant(GUIDToString(nodeID)));
  // Only contractor and employee envelopes store an operation. A tax office envelope never reads
  // one.
  if (addressee != TKopertaAddressee::UrzadSkarbowy) context.SetVal(kKopertaOperationKey, Variant(int32_t{operationID}));
  // The handler captures the database and node set by reference. The job frees the report before
  // PrintKoperta returns, and the window is modal, so the references are live whenever a render
  // runs.
  job.Report->OnRender = [&database, &nodeSet, addressee](OXNTreeReport& report, TReportPreview*) {
    RenderKoperta(report, database, nodeSet, addressee);
  };
  ShowReport(job);
}

// ---- the stocktaking list ----------------------------------------------------------------------------------

void AddRemanentParams(OXNReport& report) {
  TDataTree& params = report.ReportParams();
  params.Add(kDataRemanentu, 11, "Data remanentu")->SetValue(Variant::Date(Today()));
  params.Add(kPominStanZero, 0, "Pomiń zerowe stany")->SetValue(Variant(true));
}

void BuildRemanent(OXNTreeReport& report, const TFirma& company, TNodeSet& products) {
  // Reset clears the content first, so a repeated build does not append to the previous one.
  report.Reset();
  TDataTree& params = report.ReportParams();
  const Variant date = params.Get(kDataRemanentu);
  // An empty or null date leaves a blank in both headings, as in "Spis z natury z dnia  - <name>".
  const std::string d = date.IsEmptyOrNull() ? std::string() : date.AsString();
  report.SetHeader(0, "Spis z natury z dnia " + d + " - " + company.FNazwa + " - " + company.GetAdres());

  TTRDocument& root = report.Root();
  root.Add<TTREmptyArea>(200);
  auto& title = root.Add<TTRParagraph>("Spis z natury z dnia " + d + " - " + company.FNazwa);
  title.Align = TAlignment::taCenter;
  title.FontSize = 12;
  root.Add<TTREmptyArea>(300);

  const Variant skipValue = params.Get(kPominStanZero);
  // A missing parameter counts as false, so every non-service product is listed, zero stock
  // included.
  const bool skipZero = !skipValue.IsEmptyOrNull() && skipValue.AsBoolean();

  auto& table = root.Add<TTRTable>();
  TTRColumnRow& columns = AddColumnRow(table);
  AddColumn(columns, "Lp.", 5);
  AddColumn(columns, "Określenie spisywanego przedmiotu", 35);
  AddColumn(columns, "Jednostka miary", 15);
  AddColumn(columns, "Ilość", 15);
  AddColumn(columns, "Wartość\njednostkowa", 15).Multiline = true;
  AddColumn(columns, "Wartość", 15);
  int listed = 0;
  double total = 0;
  for (int i = 0; i < products.Count(); ++i) {
    auto* produkt = dynamic_cast<TProdukt*>(products.GetNodes(i));
    // Nodes that are not products are skipped, and so are products marked FUsluga, whatever the
    // zero-stock setting says.
    if (!produkt || produkt->FUsluga) continue;
    if (skipZero && produkt->FStan == 0) continue;
    TTRRow& row = AddRow(table);
    row.Add<TTRCell>(Variant(int32_t{++listed}), TAlignment::taCenter);
    row.Add<TTRCell>(Variant(produkt->FNazwa), TAlignment::taLeftJustify);
    row.Add<TTRCell>(Variant(produkt->FJednostka), TAlignment::taCenter);
    row.Add<TTRCell>(Variant(produkt->FStan), TAlignment::taRightJustify);
    row.Add<TTRCurrencyCell>(produkt->FCenaZakupu, TAlignment::taRightJustify);
    // The value is unit price × stock, for example 12.50 × 4 = 50.00. Only listed rows add to the
    // total.
    const double value = produkt->FCenaZakupu * produkt->FStan;
    row.Add<TTRCurrencyCell>(value, TAlignment::taRightJustify);
    total += value;
  }
  TTRRow& sum = AddRow(table);
  sum.FontStyle = fsBold;
  // The caption spans five columns. The four empty cells below fill the positions the span covers,
  // and the total comes sixth, under "Wartość".
  auto& caption = sum.Add<TTRCell>(Variant("RAZEM WARTOŚĆ SPISU Z NATURY"), TAlignment::taCenter);
  caption.ColSpan = 5;
  for (int i = 0; i < 4; ++i) sum.Add<TTRCell>(Variant(""));
  sum.Add<TTRCurrencyCell>(total, TAlignment::taRightJustify);

  root.Add<TTREmptyArea>(300);
  // Listed is the number of the last row printed, or 0 when no product qualified.
  auto& closing = root.Add<TTRParagraph>("Spis zakończono na pozycji " + std::to_string(listed) + ".");
  closing.FontSize = 12;
  root.Add<TTREmptyArea>(1200);

  auto& signatures = root.Add<TTRTable>();
  TTRColumnRow& signatureRow = AddColumnRow(signatures);
  // The spacer columns have no border. The signature columns have only a dotted top border, so
  // each caption sits under a dotted line.
  auto blank = [&](int width) { AddColumn(signatureRow, "", width).BorderStyle = TTRBorderStyle::trbNone; };
  auto line = [&](const std::string& caption, int width) {
    TTRColumn& column = AddColumn(signatureRow, caption, width);
    column.BorderStyle = TTRBorderStyle::trbDotted;
    column.BorderPosition = trbTop;
  };
  blank(10);
  line("Podpisy osób sporządzających spis", 35);
  blank(10);
  line("Podpis właściciela zakładu (wspólników)", 35);
  blank(10);
}

void ProcessRemanent(TWorkSpace& space, TNodeSet& products, OXNReport* report) {
  // The workspace's nearest TFirma parent is the company. When there is none, EInvalidCast is
  // thrown before anything is built.
  auto* company = dynamic_cast<TFirma*>(space.GetParent(&TFirma::StaticClass(), true));
  if (!company) throw EInvalidCast();
  // When a report is given, it is only rebuilt in place; no window is opened.
  if (report) {
    auto* tree = dynamic_cast<OXNTreeReport*>(report);
    if (!tree) throw EInvalidCast();
    BuildRemanent(*tree, *company, products);
    return;
  }
  TPrintJob job;
  job.Window = ListWindows().CreatePrintWindow(*space.Tree());
  if (!job.Window) return;
  job.Report = std::make_unique<OXNTreeReport>(job.Window->Preview(), "Remanent", "Spis z natury");
  job.Report->RenderSpace = &space;
  // The print window's request re-enters ProcessRemanent with that report and takes the build-only
  // branch above. Any ID other than "Remanent" does nothing. The space and the products are
  // captured by reference.
  job.Report->ProcessReport = [&space, &products](const std::string& reportID, OXNReport& again) {
    if (reportID == "Remanent") ProcessRemanent(space, products, &again);
  };
  // The parameters must exist before the first build, because BuildRemanent reads them. Without
  // them the date would print empty and zero stock would not be skipped.
  AddRemanentParams(*job.Report);
  job.Report->Root().FontSize = 8;
  job.Window->Preview()->Orientation = TGmOrientation::gmPortrait;
  BuildRemanent(*job.Report, *company, products);
  ShowReport(job);
}

}  // namespace kv
