// The user's certificate store as the sending window opens it: one or more sources of signing
// certificates read in their order (PKCS#12 files of the user's certificate folder, each opened with a
// password asked at that moment; the tokens of a PKCS#11 module, Pkcs11Source.h), listed together and found
// again by hash. The program installs the sources (app/ProgramServices), the tests their own.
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
  // The certificates of the source in its order; raises ECertificateError when it cannot be read.
  virtual std::vector<TCertificate> Certificates() = 0;
};

// A PKCS#12 file opened with the password the callback gives for it (nothing: the file is left out, as
// when the user cancels the question). The password is wiped as soon as the file is open.
class TPkcs12FileSource : public ICertificateSource {
 public:
  using TPasswordPrompt = std::function<bool(const std::filesystem::path& file, std::string& password)>;
  TPkcs12FileSource(std::filesystem::path file, TPasswordPrompt prompt);
  std::vector<TCertificate> Certificates() override;

 private:
  std::filesystem::path FFile;
  TPasswordPrompt FPrompt;
};

// The files "*.p12" and "*.pfx" of a folder in name order, each as a TPkcs12FileSource; a missing folder
// has none.
class TPkcs12FolderSource : public ICertificateSource {
 public:
  TPkcs12FolderSource(std::filesystem::path folder, TPkcs12FileSource::TPasswordPrompt prompt);
  std::vector<TCertificate> Certificates() override;

 private:
  std::filesystem::path FFolder;
  TPkcs12FileSource::TPasswordPrompt FPrompt;
};

// The store: its sources' certificates in the order of the sources. A source that fails is left out and its
// message kept in Errors() of that opening.
class TCertificateSources {
 public:
  void Add(std::shared_ptr<ICertificateSource> source) { FSources.push_back(std::move(source)); }
  std::vector<TCertificate> Open();
  const std::vector<std::string>& Errors() const { return FErrors; }

 private:
  std::vector<std::shared_ptr<ICertificateSource>> FSources;
  std::vector<std::string> FErrors;
};

// The certificate of the list whose hash is the given one (letter case ignored); nullptr when none is.
const TCertificate* FindCertificateByHash(const std::vector<TCertificate>& certificates, std::string_view hash);

}  // namespace kv
