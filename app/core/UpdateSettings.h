// UpdateSettings: where the program looks for updates and the key their manifests must be signed with,
// read from "update.conf" in the program folder (written by the installation, not by the user: the user's
// own files cannot change the key). kvmain hands them to the update engine it makes.
#pragma once

#include <string>

namespace kv {

struct TUpdateSettings {
  // The update server's base address and its two fallbacks (empty: none).
  std::string Url;
  std::string Url2, Url3;
  // The Ed25519 public key of the manifests' signatures, 64 hex digits; empty refuses every manifest.
  std::string PublicKey;
  // Plain http is accepted (a test server); never set by an installation.
  bool AllowPlainHttp = false;
  // Updates need an address and a key: without either the program makes no update engine.
  bool Configured() const { return !Url.empty() && !PublicKey.empty(); }
};

// Lines "Name=Value" of the file (Url, Url2, Url3, PublicKey, AllowPlainHttp=1); blanks around names and
// values, empty lines and lines starting with '#' or ';' are ignored, unknown names too. A missing file
// gives the defaults.
TUpdateSettings ReadUpdateSettings(const std::string& fileName);

}  // namespace kv
