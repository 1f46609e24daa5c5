// The update manifest: its byte format both ways, the damaged-input errors, the look-ups and the
// "Obsolete" parameter.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/update/AUFile.h"
#include "core/Text.h"
#include "engine/VXLZMA.h"

namespace kv {
namespace {

// Two entries cover the format's cases: an archive in the program folder with a restart flag and a
// hash parameter, and an entry in a subfolder marked obsolete. The description's Polish letters
// exercise the code-page conversion.
void Fill(TAUFile& file) {
  file.Desc = "Aktualizacja zażółć gęślą jaźń";
  file.EULA = "Licencja";
  file.ObsoleteFiles = "forms\\PIT36_27.oxr,stary.dll";
  file.Ver = "2026.1";
  file.WhatsNew = "Nowe formularze";
  TAUItem& a = file.GetNewFile();
  a.FileName = "kvmain.7z";
  a.Description = "Program główny";
  a.ModificationDate = 46000.5;
  a.Size = 123456;
  a.NeedRestart = true;
  a.SetParam("SHA256", std::string(64, 'a'));
  TAUItem& b = file.GetNewFile();
  b.FileName = "PIT37_30.oxr";
  b.Path = "forms\\";
  b.ModificationDate = 46001.25;
  b.Size = 42;
  b.SetObsolete(true);
}

std::vector<uint8_t> Saved(const TAUFile& file) {
  TMemoryStream out;
  file.Save(out);
  return out.Bytes();
}

std::string LoadError(std::vector<uint8_t> bytes, TAUFile& file) {
  TMemoryStream in(std::move(bytes));
  try {
    file.Load(in);
  } catch (const EUCFError& e) {
    return e.Message();
  }
  return "";
}

TEST(AUFileTest, SaveThenLoadKeepsTextsEntriesAndParameters) {
  TAUFile saved;
  Fill(saved);
  const std::vector<uint8_t> bytes = Saved(saved);
  ASSERT_GE(bytes.size(), 6u);
  // Byte 0 is the format version (0 and 2 are refused below) and byte 2 is the entry count; the
  // LZMA block starts at byte 6.
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 2);  // entry count
  // The body is one LZMA block whose texts are code page 1250.
  TMemoryStream block(std::vector<uint8_t>(bytes.begin() + 6, bytes.end()));
  TLZMABlockReader reader(block);
  const std::vector<uint8_t> plain = reader.ReadToMemory();
  const std::string ansiDesc = Utf8ToAnsi(saved.Desc);
  ASSERT_GE(plain.size(), 4 + ansiDesc.size());
  // The test expects the description's code-page bytes at offset 4 of the unpacked block.
  EXPECT_EQ(std::memcmp(plain.data() + 4, ansiDesc.data(), ansiDesc.size()), 0);

