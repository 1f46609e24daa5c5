/*
 * Extracts the single regular file of a 7-Zip archive into a folder without following links or
 * leaving partial output. Unpack7z checks the expected name, opens the archive through libarchive
 * with only 7-Zip enabled, and checks the first entry's type, name and declared size before
 * writing anything. The data goes to a randomly named temporary file, created exclusively through
 * the folder's descriptor, and is counted against maxSize. Only after the archive proves to end
 * there, and the file has been chmod'ed and synced, is it renamed over the target. RAII helpers
 * free the reader, close the descriptors and unlink the temporary when an exception is thrown.
 */
#include "app/update/ArchiveUnpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

namespace kv {

namespace {

// Lets unique_ptr free the libarchive reader on every exit, including the throws from Refuse.
struct TArchiveDeleter {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};

// A descriptor closed on every path.
struct TFd {
  int Fd = -1;
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
};

[[noreturn]] void Refuse(const std::string& archiveName, const std::string& why) {
  throw EUnpackError("Archiwum \"" + archiveName + "\" jest nieprawidłowe: " + why);
}

// Accepts only a single path component: no slash or backslash, no control character, and neither
// "." nor "..". The name therefore cannot leave the folder through openat or renameat.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char ch : name)
    if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) return false;
  return true;
}

}  // namespace

void Unpack7z(const std::string& archiveName, const std::string& folder, const std::string& expectedName,
              int64_t maxSize) {
  if (!PlainName(expectedName)) Refuse(archiveName, "niedozwolona nazwa pliku \"" + expectedName + "\"");
  std::unique_ptr<archive, TArchiveDeleter> reader(archive_read_new());
  if (!reader) throw EUnpackError("libarchive: no reader");
  archive* a = reader.get();
  archive_read_support_format_7zip(a);
  if (archive_read_open_filename(a, archiveName.c_str(), 64 * 1024) != ARCHIVE_OK)
    Refuse(archiveName, archive_error_string(a) ? archive_error_string(a) : "nie można otworzyć");

  archive_entry* entry = nullptr;
  int r = archive_read_next_header(a, &entry);
  if (r == ARCHIVE_EOF) Refuse(archiveName, "archiwum jest puste");
  if (r != ARCHIVE_OK) Refuse(archiveName, archive_error_string(a) ? archive_error_string(a) : "uszkodzone");
  const char* path = archive_entry_pathname(entry);
  const std::string entryName = path ? path : "";
  // Folders, hard links and symlinks are all refused before any byte is written.
  if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
      archive_entry_symlink(entry) != nullptr)
    Refuse(archiveName, "\"" + entryName + "\" nie jest zwykłym plikiem");
  if (entryName != expectedName)
    Refuse(archiveName, "zawiera \"" + entryName + "\" zamiast \"" + expectedName + "\"");
  const std::string tooLarge = "rozpakowany plik przekracza " + std::to_string(maxSize) + " bajtów";
  // The header size is only declared, so it serves to refuse early; the real byte count is checked
  // again while reading.
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > maxSize) Refuse(archiveName, tooLarge);

  // O_NOFOLLOW makes the open fail if the folder is a symlink. Every later step works relative to
  // this descriptor, so swapping the path afterwards has no effect.
  TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.Fd < 0) throw EUnpackError("Nie można otworzyć folderu \"" + folder + "\": " + std::strerror(errno));
  std::random_device random;
  // A dotted name with a random number, opened with O_EXCL, does not collide with an existing
  // file: "a.bin" becomes ".a.bin.<number>.part".
  const std::string temp = "." + expectedName + "." + std::to_string(random()) + ".part";
  // Keeps at most rwxr-xr-x from the archive and falls back to 0644 when owner read-write is
  // missing: 0777 gives 0755, and 0444 gives 0644.
  mode_t mode = archive_entry_perm(entry) & 0755;
  if ((mode & 0600) != 0600) mode = 0644;
  bool done = false;
  {
    // The temporary is created as 0600, so others cannot read it until fchmod sets the final mode.
    TFd out(::openat(dir.Fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.Fd < 0) throw EUnpackError("Nie można utworzyć pliku w \"" + folder + "\": " + std::strerror(errno));
    // The temporary is unlinked on every exit unless done was set, which happens only after the
    // rename.
    struct TRemoveTemp {
      int Dir;
      const std::string& Name;
      bool& Done;
      ~TRemoveTemp() {
        if (!Done) ::unlinkat(Dir, Name.c_str(), 0);
      }
    } removeTemp{dir.Fd, temp, done};

    char buffer[64 * 1024];
    int64_t total = 0;
    for (;;) {
      const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) Refuse(archiveName, archive_error_string(a) ? archive_error_string(a) : "uszkodzone");
      total += n;
      // The running total stops a file whose header understated or omitted its size as soon as it
      // passes maxSize.
      if (total > maxSize) Refuse(archiveName, tooLarge);
      // write may store fewer bytes than asked, so the loop continues from the offset reached.
      // EINTR retries, and zero or an error raises.
      for (la_ssize_t written = 0; written < n;) {
        const ssize_t w = ::write(out.Fd, buffer + written, static_cast<size_t>(n - written));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw EUnpackError("Błąd zapisu pliku \"" + expectedName + "\": " + std::strerror(errno));
        written += w;
      }
    }
    // Reading one more header confirms the archive ends here; a second entry is refused rather
    // than ignored.
    r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_OK) Refuse(archiveName, "zawiera więcej niż jeden plik");
    if (r != ARCHIVE_EOF) Refuse(archiveName, archive_error_string(a) ? archive_error_string(a) : "uszkodzone");
    // The data is synced before the rename, so the renamed file is never left without its contents
    // on disk.
    if (::fchmod(out.Fd, mode) != 0 || ::fsync(out.Fd) != 0)
      throw EUnpackError("Błąd zapisu pliku \"" + expectedName + "\": " + std::strerror(errno));
    if (::renameat(dir.Fd, temp.c_str(), dir.Fd, expectedName.c_str()) != 0)
      throw EUnpackError("Nie można zapisać pliku \"" + expectedName + "\": " + std::strerror(errno));
    done = true;
  }
}

}  // namespace kv
