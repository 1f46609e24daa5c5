// TestArchive: writes the 7-Zip archives of the update tests with libarchive: regular files, folders
// and links, as many and under what names the test asks.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace kv {

struct TArchiveEntry {
  std::string Name;
  mode_t Type = AE_IFREG;
  std::string Data;  // the contents, or the target of a link
};

// options: libarchive's writer options ("7zip:compression=copy" stores the files unpacked).
inline void Write7z(const std::string& fileName, const std::vector<TArchiveEntry>& entries,
                    const char* options = nullptr) {
  archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_7zip(a), ARCHIVE_OK);
  if (options) {
    ASSERT_EQ(archive_write_set_options(a, options), ARCHIVE_OK);
  }
  ASSERT_EQ(archive_write_open_filename(a, fileName.c_str()), ARCHIVE_OK);
  for (const TArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.Name.c_str());
    archive_entry_set_filetype(entry, e.Type);
    archive_entry_set_perm(entry, e.Type == AE_IFDIR ? 0755 : 0644);
    if (e.Type == AE_IFLNK) archive_entry_set_symlink(entry, e.Data.c_str());
    archive_entry_set_size(entry, e.Type == AE_IFREG ? static_cast<la_int64_t>(e.Data.size()) : 0);
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK);
    if (e.Type == AE_IFREG && !e.Data.empty()) {
      ASSERT_EQ(archive_write_data(a, e.Data.data(), e.Data.size()), static_cast<la_ssize_t>(e.Data.size()));
    }
    archive_entry_free(entry);
  }
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
}

}  // namespace kv
