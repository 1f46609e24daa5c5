// Signing certificates on PKCS#11 tokens (smart cards, USB keys): a source of the user's certificate store
// (CertificateSources.h) that loads a PKCS#11 module through libp11 and lists each token's RSA certificates
// that carry a key identifier; the private key of the same identifier is reached at signing, after a login
// with the PIN asked at that moment, and signs on the token. The program adds it beside the PKCS#12 folder
// (app/ProgramServices); the tests use a SoftHSM token made at test time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "efiling/core/CertificateSources.h"

namespace kv {

class TPkcs11Source : public ICertificateSource {
 public:
  // Asked for the PIN of the named token at signing; false: the user cancelled. The PIN is wiped after the
  // login and never kept, logged or shown.
  using TPinPrompt = std::function<bool(const std::string& tokenLabel, std::string& pin)>;

  TPkcs11Source(std::string modulePath, TPinPrompt prompt);

  // The certificates of every token the module offers, token by token in slot order, each token's by
  // friendly name then hash: friendly name = the certificate's label (else the subject's common name), found again by
  // hash; the key is opened by `TCertificate::OpenKey`. A module that cannot be loaded, or offers no token,
  // gives none and no error.
  std::vector<TCertificate> Certificates(std::vector<std::string>& leftOut) override;

  const std::string& ModulePath() const { return FModulePath; }

  // The system's p11-kit proxy module (every token of the user's p11-kit configuration) when it is
  // installed, else an empty path.
  static std::string DefaultModulePath();

 private:
  std::string FModulePath;
  TPinPrompt FPrompt;
};

}  // namespace kv
