// The user's certificate store as the sending window opens it: one or more sources of signing
// certificates read in their order (PKCS#12 files of the user's certificate folder, each opened with a
// password asked at that moment; the tokens of a PKCS#11 module, Pkcs11Source.h), listed together, with why
// a file or source was left out, and found again by hash. The program installs the sources
// (app/ProgramServices), the tests their own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "efiling/core/CertificateStore.h"

namespace kv {

class ICertificateSource {
 public:
  virtual ~ICertificateSource() = default;
  // The certificates of the source in its order. A part left out while the rest is read (one file of a
  // folder that cannot be read) adds its line to leftOut; raises ECertificateError when the source as a
  // whole cannot be read.
  virtual std::vector<TCertificate> Certificates(std::vector<std::string>& leftOut) = 0;
};

// A PKCS#12 file opened with the password the callback gives for it (nothing: the file is left out, as
// when the user cancels the question). The password is wiped as soon as the file is open.
class TPkcs12FileSource : public ICertificateSource {
 public:
  using TPasswordPrompt = std::function<bool(const std::filesystem::path& file, std::string& password)>;
  TPkcs12FileSource(std::filesystem::path file, TPasswordPrompt prompt);
  // Raises ECertificateError when the file cannot be read: unreadable (with the cause), no regular file,
  // empty or damaged before the password is asked (TCertificateStore::ReadPkcs12File), a wrong password
  // after.
  std::vector<TCertificate> Certificates(std::vector<std::string>& leftOut) override;

 private:
  std::filesystem::path FFile;
  TPasswordPrompt FPrompt;
};

// The files "*.p12" and "*.pfx" of a folder in name order, each as a TPkcs12FileSource; a missing folder
// has none. A file that cannot be read is left out with the line "<file name>: <error>", and an entry of
// such a name that is no regular file (a folder, a device, a link to nothing) with "<name>: <what it is>";
// the others are listed all the same. A link to a regular file is read as the file.
class TPkcs12FolderSource : public ICertificateSource {
 public:
  TPkcs12FolderSource(std::filesystem::path folder, TPkcs12FileSource::TPasswordPrompt prompt);
  std::vector<TCertificate> Certificates(std::vector<std::string>& leftOut) override;

 private:
  std::filesystem::path FFolder;
  TPkcs12FileSource::TPasswordPrompt FPrompt;
};

// What one opening of the store gives: the certificates, and a line for each file or source left out
// because it could not be read.
struct TCertificateListing {
  std::vector<TCertificate> Certificates;
  std::vector<std::string> Errors;
};

// The store: its sources' certificates in the order of the sources. A source that fails is left out and its
// message kept in Errors() of that opening, beside the parts the sources left out themselves.
class TCertificateSources {
 public:
  void Add(std::shared_ptr<ICertificateSource> source) { FSources.push_back(std::move(source)); }
  std::vector<TCertificate> Open();
  const std::vector<std::string>& Errors() const { return FErrors; }
  // Open, with its errors.
  TCertificateListing List();

 private:
  std::vector<std::shared_ptr<ICertificateSource>> FSources;
  std::vector<std::string> FErrors;
};

// The certificate of the list whose hash is the given one (letter case ignored); nullptr when none is.
const TCertificate* FindCertificateByHash(const std::vector<TCertificate>& certificates, std::string_view hash);

}  // namespace kv
