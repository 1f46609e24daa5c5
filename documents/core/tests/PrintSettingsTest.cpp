/*
 * Checks the print settings helpers: parsing typed page lists, the manual duplex sequence a report
 * sends to a printer, the limits on scale and margins and how options reach a report, the key
 * prefixes built from printer and report names, and storing options and the printer's device blob.
 * The duplex tests record jobs and questions through one object acting as both printer and
 * notifier. The store tests run against a store made in a fresh temporary data folder for each
 * test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "documents/core/PrintSettings.h"
#include "reports/model/OXNReports.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSystem.h"

namespace kv {
namespace {

// Ranges expand inclusively, and a reversed range comes out in ascending order; a piece that is
// empty, not a number, or a range of non-numbers is dropped, so text with no numbers yields an
// empty list.
TEST(PrintSettingsTest, PageListsExpandRangesAndIgnoreOtherPieces) {
  struct TCase {
    const char* Text;
    std::vector<int> Pages;
  } cases[] = {
      {"1,3,5-12", {1, 3, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"4-2", {2, 3, 4}},
      {"x,2,,y-z", {2}},
      {"abc", {}},
      {"", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParsePageList(c.Text), c.Pages) << c.Text;
}

// The print sequence of the manual duplex: what jobs reach the printer, and whether the paper question
// was asked.
class TRecordingPrinter : public IReportPrinter, public IReportNotifier {
 public:
  // Records each job's page list and the last copy count, and always reports the job as printed,
  // so only the paper question can stop the sequence.
  bool PrintJob(const TReportPreview&, const std::vector<int>& pages, int copies) override {
    Jobs.push_back(pages);
    Copies = copies;
    return true;
  }
  // Records the question and answers with Answer; the second text is ignored.
  bool Confirm(const std::string& text, const std::string&) override {
    Asked.push_back(text);
    return Answer;
  }
  std::vector<std::vector<int>> Jobs;
  std::vector<std::string> Asked;
  bool Answer = true;
  int Copies = 0;
};

// With odd pages first, the pages split into two jobs, odd then even, with the paper question
// between them. There is no question when there are no odd pages, as with 2,4. Answering no stops
// after the odd job, and PrintPages returns false. Reversal applies only to the even job: 1-6
// gives 6, 4, 2.
TEST(PrintSettingsTest, OddPagesFirstAndEvenPagesReversedAsATable) {
  struct TCase {
    const char* Pages;
    bool OddFirst, EvenReversed, TurnPaper;
    std::vector<std::vector<int>> Jobs;
    bool Asked, Result;
  } cases[] = {
      {"1-5", false, false, true, {{1, 2, 3, 4, 5}}, false, true},
      {"1-5", true, false, true, {{1, 3, 5}, {2, 4}}, true, true},
      {"1-6", true, true, true, {{1, 3, 5}, {6, 4, 2}}, true, true},
      {"2,4", true, true, true, {{4, 2}}, false, true},   // only even pages: no paper question
      {"1-4", true, false, false, {{1, 3}}, true, false},  // Cancel: the odd pages only
  };
  for (const TCase& c : cases) {
    TReportPreview preview;
    // Six pages, so every number in the table exists in the preview.
    for (int i = 0; i < 6; ++i) preview.NewPage();
    OXNReport report(&preview, "Test");
    TRecordingPrinter printer;
    printer.Answer = c.TurnPaper;
    report.PrintDevice = &printer;
    report.Notifier = &printer;
    report.PrintOddPagesFirst = c.OddFirst;
    report.PrintEvenPagesInReverseOrder = c.EvenReversed;
    report.Copies = 2;
    EXPECT_EQ(report.PrintPages(ParsePageList(c.Pages)), c.Result) << c.Pages;
    EXPECT_EQ(printer.Jobs, c.Jobs) << c.Pages;
    EXPECT_EQ(!printer.Asked.empty(), c.Asked) << c.Pages;
    EXPECT_EQ(printer.Copies, 2);
  }
}

// The custom scale is clamped to 1..800. Margins in centimetres are stored in thousandths of a
// centimetre, rounded to nearest: 2.0004 gives 2000.4, stored as 2000, and 0.0006 gives 0.6,
// stored as 1.
TEST(PrintSettingsTest, ScaleAndMarginLimitsAsATable) {
  struct TScale {
    int Typed, Used;
  } scales[] = {{0, 1}, {-5, 1}, {1, 1}, {100, 100}, {800, 800}, {1000, 800}};
  for (const TScale& s : scales) EXPECT_EQ(LimitCustomScale(s.Typed), s.Used) << s.Typed;
  struct TMargin {
    double Cm;
    int Stored;
  } margins[] = {{1.25, 1250}, {1, 1000}, {0, 0}, {2.0004, 2000}, {0.0006, 1}};
  for (const TMargin& m : margins) EXPECT_EQ(MarginFromCm(m.Cm), m.Stored) << m.Cm;

  TReportPreview preview;
  OXNReport report(&preview, "Test");
  TPrintOptions o;
  o.Scale = TScaleChoice::scCustom;
  o.ScaleValue = 1000;
  o.CustomMargins = true;
  o.TopMargin = 1.25;
  o.Align = 3;
  o.VAlign = 2;
  // ApplyPrintOptions reports whether it changed the report: 1000 is clamped to 800, a custom
  // scale turns ExpandPage off, and Align 3 and VAlign 2 map to right-justified and middle.
  EXPECT_TRUE(ApplyPrintOptions(o, report));
  EXPECT_TRUE(report.UseCustomScale);
  EXPECT_FALSE(report.ExpandPage);
  EXPECT_EQ(report.CustomScale, 800);
  EXPECT_EQ(report.CustomTopMargin, 1250);
  EXPECT_EQ(report.CustomAlign, TAlignment::taRightJustify);
  EXPECT_EQ(report.CustomVAlign, TGmVertAlignment::gmMiddle);
  EXPECT_FALSE(ApplyPrintOptions(o, report)) << "nothing changed the second time";
}

// Names keep only letters and digits, so spaces, brackets, quotes, commas and signs vanish.
// Printers that differ only in punctuation therefore share one prefix: PrinterSettings, the name
// and the report, joined and ended by backslashes.
TEST(PrintSettingsTest, PrinterNamesDifferingInPunctuationShareOnePrefix) {
  EXPECT_EQ(PrinterSettingsName("HP LaserJet (1020), \"biuro\" [A4]=*"), "HPLaserJet1020biuroA4");
  EXPECT_EQ(PrinterSettingsPrefix("HP Laser-Jet 1020", "PIT37"), PrinterSettingsPrefix("HPLaser.Jet:1020", "PIT37"));
  EXPECT_EQ(PrinterSettingsPrefix("HP 1", "PIT37"), "PrinterSettings\\HP1\\PIT37\\");
  EXPECT_EQ(ReportPrinterKey("Pdf"), "PrinterSettings\\Pdf\\Printer\\CP");
}

class PrintStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id, so concurrent runs of the suite do not share it; a
    // leftover from an earlier run is removed first.
    FDir = std::filesystem::temp_directory_path() / ("kv-print-" + std::to_string(::getpid()));
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    // The data folder is overridden before the store is made, so the store sees the temporary
    // folder.
    FFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, FDir.string() + "/");
    FStore = std::make_unique<TSQLParamsOxnara>("cfg");
  }
  void TearDown() override {
    FStore.reset();
    FFolder.Reset();
    std::filesystem::remove_all(FDir);
  }
  // LoadPrintOptions reads only options whose control is marked enabled, so the store tests switch
  // all of them on.
  static TPrintOptions AllEnabled() {
    TPrintOptions o;
    o.PrintGraysEnabled = o.PrintBackgroundEnabled = o.PrintTextEnabled = true;
    o.ScaleEnabled = o.AlignEnabled = o.DPIEnabled = o.SplashEnabled = true;
    return o;
  }
  std::filesystem::path FDir;
  TScopedInstall<std::string> FFolder;
  std::unique_ptr<TSQLParamsOxnara> FStore;
};

TEST_F(PrintStoreTest, AFirstPrintoutShows400DpiAndGreysAndStoredOptionsComeBack) {
  const std::string p = PrinterSettingsPrefix("Drukarka 1", "PIT37");
  TPrintOptions first = AllEnabled();
  first.DPIText = "600";
  // Nothing is stored yet, so the defaults replace what was set: the DPI text 600 becomes 400.
  LoadPrintOptions(*FStore, p, first);
  EXPECT_EQ(first.DPIText, "400");
  EXPECT_EQ(first.SplashIndex, 1);
  EXPECT_TRUE(first.PrintGrays && first.PrintBackground && first.PrintText);
  EXPECT_EQ(first.Scale, TScaleChoice::sc100);
  EXPECT_EQ(first.Copies, 1);

  TPrintOptions stored = AllEnabled();
  stored.Copies = 3;
  stored.Range = TPageRange::prSelectedPages;
  stored.PagesText = "1,3-4";
  stored.OddFirst = stored.EvenReversed = true;
  stored.PrintGrays = false;
  stored.Scale = TScaleChoice::scCustom;
  stored.ScaleValue = 150;
  stored.Align = 2;
  stored.VAlign = 3;
  stored.DPIText = "300";
  stored.SplashIndex = 2;
  stored.CustomMargins = true;
  stored.LeftMargin = 1.25;
  StorePrintOptions(*FStore, p, stored);
  TPrintOptions back = AllEnabled();
  LoadPrintOptions(*FStore, p, back);
  EXPECT_EQ(back.Copies, 3);
  EXPECT_EQ(back.Range, TPageRange::prSelectedPages);
  EXPECT_EQ(back.PagesText, "1,3-4");
  EXPECT_TRUE(back.OddFirst && back.EvenReversed);
  EXPECT_FALSE(back.PrintGrays);
  EXPECT_EQ(back.Scale, TScaleChoice::scCustom);
  EXPECT_EQ(back.ScaleValue, 150);
  EXPECT_EQ(back.Align, 2);
  EXPECT_EQ(back.VAlign, 3);
  EXPECT_EQ(back.DPIText, "300");
  EXPECT_EQ(back.SplashIndex, 2);
  EXPECT_TRUE(back.CustomMargins);
  EXPECT_DOUBLE_EQ(back.LeftMargin, 1.25);

  // Another report on the same printer keeps its own options; a stored DPI of 0 shows "400".
  FStore->SetInteger(PrinterSettingsPrefix("Drukarka 1", "VAT7") + "DPI", 0);
  // Both keys sit under the VAT7 prefix, which leaves the PIT37 options of the same printer
  // untouched.
  FStore->SetInteger(PrinterSettingsPrefix("Drukarka 1", "VAT7") + "SplashType", 2);
  TPrintOptions other = AllEnabled();
  LoadPrintOptions(*FStore, PrinterSettingsPrefix("Drukarka 1", "VAT7"), other);
  EXPECT_EQ(other.DPIText, "400");
  EXPECT_EQ(other.SplashIndex, 2);
  EXPECT_EQ(other.Copies, 1);

  // Disabled controls are not read: the rendering boxes come back ticked, the scale at 100 %.
  TPrintOptions disabled;
  // With no control enabled, the stored values are not applied, and DPIText and SplashIndex keep
  // their defaults, "" and -1.
  LoadPrintOptions(*FStore, p, disabled);
  EXPECT_TRUE(disabled.PrintGrays);
  EXPECT_EQ(disabled.Scale, TScaleChoice::sc100);
  EXPECT_EQ(disabled.ScaleValue, 100);
  EXPECT_EQ(disabled.DPIText, "");
  EXPECT_EQ(disabled.SplashIndex, -1);
}

// The blob is kept under three keys: DevModeSize, the length of the serialized bytes;
// cDevModeSize, the length of the stored data; and DevMode, that data as upper-case hex, two
// characters per byte. Loading checks the device name, so another printer gets nothing.
TEST_F(PrintStoreTest, TheDeviceBlobRoundTripsAndGarbageGivesTheDefaults) {
  const std::string p = PrinterSettingsPrefix("Biuro", "PIT37");
  TPrinterDeviceMode mode;
  mode.DeviceName = "Biuro";
  mode.Landscape = true;
  mode.PageSizeId = 5;
  mode.PaperWidthMM = 148;
  mode.PaperHeightMM = 210;
  mode.Color = false;
  mode.Duplex = 2;
  mode.Resolution = 1200;
  EXPECT_FALSE(LoadDeviceMode(*FStore, p, "Biuro")) << "nothing stored";
  StoreDeviceMode(*FStore, p, mode);
  EXPECT_EQ(FStore->GetInteger(p + "DevModeSize"), static_cast<int64_t>(mode.Bytes().size()));
  EXPECT_GT(FStore->GetInteger(p + "cDevModeSize"), 0);
  const std::string hex = FStore->GetString(p + "DevMode");
  EXPECT_EQ(hex.size(), 2 * static_cast<size_t>(FStore->GetInteger(p + "cDevModeSize")));
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  std::optional<TPrinterDeviceMode> back = LoadDeviceMode(*FStore, p, "Biuro");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, mode);
  EXPECT_FALSE(LoadDeviceMode(*FStore, p, "Dom")) << "another printer's blob";

  struct TDamage {
    const char* What;
    std::function<void()> Apply;
  } damages[] = {
      {"hex garbage", [&] { FStore->SetString(p + "DevMode", "ZZ12"); }},
      {"truncated", [&] { FStore->SetString(p + "DevMode", hex.substr(0, hex.size() / 2)); }},
      {"empty text", [&] { FStore->SetString(p + "DevMode", ""); }},
      {"wrong size", [&] { FStore->SetInteger(p + "DevModeSize", 7); }},
      {"zero size", [&] { FStore->SetInteger(p + "cDevModeSize", 0); }},
      {"foreign bytes", [&] {
         TPrinterDeviceMode other = mode;
         std::vector<uint8_t> bytes = other.Bytes();
         // A changed first byte, or one extra byte at the end, makes FromBytes reject the bytes.
         bytes[0] = 'X';
         EXPECT_FALSE(TPrinterDeviceMode::FromBytes(bytes));
         bytes = other.Bytes();
         bytes.push_back(0);
         EXPECT_FALSE(TPrinterDeviceMode::FromBytes(bytes));
         FStore->SetString(p + "DevMode", "789C030000000001");  // a valid zlib stream of nothing
       }},
  };
  for (const TDamage& d : damages) {
    // Each damage starts from a freshly stored blob, so only that one damage is tested.
    StoreDeviceMode(*FStore, p, mode);
    d.Apply();
    EXPECT_FALSE(LoadDeviceMode(*FStore, p, "Biuro")) << d.What;
  }
}

}  // namespace
}  // namespace kv
