// The 7-Zip unpacker over archives the test writes with libarchive: one regular file of the expected
// name is unpacked (replacing an older copy, through a link never); every other archive, and a file
// larger than the caller allows, is refused and leaves the folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/update/ArchiveUnpacker.h"
#include "app/update/tests/TestArchive.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode so the comparison sees every byte exactly, with no newline
// translation.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorts the names so the result can be compared with a fixed vector, whatever order
// directory_iterator gives them in.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ArchiveUnpacker : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own root, named from the process id and the test's name, so two runs or
    // two tests never share a folder; remove_all first clears anything left there.
    FRoot = fs::temp_directory_path() / ("kv_unpack_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "out");
    // The archive sits beside "out", not in it, so Listing(FOut) shows only what the unpacker put
    // there.
    FArchive = (FRoot / "a.7z").string();
    FOut = FRoot / "out";
  }
  void TearDown() override { fs::remove_all(FRoot); }

  fs::path FRoot, FOut;
  std::string FArchive;
};

TEST_F(ArchiveUnpacker, UnpacksTheOneFileReplacingAnOlderCopy) {
  std::string data(200000, '\0');
  // The byte at i is i*31 mod 251, so i=1 gives 31 and i=9 gives 279-251=28; the content varies
  // all the way through, and a reordered or dropped block would change it.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);
  Write7z(FArchive, {{"PIT-37.kvf", AE_IFREG, data}});
  // An older copy is written first, so the test shows it is replaced and not kept beside the new
  // file.
  std::ofstream(FOut / "PIT-37.kvf") << "old";
  Unpack7z(FArchive, FOut.string(), "PIT-37.kvf", 1 << 20);
  EXPECT_EQ(ReadAll(FOut / "PIT-37.kvf"), data);
  // Only the target is in the folder afterwards: whatever the unpacker writes on the way does not
  // remain.
  EXPECT_EQ(Listing(FOut), std::vector<std::string>{"PIT-37.kvf"});
}

TEST_F(ArchiveUnpacker, AFileLargerThanTheCallerAllowsIsRefused) {
  // 8 MiB of zeros pack into a few hundred bytes.
  Write7z(FArchive, {{"PIT-37.kvf", AE_IFREG, std::string(8 << 20, '\0')}});
  // The archive stays under 64 KiB while its file is 8 MiB, so the refusal can only come from the
  // unpacked size, not from the archive's size.
  ASSERT_LT(fs::file_size(FArchive), 64u * 1024u);
  std::ofstream(FOut / "PIT-37.kvf") << "old";
  try {
    Unpack7z(FArchive, FOut.string(), "PIT-37.kvf", 1 << 20);
    ADD_FAILURE();
  } catch (const EUnpackError& e) {
    // The message names the cap in bytes: 1 << 20 is 1048576.
    EXPECT_NE(std::string(e.what()).find("przekracza 1048576 bajtów"), std::string::npos) << e.what();
  }
  // After the refusal the old copy is still whole and no partial file is left beside it.
  EXPECT_EQ(ReadAll(FOut / "PIT-37.kvf"), "old");
  EXPECT_EQ(Listing(FOut), std::vector<std::string>{"PIT-37.kvf"});
  // 8 << 20 is 8388608 bytes, exactly the file's size, so a file equal to the cap is accepted: the
  // limit is inclusive.
  Unpack7z(FArchive, FOut.string(), "PIT-37.kvf", 8 << 20);  // exactly the size allowed
  EXPECT_EQ(fs::file_size(FOut / "PIT-37.kvf"), 8u << 20);
}

TEST_F(ArchiveUnpacker, AnEmptyFileIsAFile) {
  // A zero-length regular entry still counts as the one expected file.
  Write7z(FArchive, {{"empty.txt", AE_IFREG, ""}});
  Unpack7z(FArchive, FOut.string(), "empty.txt", 1 << 20);
  EXPECT_EQ(ReadAll(FOut / "empty.txt"), "");
}

