// The print dialog's rules without a display: the options it shows (TPrintOptions), where they live in
// the settings store (per printer and report, the printer's name stripped of punctuation), how they are
// read with their defaults and stored, how they go into a report, the page-list text, the scale and margin
// limits, and the printer's own settings kept as our device blob (TPrinterDeviceMode), zlib-compressed and
// stored as hexadecimal text. TPrintForm (documents/PrintFrm.h) shows and applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class OXNReport;
class TSQLParamsOxnara;

// The printer's name with the space and ( ) - + . , ! ; : / \ ' { } [ ] = * " removed.
std::string PrinterSettingsName(std::string_view printer);
// "PrinterSettings\<printer>\<reportID>\": the prefix of the options of one printer and report.
std::string PrinterSettingsPrefix(std::string_view printer, std::string_view reportID);
// "PrinterSettings\<reportID>\Printer\CP": the printer last chosen for the report.
std::string ReportPrinterKey(std::string_view reportID);

enum class TPageRange : uint8_t { prEveryPage, prCurrentPage, prSelectedPages };
enum class TScaleChoice : uint8_t { sc100, scExpandPage, scCustom };

// The dialog's options: each value with whether its control is enabled (a caller enables what makes sense
// for its report; disabled controls keep the creation defaults and their stored values are not read).
struct TPrintOptions {
  int Copies = 1;
  TPageRange Range = TPageRange::prEveryPage;
  std::string PagesText;
  bool OddFirst = false;
  bool EvenReversed = false;
  bool PrintGrays = false, PrintGraysEnabled = false;
  bool PrintBackground = false, PrintBackgroundEnabled = false;
  bool PrintText = false, PrintTextEnabled = false;
  TScaleChoice Scale = TScaleChoice::sc100;
  bool ScaleEnabled = false;
  int ScaleValue = 100;
  int Align = 0, VAlign = 0;  // 0 "Domyślnie"; 1..3 left/centre/right, top/centre/bottom
  bool AlignEnabled = false;
  std::string DPIText = "600";
  bool DPIEnabled = false;
  int SplashIndex = -1;  // 0 "Czarno-białe", 1 "Odcienie szarości", 2 "Kolor"; -1 none
  bool SplashEnabled = false;
  bool CustomMargins = false;
  double TopMargin = 1, BottomMargin = 1, LeftMargin = 1, RightMargin = 1;  // cm
};

// Reads the options of the prefix into options, with the defaults of the settings table; disabled controls
// are not read (the rendering boxes of a disabled control come back ticked). The DPI shows "400" when
// nothing or 0 is stored; when neither the DPI nor the colour mode was stored, the colour mode is item 1.
void LoadPrintOptions(TSQLParamsOxnara& store, const std::string& prefix, TPrintOptions& options);
// Writes every key of the prefix from options (the DPI only when its text is a whole number).
void StorePrintOptions(TSQLParamsOxnara& store, const std::string& prefix, const TPrintOptions& options);

// The scale a custom scale value gives: limited to 1..800.
int LimitCustomScale(int value);
// A margin typed in centimetres as the report keeps it (1000 = 1 cm, the nearest whole number).
int MarginFromCm(double cm);
// Puts the options into the report (rendering boxes, DPI, colour mode, scale, alignment, margins).
// Answers whether any value of the report changed (the caller re-renders it then).
bool ApplyPrintOptions(const TPrintOptions& options, OXNReport& report);

// The page numbers of a page-list text ("1,3,5-12": ranges expanded, reversed ranges swapped, other pieces
// ignored), in the text's order. Error texts of the dialog for an empty text and a text without pages.
std::vector<int> ParsePageList(std::string_view text);
inline constexpr const char* kNoPagesTyped = "Nie wpisano zakresu stron.";
inline constexpr const char* kInvalidPages = "Nieprawidłowy zakres stron.";
inline constexpr const char* kPrintFailed = "Wystąpił błąd w czasie drukowania.";

// The printer's own settings as the program keeps them: the device they belong to and the page set-up the
// dialog restores. Bytes() is a small versioned record; FromBytes answers nullopt for anything else.
struct TPrinterDeviceMode {
  std::string DeviceName;
  bool Landscape = false;
  int PageSizeId = 0;  // the page size's identifier (QPageSize::PageSizeId on Qt)
  double PaperWidthMM = 0, PaperHeightMM = 0;
  bool Color = true;
  int Duplex = 0;  // 0 none, 1 long side, 2 short side
  int Resolution = 0;  // dots per inch, 0 the driver's
  std::vector<uint8_t> Bytes() const;
  static std::optional<TPrinterDeviceMode> FromBytes(const std::vector<uint8_t>& bytes);
  bool operator==(const TPrinterDeviceMode&) const = default;
};

// Stores the device blob under the prefix: "DevModeSize" (its size), "cDevModeSize" (its size after zlib
// at the default level) and "DevMode" (the compressed bytes as upper-case hexadecimal text).
void StoreDeviceMode(TSQLParamsOxnara& store, const std::string& prefix, const TPrinterDeviceMode& mode);
// The stored device blob of the prefix when it reads back whole and belongs to deviceName; nullopt (the
// caller uses the driver's defaults) when nothing is stored or it is damaged, foreign or for another printer.
std::optional<TPrinterDeviceMode> LoadDeviceMode(TSQLParamsOxnara& store, const std::string& prefix,
                                                 std::string_view deviceName);

}  // namespace kv
