// VXLib: bytes and GUID searches, streams of 8-bit strings, folders, moving files, starting programs,
// key strokes and printer settings blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/Exceptions.h"
#include "vx/VXLib.h"

namespace kv {
namespace {
namespace fs = std::filesystem;

// The searches return the index of the last match within the first count entries: in {a, b, a, b}
// a is found at 2 over four entries, b at 1 over two, and an empty range or an absent GUID gives
// -1. The VID and node-reference searches compare the ID field of each structure the same way.
TEST(VXLibBytes, GuidSearchesReturnTheLastMatch) {
  const TGUID a = NewGuid(), b = NewGuid();
  const TGUID list[] = {a, b, a, b};
  EXPECT_EQ(VXLib::IndexOfGuid(4, a, list), 2);
  EXPECT_EQ(VXLib::IndexOfGuid(2, b, list), 1);
  EXPECT_EQ(VXLib::IndexOfGuid(0, a, list), -1);
  EXPECT_EQ(VXLib::IndexOfGuid(4, NewGuid(), list), -1);
  const TVID vids[] = {{a, 1}, {a, 2}, {b, 3}};
  EXPECT_EQ(VXLib::IndexOfVID(3, a, vids), 1);
  struct Ref { TGUID ID; int Extra; };
  const Ref refs[] = {{b, 0}, {a, 0}};
  EXPECT_EQ(VXLib::IndexOfNodeRef(2, b, refs), 0);
  TGUID g = a;
  // GuidClear clears g in place and returns it, so both the returned value and g itself read as
  // empty.
  EXPECT_TRUE(VXLib::GuidIsEmpty(VXLib::GuidClear(g)));
  EXPECT_TRUE(VXLib::GuidIsNull(g));
}

TEST(VXLibBytes, HexTextAndBytes) {
  uint8_t buf[10] = {};
  // The return value is the number of bytes written, and an odd-length text reads as if a zero led
  // it: "abc" gives 0x0A, 0xBC.
  EXPECT_EQ(VXLib::HexToBytes("abc", buf, 10), 2);  // "0abc"
  EXPECT_EQ(buf[0], 0x0A);
  EXPECT_EQ(buf[1], 0xBC);
  // The size argument caps the bytes written, so "FFee01" with room for two stops after 0xFF,
  // 0xEE; letter case does not matter.
  EXPECT_EQ(VXLib::HexToBytes("FFee01", buf, 2), 2);
  EXPECT_EQ(buf[1], 0xEE);
  EXPECT_EQ(VXLib::HexToBytes("", buf, 4), 0);
  uint8_t partial[4] = {};
  // A bad pair raises EConvertError, but only after the bytes before it were stored.
  EXPECT_THROW(VXLib::HexToBytes("12zz34", partial, 4), EConvertError);
  EXPECT_EQ(partial[0], 0x12);  // bytes before the bad pair stay
  const uint8_t bytes[] = {0x00, 0x7F, 0xAB};
  EXPECT_EQ(VXLib::BytesToHex(bytes, 3), "007FAB");
}

TEST(VXLibBytes, TextBetweenMarkers) {
  // The result is the text after the start marker up to the end marker. A missing start marker
  // gives an empty string, and a missing end marker gives the rest of the text.
  EXPECT_EQ(VXLib::TextBetween("a[x]b[/x]c", "[x]", "[/x]"), "b");
  EXPECT_EQ(VXLib::TextBetween("a[x]b[/x]c", "[y]", "[/x]"), "");
  EXPECT_EQ(VXLib::TextBetween("a[x]bc", "[x]", "[/x]"), "bc");
  EXPECT_EQ(VXLib::TextBetween("<Status>200</Status>", "<Status>", "</Status>"), "200");
  EXPECT_EQ(VXLib::TextBetween("a[X]b", "[x]", "]"), "");  // case-sensitive
  EXPECT_EQ(VXLib::TextBetween("<a>żółw</a>", "<a>", "</a>"), "żółw");
}

TEST(VXLibBytes, AnsiStringsAreLengthPrefixedCodePage1250) {
  TMemoryStream m;
  VXLib::StreamWriteAnsiString(m, "Łódź");
  VXLib::StreamWriteAnsiString(m, "");
  // Each string is a 4-byte length followed by one byte per character in code page 1250. "Łódź"
  // therefore takes 4 + 4 bytes, and the empty string only its length.
  EXPECT_EQ(m.Size(), 4 + 4 + 4);  // four characters, four bytes
  EXPECT_EQ(static_cast<unsigned char>(m.Memory()[4]), 0xA3);  // Ł in code page 1250
  m.SetPosition(0);
  EXPECT_EQ(VXLib::StreamReadAnsiString(m), "Łódź");
  EXPECT_EQ(VXLib::StreamReadAnsiString(m), "");
}

// 300000 equal bytes compress to far less than that, so the output must grow well past the input
// size. Damaging a middle byte and the last byte raises EZlibError. So does a limit of 1 << 16
// (65536) bytes, which is below the 300000 the data expands to.
TEST(VXLibBytes, DecompressBufferGrowsAndRejectsDamage) {
  const std::string text(300000, 'k');
  const auto z = ZCompress(text.data(), text.size());
  EXPECT_EQ(VXLib::DecompressBuffer(z.data(), z.size()).size(), text.size());
  auto stream = VXLib::DecompressToStream(z.data(), z.size());
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_EQ(stream->Size(), static_cast<int64_t>(text.size()));
  auto bad = z;
  bad[bad.size() / 2] ^= 0x55;
  bad[bad.size() - 1] ^= 0x55;
  EXPECT_THROW(VXLib::DecompressBuffer(bad.data(), bad.size()), EZlibError);
  EXPECT_THROW(VXLib::DecompressBuffer(z.data(), z.size(), 1 << 16), EZlibError);
}

// Each test gets a fresh folder in the temporary directory, named by process id, with the data
// folder redirected to its "data" subfolder. TearDown drops the override before deleting the
// folder.
class VXLibFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    FRoot = fs::temp_directory_path() / ("kv_folders_" + std::to_string(::getpid()));
    fs::remove_all(FRoot);
    FOverride = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, (FRoot / "data").string());
  }
  void TearDown() override {
    FOverride.Reset();
    fs::remove_all(FRoot);
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string Read(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  fs::path FRoot;
  TScopedInstall<std::string> FOverride;
};

TEST_F(VXLibFolders, FoldersEndWithASlashAndAreCreated) {
  const std::string data = VXLib::AppDocumentsFolder();
  // The data folder comes back with a trailing slash and already created on disk.
  EXPECT_EQ(data, (FRoot / "data").string() + "/");
  EXPECT_TRUE(fs::is_directory(data));
  const std::string program = VXLib::ProgramFolder();
  EXPECT_EQ(program.back(), '/');
  EXPECT_TRUE(fs::exists(program + VXLib::ProgramFileName()));
  EXPECT_EQ(VXLib::GetAppName(), "foundation_tests");  // not in the program table: the file's own name
}

TEST_F(VXLibFolders, MoveFilesIfMissingMovesOnlyWhatIsAskedFor) {
  const fs::path src = FRoot / "src", dst = FRoot / "dst";
  fs::create_directories(src);
  fs::create_directories(dst);
  Write(src / "a.db", "new a");
  Write(src / "b.db", "new b");
  Write(dst / "b.db", "old b");
  // Names come comma-separated, and one absent from the source (missing.db) is skipped. With true,
  // a file already at the target is left alone and its source stays in place.
  VXLib::MoveFilesIfMissing(src.string() + "/", dst.string() + "/", "a.db,b.db,missing.db", true);
  EXPECT_EQ(Read(dst / "a.db"), "new a");
  EXPECT_FALSE(fs::exists(src / "a.db"));
  EXPECT_EQ(Read(dst / "b.db"), "old b");  // kept: only if missing
  EXPECT_TRUE(fs::exists(src / "b.db"));
  VXLib::MoveFilesIfMissing(src.string() + "/", dst.string() + "/", "b.db", false);
  EXPECT_EQ(Read(dst / "b.db"), "new b");  // replaced
}

TEST(VXLibSystem, StartsProgramsWithoutAShell) {
  const fs::path marker = fs::temp_directory_path() / ("kv_run_" + std::to_string(::getpid()));
  fs::remove(marker);
  // The argument is passed as is: a shell would expand $HOME and run the second command.
  ASSERT_TRUE(VXLib::RunElevated("touch", {marker.string()}, 5000, true));
  EXPECT_TRUE(fs::exists(marker));
  fs::remove(marker);
  // A program that cannot start gives false instead of raising.
  EXPECT_FALSE(VXLib::RunElevated("/nonexistent/program", {}, 100, true));
  // Splitting is on spaces, except inside quotes, which keep their spaces and are dropped from the
  // result; backslashes stay as written.
  EXPECT_EQ(VXLib::SplitCommandLine(R"(123 "C:\a b\kv.exe" -1 0 "/tmp/dl dir" "NO_SERVICE")"),
            (std::vector<std::string>{"123", R"(C:\a b\kv.exe)", "-1", "0", "/tmp/dl dir", "NO_SERVICE"}));
  EXPECT_FALSE(VXLib::GetErrorString(2).empty());
}

TEST(VXLibSystem, KeyStrokesPressAndReleaseModifiersInOrder) {
  struct Sink : VXLib::IKeyStrokeSink {
    std::vector<std::string> events;
    void KeyDown(uint16_t k, bool e) override { events.push_back("d" + std::to_string(k) + (e ? "e" : "")); }
    void KeyUp(uint16_t k, bool e) override { events.push_back("u" + std::to_string(k) + (e ? "e" : "")); }
  } sink;
  // Outside the scope of an installed sink the stroke is dropped; the sink goes away when
  // installed leaves its block.
  VXLib::SendKeyStroke(VXLib::VK_TAB, 0, false);  // no sink: nothing happens
  {
    const TScopedInstall<VXLib::IKeyStrokeSink*> installed = VXLib::InstallKeyStrokeSink(&sink);
    VXLib::SendKeyStroke(VXLib::VK_TAB, VXLib::ssShift | VXLib::ssCtrl | VXLib::ssAlt, true);
  }
  // Modifiers go down as Ctrl (17), Shift (16), Alt (18) before the key and come up in reverse
  // order. The true flag marks only the key itself as extended ("e").
  EXPECT_EQ(sink.events, (std::vector<std::string>{"d17", "d16", "d18", "d9e", "u9e", "u18", "u16", "u17"}));
}

TEST(VXLibPrinter, SavedSettingsApplyOnlyToTheSamePrinterAndDriver) {
  struct Provider : VXLib::IPrinterSettingsProvider {
    std::vector<uint8_t> current = VXLib::MakePrinterDevMode({"Laser", 3, 0}, {1, 2, 3});
    int dialogResult = 1;
    bool HasPrinter() override { return true; }
    std::vector<uint8_t> CurrentBlock() override { return current; }
    void ApplyBlock(const std::vector<uint8_t>& b) override { current = b; }
    std::vector<uint8_t> DefaultBlock() override { return VXLib::MakePrinterDevMode({"Laser", 3, 0}, {0, 0, 0}); }
    int PropertiesDialog(void*, std::vector<uint8_t>& b) override {
      b.back() = 9;
      return dialogResult;
    }
    std::string LastErrorText() override { return "driver failed"; }
  } printer;
  // With no provider installed, the dialog reports 0 and reading the settings raises EPrinter.
  EXPECT_EQ(VXLib::PrinterPropertiesDialog(nullptr), 0);  // no printer yet
  EXPECT_THROW(VXLib::GetPrinterDevMode(), EPrinter);
  const TScopedInstall<VXLib::IPrinterSettingsProvider*> installed = VXLib::InstallPrinterSettingsProvider(&printer);

  const std::vector<uint8_t> saved = VXLib::GetPrinterDevMode();
  VXLib::TPrinterDevModeHeader h;
  ASSERT_TRUE(VXLib::ReadPrinterDevModeHeader(saved.data(), saved.size(), h));
  EXPECT_EQ(h.DeviceName, "Laser");
  // A dialog result of 1 applies the block the dialog edited, so its last byte, set to 9, reaches
  // the printer.
  EXPECT_EQ(VXLib::PrinterPropertiesDialog(nullptr), 1);
  EXPECT_EQ(printer.current.back(), 9);
  EXPECT_TRUE(VXLib::SetPrinterDevMode(saved));
  EXPECT_EQ(printer.current, saved);
  // A saved block is refused when the device name, the second header field or the length of the
  // trailing data differs from the current printer's, and also when it is too short to hold a
  // header.
  EXPECT_FALSE(VXLib::SetPrinterDevMode(VXLib::MakePrinterDevMode({"Other", 3, 0}, {1, 2, 3})));
  EXPECT_FALSE(VXLib::SetPrinterDevMode(VXLib::MakePrinterDevMode({"Laser", 4, 0}, {1, 2, 3})));
  EXPECT_FALSE(VXLib::SetPrinterDevMode(VXLib::MakePrinterDevMode({"Laser", 3, 0}, {1, 2})));
  EXPECT_FALSE(VXLib::SetPrinterDevMode({1, 2, 3}));
  // Resetting applies the provider's DefaultBlock, whose trailing bytes are zero.
  VXLib::ResetPrinterDevMode();
  EXPECT_EQ(printer.current.back(), 0);
  printer.dialogResult = -1;
  // A negative dialog result raises EPrinter.
  EXPECT_THROW(VXLib::PrinterPropertiesDialog(nullptr), EPrinter);
}

}  // namespace
}  // namespace kv