  TAUFile loaded;
  TMemoryStream in(bytes);
  loaded.Load(in);
  EXPECT_EQ(loaded.Desc, saved.Desc);
  EXPECT_EQ(loaded.EULA, saved.EULA);
  EXPECT_EQ(loaded.ObsoleteFiles, saved.ObsoleteFiles);
  EXPECT_EQ(loaded.Ver, saved.Ver);
  EXPECT_EQ(loaded.WhatsNew, saved.WhatsNew);
  ASSERT_EQ(loaded.FileCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const TAUItem& a = saved.GetFile(i);
    const TAUItem& b = loaded.GetFile(i);
    EXPECT_EQ(b.FileName, a.FileName);
    EXPECT_EQ(b.Description, a.Description);
    EXPECT_EQ(b.Path, a.Path);
    EXPECT_EQ(b.Params, a.Params);
    EXPECT_EQ(b.ModificationDate, a.ModificationDate);
    EXPECT_EQ(b.Size, a.Size);
    EXPECT_EQ(b.NeedRestart, a.NeedRestart);
    // Found is not saved, so every loaded entry starts false.
    EXPECT_FALSE(b.Found);
  }
  EXPECT_EQ(loaded.GetFile(0).GetParam("SHA256"), std::string(64, 'a'));
  EXPECT_TRUE(loaded.GetFile(1).Obsolete());
}

TEST(AUFileTest, EmptyManifestStillCarriesItsTexts) {
  TAUFile saved;
  saved.Ver = "1.0";
  saved.WhatsNew = "Nic";
  TAUFile loaded;
  TMemoryStream in(Saved(saved));
  loaded.Load(in);
  EXPECT_EQ(loaded.FileCount(), 0);
  EXPECT_EQ(loaded.Ver, "1.0");
  EXPECT_EQ(loaded.WhatsNew, "Nic");
}

TEST(AUFileTest, DamagedInputGivesTheManifestErrors) {
  TAUFile good;
  Fill(good);
  const std::vector<uint8_t> bytes = Saved(good);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<uint8_t> version0 = bytes, version2 = bytes, cut = bytes, flipped = bytes, countTooBig = bytes;
  version0[0] = 0;
  version2[0] = 2;
  // cut drops the last ten bytes of the block, flipped alters one byte near its end, and
  // countTooBig claims three entries where the block holds two.
  cut.resize(bytes.size() - 10);
  flipped[bytes.size() - 3] ^= 0x5A;
  countTooBig[2] = 3;
  const Case cases[] = {
      {"version 0", version0, kUCFFormatError},
      {"version 2", version2, kUCFFormatError},
      {"one byte", {1}, kUCFFormatError},
      {"no count", {1, 0, 2}, kUCFDamagedError},
      {"block cut short", cut, kUCFDamagedError},
      {"block damaged", flipped, kUCFDamagedError},
      {"count above the entries", countTooBig, kUCFDamagedError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAUFile file;
    file.GetNewFile().FileName = "before";
    EXPECT_EQ(LoadError(c.bytes, file), c.error);
    // These expectations pin the order of Load's steps: a header refusal leaves the earlier entry
    // in place, while any damage found later leaves no entries.
    if (c.error == kUCFFormatError)
      EXPECT_EQ(file.FileCount(), 1);  // unchanged
    else
      EXPECT_EQ(file.FileCount(), 0);  // no entries left
  }
}

TEST(AUFileTest, LookUpsCompareExactlyWithATrailingSeparator) {
  TAUFile file;
  Fill(file);
  TAUItem& plain = file.GetNewFile();
  plain.FileName = "PIT37_30.oxr";  // the same name in the program folder
  // Look-ups accept the folder with or without its trailing backslash, and the joined
  // "folder\\name" form. They compare case-sensitively, and the same name in the program folder is
  // a separate entry.
  EXPECT_EQ(file.GetFile("forms", "PIT37_30.oxr"), &file.GetFile(1));
  EXPECT_EQ(file.GetFile("forms\\", "PIT37_30.oxr"), &file.GetFile(1));
  EXPECT_EQ(file.GetFile("forms\\PIT37_30.oxr"), &file.GetFile(1));
  EXPECT_EQ(file.GetFile("", "PIT37_30.oxr"), &plain);
  EXPECT_EQ(file.GetFile("PIT37_30.oxr"), &plain);
  EXPECT_EQ(file.GetFile("FORMS", "PIT37_30.oxr"), nullptr);
  EXPECT_EQ(file.GetFile("forms", "pit37_30.oxr"), nullptr);
  // Both entries share the name, and the look-up by name alone answers the earlier one (index 1).
  EXPECT_EQ(file.GetFileByNameOnly("PIT37_30.oxr"), &file.GetFile(1));
  EXPECT_TRUE(file.FileExists("", "kvmain.7z"));
  EXPECT_FALSE(file.FileExists("forms", "kvmain.7z"));

  // RemoveDeletedFiles keeps only the entries marked Found, so the unmarked third entry goes.
  file.GetFile(0).Found = true;
  file.GetFile(1).Found = true;
  file.RemoveDeletedFiles();
  EXPECT_EQ(file.FileCount(), 2);
  EXPECT_EQ(file.GetFile("", "PIT37_30.oxr"), nullptr);
}

TEST(AUFileTest, ObsoleteParameterReadsAsABoolean) {
  const struct {
    const char* line;
    bool obsolete;
  } cases[] = {{"Obsolete=-1", true}, {"Obsolete=1", true}, {"Obsolete=0", false}, {"Obsolete=TRUE", true},
               {"Obsolete=false", false}, {"Other=-1", false}, {nullptr, false}};
  // -1, 1 and TRUE read as true, 0 and false as false, and a missing parameter as false; text that
  // is not a Boolean raises EConvertError.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "none");
    TAUItem item;
    if (c.line) item.Params.push_back(c.line);
    EXPECT_EQ(item.Obsolete(), c.obsolete);
  }
  TAUItem bad;
  bad.Params.push_back("Obsolete=maybe");
  EXPECT_THROW(bad.Obsolete(), EConvertError);

  TAUItem item;
  item.SetObsolete(true);
  item.SetParam("SHA256", "x");
  item.SetObsolete(false);
  // SetObsolete rewrites the existing line in place rather than appending one, so the order stays
  // Obsolete then SHA256.
  EXPECT_EQ(item.Params, (std::vector<std::string>{"Obsolete=0", "SHA256=x"}));
  item.DeleteParam("Obsolete");
  EXPECT_FALSE(item.ParamExists("Obsolete"));
  // Deleting a parameter that is absent raises EListError, while GetParam falls back to its
  // default.
  EXPECT_THROW(item.DeleteParam("Obsolete"), EListError);
  EXPECT_EQ(item.GetParam("Obsolete", "d"), "d");
}

TEST(AUFileTest, FileRoundTripReplacesTheFileWhole) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kv_aufile_test";
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "update.ucf").string();
  TAUFile saved;
  Fill(saved);
  saved.SaveToFile(name);
  // The second save must replace the existing file, and no ".tmp" file may be left beside it.
  saved.SaveToFile(name);  // over an existing file
  TAUFile loaded;
  loaded.LoadFromFile(name);
  EXPECT_EQ(loaded.FileCount(), 2);
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
  std::filesystem::remove_all(dir);
}

