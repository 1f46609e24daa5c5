#include "efiling/core/CertificateSources.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

#include "efiling/core/FileRead.h"

namespace kv {

TPkcs12FileSource::TPkcs12FileSource(std::filesystem::path file, TPasswordPrompt prompt)
    : FFile(std::move(file)), FPrompt(std::move(prompt)) {}

std::vector<TCertificate> TPkcs12FileSource::Certificates(std::vector<std::string>& /*leftOut*/) {
  // A file that cannot be opened whatever the password is refused before the question.
  const std::vector<std::uint8_t> bytes = TCertificateStore::ReadPkcs12File(FFile.string());
  std::string password;
  // No prompt, or a prompt returning false, gives an empty list and no error line. The password is
  // still wiped, since the prompt may have written part of it.
  if (!FPrompt || !FPrompt(FFile, password)) {
    WipeSecret(password);
    return {};
  }
  std::vector<TCertificate> result;
  // The catch wipes and rethrows, so a wrong password leaves no copy of it in this method.
  try {
    TCertificateStore store = TCertificateStore::FromPkcs12(bytes, password);
    WipeSecret(password);
    for (std::size_t i = 0; i < store.Count(); ++i) result.push_back(store.Item(i));
  } catch (...) {
    WipeSecret(password);
    throw;
  }
  return result;
}

TPkcs12FolderSource::TPkcs12FolderSource(std::filesystem::path folder, TPkcs12FileSource::TPasswordPrompt prompt)
    : FFolder(std::move(folder)), FPrompt(std::move(prompt)) {}

namespace {

bool IsPkcs12Name(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".p12" || extension == ".pfx";
}

// Why a folder entry named as a certificate file is not read as one; empty for a regular file (or a link to
// one).
std::string SkipReason(const std::filesystem::directory_entry& entry) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = entry.status(error);  // through links
  if (status.type() == fs::file_type::regular) return {};
  // A link to nothing reports not_found through status(); is_symlink tells that case apart from
  // any other missing entry.
  if (status.type() == fs::file_type::not_found) {
    std::error_code linkError;
    if (entry.is_symlink(linkError)) return "dowiązanie symboliczne do pliku, którego nie ma";
  }
  if (error) return FileErrorCause(error.value());
  return "nie jest zwykłym plikiem (" + FileTypeText(status.type()) + ")";
}

}  // namespace

std::vector<TCertificate> TPkcs12FolderSource::Certificates(std::vector<std::string>& leftOut) {
  // The certificate files by name, each with the reason it is skipped (none for a file to read).
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  std::error_code error;
  // The error_code overload reports a missing or unreadable folder through error instead of
  // throwing, and the loop then sees no entries.
  for (const auto& entry : std::filesystem::directory_iterator(FFolder, error))
    if (IsPkcs12Name(entry.path())) files.emplace_back(entry.path(), SkipReason(entry));
  // Pairs sort by path first, so files are read, and their passwords asked for, in name order
  // whatever the directory order.
  std::sort(files.begin(), files.end());
  std::vector<TCertificate> result;
  for (const auto& [file, skipped] : files) {
    if (!skipped.empty()) {
      leftOut.push_back(file.filename().string() + ": " + skipped);
      continue;
    }
    try {
      // Each file gets its own source sharing the folder's prompt, so the user is asked once per
      // file. Only ECertificateError becomes a skip line; any other exception leaves the whole
      // folder.
      std::vector<TCertificate> part = TPkcs12FileSource(file, FPrompt).Certificates(leftOut);
      result.insert(result.end(), part.begin(), part.end());
    } catch (const ECertificateError& e) {
      leftOut.push_back(file.filename().string() + ": " + e.what());
    }
  }
  return result;
}

std::vector<TCertificate> TCertificateSources::Open() {
  // Cleared first, so Errors() after each Open describes that opening only.
  FErrors.clear();
  std::vector<TCertificate> result;
  for (const auto& source : FSources) {
    try {
      std::vector<TCertificate> part = source->Certificates(FErrors);
      result.insert(result.end(), part.begin(), part.end());
    } catch (const ECertificateError& e) {
      FErrors.push_back(e.what());
    }
  }
  return result;
}

TCertificateListing TCertificateSources::List() {
  TCertificateListing listing;
  listing.Certificates = Open();
  listing.Errors = FErrors;
  return listing;
}

const TCertificate* FindCertificateByHash(const std::vector<TCertificate>& certificates, std::string_view hash) {
  for (const TCertificate& c : certificates) {
    // The size check comes first, so std::equal never reads past the end of hash. Lowercasing both
    // sides lets an uppercase hash match the lowercase ones Describe makes.
    if (c.Hash.size() == hash.size() && std::equal(c.Hash.begin(), c.Hash.end(), hash.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return &c;
  }
  return nullptr;
}

}  // namespace kv