TEST_F(ArchiveUnpacker, EveryOtherArchiveIsRefusedAndLeavesTheFolderAsItWas) {
  // Each case names what makes its archive wrong; none of them may touch the folder.
  struct TCase {
    const char* What;
    std::vector<TArchiveEntry> Entries;
  } cases[] = {
      {"another name", {{"other.kvf", AE_IFREG, "x"}}},
      {"the name in a folder", {{"sub/PIT-37.kvf", AE_IFREG, "x"}}},
      {"a climb out", {{"../PIT-37.kvf", AE_IFREG, "x"}}},
      {"a second file", {{"PIT-37.kvf", AE_IFREG, "x"}, {"evil.so", AE_IFREG, "y"}}},
      {"the file twice", {{"PIT-37.kvf", AE_IFREG, "x"}, {"PIT-37.kvf", AE_IFREG, "y"}}},
      {"a folder of the name", {{"PIT-37.kvf", AE_IFDIR, ""}}},
      {"a link of the name", {{"PIT-37.kvf", AE_IFLNK, "/etc/passwd"}}},
      {"nothing", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The archive is removed before it is written again, so each case starts from a new file.
    fs::remove(FArchive);
    Write7z(FArchive, c.Entries);
    // trunc resets the target to "old" before each case, so a case that wrote into it would be
    // caught.
    std::ofstream(FOut / "PIT-37.kvf", std::ios::trunc) << "old";
    EXPECT_THROW(Unpack7z(FArchive, FOut.string(), "PIT-37.kvf", 1 << 20), EUnpackError);
    EXPECT_EQ(ReadAll(FOut / "PIT-37.kvf"), "old");
    EXPECT_EQ(Listing(FOut), std::vector<std::string>{"PIT-37.kvf"});
  }
}

TEST_F(ArchiveUnpacker, DamagedArchivesAndBadTargetsAreRefused) {
  std::string data(100000, 'q');
  Write7z(FArchive, {{"PIT-37.kvf", AE_IFREG, data}});
  // The whole archive is kept so the later cases can write it back after damaging it.
  const std::string whole = ReadAll(FArchive);
  {
    SCOPED_TRACE("truncated");
    std::ofstream(FArchive, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    EXPECT_THROW(Unpack7z(FArchive, FOut.string(), "PIT-37.kvf", 1 << 20), EUnpackError);
    // No old copy exists in this test, so an empty folder shows nothing partial was left by the
    // truncated archive.
    EXPECT_TRUE(Listing(FOut).empty());
  }
  {
    SCOPED_TRACE("not an archive");
    // The content is not a 7-Zip archive at all, so the unpacker must refuse it.
    std::ofstream(FArchive, std::ios::binary | std::ios::trunc) << "PK\x03\x04 not a 7-Zip archive";
    EXPECT_THROW(Unpack7z(FArchive, FOut.string(), "PIT-37.kvf", 1 << 20), EUnpackError);
  }
  {
    SCOPED_TRACE("missing archive");
    EXPECT_THROW(Unpack7z((FRoot / "none.7z").string(), FOut.string(), "PIT-37.kvf", 1 << 20), EUnpackError);
  }
  // The intact archive is restored, so the remaining cases fail only because of their name or
  // folder.
  std::ofstream(FArchive, std::ios::binary | std::ios::trunc) << whole;
  {
    SCOPED_TRACE("a name that is a path");
    // A target name that holds a path is refused even though the archive itself is valid.
    EXPECT_THROW(Unpack7z(FArchive, FOut.string(), "../PIT-37.kvf", 1 << 20), EUnpackError);
  }
  {
    SCOPED_TRACE("a folder that is a link");
    // "link" points at FOut; unpacking through it is refused, and the check on FOut shows nothing
    // reached it through the link.
    fs::create_directory_symlink(FOut, FRoot / "link");
    EXPECT_THROW(Unpack7z(FArchive, (FRoot / "link").string(), "PIT-37.kvf", 1 << 20), EUnpackError);
    EXPECT_TRUE(Listing(FOut).empty());
  }
  {
    SCOPED_TRACE("a link of the name in the folder is replaced, never followed");
    std::ofstream(FRoot / "victim") << "keep";
    // The target name in the folder is a symlink to a file outside it.
    fs::create_symlink(FRoot / "victim", FOut / "PIT-37.kvf");
    Unpack7z(FArchive, FOut.string(), "PIT-37.kvf", 1 << 20);
    // The linked file keeps its content and the link itself is replaced by a regular file holding
    // the archive's data.
    EXPECT_EQ(ReadAll(FRoot / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(FOut / "PIT-37.kvf"));
    EXPECT_EQ(ReadAll(FOut / "PIT-37.kvf"), data);
  }
}

}  // namespace
}  // namespace kv
