#include "efiling/core/CertificateSources.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace kv {

TPkcs12FileSource::TPkcs12FileSource(std::filesystem::path file, TPasswordPrompt prompt)
    : FFile(std::move(file)), FPrompt(std::move(prompt)) {}

std::vector<TCertificate> TPkcs12FileSource::Certificates(std::vector<std::string>& /*leftOut*/) {
  std::string password;
  if (!FPrompt || !FPrompt(FFile, password)) {
    WipeSecret(password);
    return {};
  }
  std::vector<TCertificate> result;
  try {
    TCertificateStore store = TCertificateStore::OpenPkcs12(FFile.string(), password);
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

std::vector<TCertificate> TPkcs12FolderSource::Certificates(std::vector<std::string>& leftOut) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(FFolder, error)) {
    if (!entry.is_regular_file(error)) continue;
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".p12" || extension == ".pfx") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<TCertificate> result;
  for (const auto& file : files) {
    try {
      std::vector<TCertificate> part = TPkcs12FileSource(file, FPrompt).Certificates(leftOut);
      result.insert(result.end(), part.begin(), part.end());
    } catch (const ECertificateError& e) {
      leftOut.push_back(file.filename().string() + ": " + e.what());
    }
  }
  return result;
}

std::vector<TCertificate> TCertificateSources::Open() {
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
    if (c.Hash.size() == hash.size() && std::equal(c.Hash.begin(), c.Hash.end(), hash.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return &c;
  }
  return nullptr;
}

}  // namespace kv
