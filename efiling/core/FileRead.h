// Reading one whole file that electronic filing takes from the user's disk (a declaration's schema, a
// certificate file), and why it could not be read, in Polish. A path that is no regular file (a folder, a
// device, a named pipe) is refused without blocking on it. Used by XMLBuilder (schemas) and CertificateStore
// (PKCS#12 files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kv {

struct TFileRead {
  enum class TFault { None, System, NotRegular, TooLarge };
  std::string Bytes;  // the whole file when Fault is None
  TFault Fault = TFault::None;
  int Error = 0;  // the errno value of a System fault
  std::filesystem::file_type Type = std::filesystem::file_type::regular;  // what a NotRegular path is
  std::uintmax_t Max = 0;  // the cap of a TooLarge fault
  bool Ok() const { return Fault == TFault::None; }
};

// The bytes of the regular file at path (a link to one is followed), at most maxBytes of them; a longer
// file is a TooLarge fault and is not held whole.
TFileRead ReadRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

// Why the file could not be read: "plik nie istnieje", "brak uprawnień do odczytu", "nie jest zwykłym
// plikiem (folder)", "plik jest większy niż 1 MiB" ...; the system's text with its number for an error
// without a text of its own. REQUIRES: !read.Ok().
std::string FileReadFaultText(const TFileRead& read);
// The cause of an errno value of a file operation, as FileReadFaultText gives it.
std::string FileErrorCause(int error);
// What a path that is no regular file is: "folder", "urządzenie", "potok nazwany", "gniazdo" ...
std::string FileTypeText(std::filesystem::file_type type);
// A size for a message: whole mebibytes as "4 MiB", whole kibibytes as "64 KiB", else bytes as "100000 B".
std::string ByteSizeText(std::uintmax_t bytes);

}  // namespace kv
