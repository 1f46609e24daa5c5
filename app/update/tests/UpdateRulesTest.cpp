// The update engine's rules: the newer-file table, the refusal of unsafe manifest paths, download and
// server addresses, the hash and signature checks of downloads, and the updater's arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/update/UpdateRules.h"
#include "app/update/tests/UpdateTestKey.h"

namespace kv {
namespace {

// One second in TDateTime's day units: 60 * kSecond is 60/86400 ≈ 0.000694, so local + 60 *
// kSecond is one minute later.
constexpr double kSecond = 1.0 / 86400.0;

// The table pins IsNewerFile by the remote date's offset from the local one. Less than a minute is
// not newer, and neither are 3599 to 3601 seconds. From 60 to 3598 seconds, and from 3602 on, it
// is newer. An earlier remote date never is.
TEST(UpdateRulesTest, NewerFileTable) {
  const TDateTime local = 46000.25;
  const struct {
    double seconds;
    bool newer;
  } cases[] = {{-120, false}, {0, false},    {59, false},   {60, true},    {61, true},    {3598, true},
               {3599, false}, {3600, false}, {3601, false}, {3602, true},  {7200, true},  {86400, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(IsNewerFile(local, local + c.seconds * kSecond), c.newer);
  }
  EXPECT_TRUE(IsNewerFile(0, local));  // no local file
}

// A folder path may be empty, may end in a backslash or not, and may nest. A file name must be
// non-empty with no separator. Each '..', '.', leading separator, drive, doubled backslash,
// forward slash or newline in the table is refused.
TEST(UpdateRulesTest, UnsafePathsRefuseTheWholeManifest) {
  const struct {
    const char* text;
    bool folder;
    bool safe;
  } cases[] = {{"", true, true},           {"forms\\", true, true},      {"forms\\pit\\", true, true},
               {"forms", true, true},      {"", false, false},           {"kvmain", false, true},
               {"..", true, false},        {"forms\\..\\", true, false}, {"\\etc\\", true, false},
               {"/etc", true, false},      {"C:\\", true, false},        {"a\\\\b", true, false},
               {"forms\\x", false, false}, {"a/b", false, false},        {".", false, false},
               {"a\nb", false, false},     {"..\\x", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsSafeRelativePath(c.text, c.folder), c.safe);
  }
  // The length 3 keeps the NUL inside the string; built from the bare literal, the string would
  // end at the NUL and only "a" would be tested.
  EXPECT_FALSE(IsSafeRelativePath(std::string("a\0b", 3), false));

  TAUFile file;
  file.GetNewFile().FileName = "kvmain";
  file.GetNewFile().Path = "forms\\";
  file.GetFile(1).FileName = "PIT37.oxr";
  file.ObsoleteFiles = "forms\\old.oxr,stary.dll";
  EXPECT_NO_THROW(CheckManifestPaths(file));
  // Unary + turns each captureless lambda into a plain function pointer, so the braced list has
  // one element type.
  for (const auto& spoil : {+[](TAUFile& f) { f.GetFile(1).Path = "..\\..\\"; },
                            +[](TAUFile& f) { f.GetFile(0).FileName = "../kvmain"; },
                            +[](TAUFile& f) { f.ObsoleteFiles = "forms\\old.oxr,..\\..\\home"; }}) {
    // Each round rebuilds the good manifest, so exactly one path is bad at a time.
    TAUFile bad;
    bad.GetNewFile() = file.GetFile(0);
    bad.GetNewFile() = file.GetFile(1);
    bad.ObsoleteFiles = file.ObsoleteFiles;
    spoil(bad);
    try {
      CheckManifestPaths(bad);
      ADD_FAILURE() << "accepted";
    } catch (const EUCFError& e) {
      // rfind from position 0 matches only at the start, so this asserts the message begins with
      // kUCFPathError.
      EXPECT_EQ(e.Message().rfind(kUCFPathError, 0), 0u) << e.Message();
    }
  }
}

TEST(UpdateRulesTest, AddressesEncodeSegmentsAndStayInsideTheirFolder) {
  // Backslashes become slashes, a slash is put between a base that lacks one and the path, and
  // space and '#' become %20 and %23.
  EXPECT_EQ(RemoteAddress("https://u.example/kv", "forms\\nowe pity\\", "PIT 37#1.oxr"),
            "https://u.example/kv/forms/nowe%20pity/PIT%2037%231.oxr");
  EXPECT_EQ(RemoteAddress("https://u.example/kv/", "", "update.ucf"), "https://u.example/kv/update.ucf");
  // Each byte of a non-ASCII UTF-8 character becomes its own %XX in upper-case hex, and '?'
  // becomes %3F.
  EXPECT_EQ(PercentEncode("zażółć?"), "za%C5%BC%C3%B3%C5%82%C4%87%3F");

  const std::filesystem::path root = std::filesystem::temp_directory_path() / "kv_update_rules";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "forms");
  // Backslash folders are joined onto the root with '/'; an empty name yields the folder itself
  // with a trailing slash.
  EXPECT_EQ(JoinInside(root.string(), "forms\\", "PIT37.oxr"), (root / "forms" / "PIT37.oxr").string());
  EXPECT_EQ(JoinInside(root.string(), "", "kvmain"), (root / "kvmain").string());
  EXPECT_EQ(JoinInside(root.string(), "forms\\", ""), (root / "forms").string() + "/");
  // A link on the way is never followed, whether it names a folder or the file itself.
  std::filesystem::create_directory_symlink("/tmp", root / "out");
  std::filesystem::create_symlink("/etc/passwd", root / "forms" / "link.oxr");
  // A folder link, a file link and a parent step each throw EUCFError in place of a path.
  EXPECT_THROW(JoinInside(root.string(), "out\\", "x"), EUCFError);
  EXPECT_THROW(JoinInside(root.string(), "forms\\", "link.oxr"), EUCFError);
  EXPECT_THROW(JoinInside(root.string(), "..\\", "x"), EUCFError);
  std::filesystem::remove_all(root);
}

// DownloadMatches needs a hash, compares it in either letter case, and also needs the file's size
// to equal the entry's; a missing file fails.
TEST(UpdateRulesTest, DownloadMustHaveTheEntrysSizeAndHash) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kv_update_hash";
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "f.bin").string();
  std::ofstream(name, std::ios::binary) << "abc";
  // The SHA-256 of "abc".
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(FileSha256(name), abc);
  TAUItem item;
  item.Size = 3;
  EXPECT_FALSE(DownloadMatches(item, name));  // no hash
  item.SetParam(kHashParam, abc);
  EXPECT_TRUE(DownloadMatches(item, name));
  item.SetParam(kHashParam, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_TRUE(DownloadMatches(item, name));
  item.SetParam(kHashParam, std::string(64, '0'));
  EXPECT_FALSE(DownloadMatches(item, name));  // wrong hash
  item.SetParam(kHashParam, abc);
  item.Size = 4;
  EXPECT_FALSE(DownloadMatches(item, name));  // wrong size
  EXPECT_FALSE(DownloadMatches(item, (dir / "missing").string()));
  std::filesystem::remove_all(dir);
}

// The signature covers the saved bytes exactly: a flipped bit, another key, an empty signature, an
// empty key or a key that is not hex each fail.
TEST(UpdateRulesTest, ManifestSignatureIsCheckedOverItsExactBytes) {
  const TUpdateTestKey key, other;
  TAUFile file;
  file.GetNewFile().FileName = "kvmain";
  TMemoryStream out;
  file.Save(out);
  const std::vector<uint8_t> bytes = out.Bytes();
  const std::vector<uint8_t> signature = key.Sign(bytes);
  EXPECT_TRUE(VerifyManifestSignature(bytes, signature, key.PublicHex));
  std::vector<uint8_t> tampered = bytes;
  tampered.back() ^= 1;
  EXPECT_FALSE(VerifyManifestSignature(tampered, signature, key.PublicHex));
  EXPECT_FALSE(VerifyManifestSignature(bytes, signature, other.PublicHex));  // wrong key
  EXPECT_FALSE(VerifyManifestSignature(bytes, {}, key.PublicHex));
  EXPECT_FALSE(VerifyManifestSignature(bytes, signature, ""));  // no key configured
  EXPECT_FALSE(VerifyManifestSignature(bytes, signature, std::string(64, 'x')));
}

// A true flag is passed as "-1" and a false one as "0", the download folder gains a trailing
// slash, and an empty service name becomes NO_SERVICE.
TEST(UpdateRulesTest, UpdaterArguments) {
  EXPECT_EQ(UpdaterArguments(4242, "/opt/kalvor/kvmain", true, false, "/home/u/.local/share/Kalvor/update", ""),
            (std::vector<std::string>{"4242", "/opt/kalvor/kvmain", "-1", "0",
                                      "/home/u/.local/share/Kalvor/update/", "NO_SERVICE"}));
  EXPECT_EQ(UpdaterArguments(7, "/p", false, true, "/d/", "kvserver")[3], "-1");
  EXPECT_EQ(UpdaterArguments(7, "/p", false, true, "/d/", "kvserver")[5], "kvserver");
}

}  // namespace
}  // namespace kv
