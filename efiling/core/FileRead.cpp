/*
 * Reads a whole file under a size cap and reports in Polish why a read failed. ReadRegularFile
 * opens the path without blocking and checks with fstat on the open descriptor that it is a
 * regular file. It then reads in 64 KiB chunks, checking the cap again as bytes arrive. The text
 * functions turn the result's fault fields into a message.
 */
#include "efiling/core/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv {

namespace {

// Reached only for a non-regular mode; fstat follows links, so symlink never comes back from here.
std::filesystem::file_type TypeOf(mode_t mode) {
  using std::filesystem::file_type;
  if (S_ISDIR(mode)) return file_type::directory;
  if (S_ISBLK(mode)) return file_type::block;
  if (S_ISCHR(mode)) return file_type::character;
  if (S_ISFIFO(mode)) return file_type::fifo;
  if (S_ISSOCK(mode)) return file_type::socket;
  if (S_ISREG(mode)) return file_type::regular;
  return file_type::unknown;
}

// Closes the descriptor on every return path; a failed open leaves -1, which is not closed.
struct TDescriptor {
  int Fd;
  ~TDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

TFileRead ReadRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  TFileRead read;
  // Not blocking: a named pipe or a device under the name would otherwise hold the caller at the opening.
  const TDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  struct stat info {};
  if (file.Fd < 0 || ::fstat(file.Fd, &info) != 0) {
    read.Fault = TFileRead::TFault::System;
    // errno is read straight after the failing call, before anything else can change it.
    read.Error = errno;
    return read;
  }
  // Checked on the opened descriptor, so the type tested is that of the file actually read.
  if (!S_ISREG(info.st_mode)) {
    read.Fault = TFileRead::TFault::NotRegular;
    read.Type = TypeOf(info.st_mode);
    return read;
  }
  // Drops and releases the bytes read so far, so a TooLarge result never holds part of the file.
  const auto tooLarge = [&] {
    read.Bytes.clear();
    read.Bytes.shrink_to_fit();
    read.Fault = TFileRead::TFault::TooLarge;
    read.Max = maxBytes;
    return read;
  };
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return tooLarge();
  read.Bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.Fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      read.Bytes.clear();
      read.Fault = TFileRead::TFault::System;
      read.Error = errno;
      return read;
    }
    // The file may have grown since it was measured.
    if (read.Bytes.size() + static_cast<std::size_t>(got) > maxBytes) return tooLarge();
    read.Bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return read;
}

std::string FileErrorCause(int error) {
  switch (error) {
    case ENOENT:
      return "plik nie istnieje";
    case EACCES:
    case EPERM:
      return "brak uprawnień do odczytu";
    case ENOTDIR:
      return "część ścieżki nie jest folderem";
    case EISDIR:
      return "nie jest zwykłym plikiem (folder)";
    case ELOOP:
      return "zapętlone dowiązania symboliczne";
    case ENAMETOOLONG:
      return "zbyt długa nazwa";
    case EIO:
      return "błąd odczytu z dysku";
    default:
      return "błąd systemu " + std::to_string(error) + ": " + std::strerror(error);
  }
}

std::string FileTypeText(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  switch (type) {
    case file_type::directory:
      return "folder";
    case file_type::block:
    case file_type::character:
      return "urządzenie";
    case file_type::fifo:
      return "potok nazwany";
    case file_type::socket:
      return "gniazdo";
    case file_type::symlink:
      return "dowiązanie symboliczne";
    default:
      return "nieznany rodzaj";
  }
}

std::string ByteSizeText(std::uintmax_t bytes) {
  constexpr std::uintmax_t kKiB = 1 << 10, kMiB = 1 << 20;
  // Zero is excluded, so 0 prints "0 B" and not "0 MiB"; 1048576 gives "1 MiB", 65536 gives "64
  // KiB" and 100000 gives "100000 B".
  if (bytes > 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes > 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " B";
}

std::string FileReadFaultText(const TFileRead& read) {
  switch (read.Fault) {
    case TFileRead::TFault::System:
      return FileErrorCause(read.Error);
    case TFileRead::TFault::NotRegular:
      return "nie jest zwykłym plikiem (" + FileTypeText(read.Type) + ")";
    case TFileRead::TFault::TooLarge:
      return "plik jest większy niż " + ByteSizeText(read.Max);
    case TFileRead::TFault::None:
      break;
  }
  // A result without a fault yields empty text.
  return {};
}

}  // namespace kv