// Serves fixed bytes, or lets the test abort the load from inside the GET.
class TBytesClient : public TUpdateHttpClient {
 public:
  std::vector<uint8_t> Bytes;
  std::function<void()> During;
  // During runs before the abort check, so a test can call AbortLoading in the middle of the GET
  // and make this very GET throw.
  void Get(const std::string&, TStream& dest) override {
    if (During) During();
    if (FAborted) throw Exception("Connection closed gracefully.");
    dest.WriteBuffer(Bytes.data(), Bytes.size());
  }
  // Abort only sets the flag; Get sees it after During returns.
  void Abort() noexcept override { FAborted = true; }

 private:
  bool FAborted = false;
};

TEST(AUFileTest, WebLoadReadsTheManifestAndAnAbortFailsIt) {
  TAUFile saved;
  Fill(saved);
  TBytesClient client;
  client.Bytes = Saved(saved);
  TAUFile loaded;
  loaded.LoadFromWeb("https://u.example/update.ucf", client);
  EXPECT_EQ(loaded.FileCount(), 2);
  EXPECT_FALSE(loaded.Aborted);

  TBytesClient aborted;
  aborted.Bytes = client.Bytes;
  TAUFile other;
  // AbortLoading from inside the GET must reach this client's Abort, fail the load with an
  // Exception, set Aborted and leave no entries.
  aborted.During = [&] { other.AbortLoading(); };
  EXPECT_THROW(other.LoadFromWeb("https://u.example/update.ucf", aborted), Exception);
  EXPECT_TRUE(other.Aborted);
  EXPECT_EQ(other.FileCount(), 0);
  other.AbortLoading();  // no load running: only the mark
}

}  // namespace
}  // namespace kv
