/*
 * Implements the update engine's decisions that need no network: comparing server and local file
 * dates, checking manifest paths, building install paths and server addresses, the SHA-256 and
 * Ed25519 checks through OpenSSL's EVP interface, and the updater's argument vector.
 * CheckManifestPaths runs IsSafeRelativePath over every entry and the split obsolete list.
 * JoinInside then checks each component again while walking the disk with lstat, so a path refused
 * by either check never reaches a file operation. The cryptographic helpers hold OpenSSL objects
 * in unique_ptr with deleters, so every early return or exception frees them.
 */
#include "app/update/UpdateRules.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

namespace kv {

// The difference is taken in days and turned into milliseconds, rounded to the nearest. Example: a
// difference of 1/24 day is 3,600,000 ms, which is 3,600 whole seconds, and is refused as a
// time-zone shift. Half a minute (30,000 ms) fails the whole-minute test, and two hours (7,200 s)
// passes.
bool IsNewerFile(TDateTime localDate, TDateTime remoteDate) {
  // An equal or earlier remote date answers false before any rounding; with localDate 0 (no local
  // file), any positive remote date gets past this test.
  if (!(localDate < remoteDate)) return false;
  const int64_t ms = std::llround(std::fabs(remoteDate - localDate) * 86400000.0);
  // Anything under 60,000 ms counts as the same file.
  if (ms / 60000 == 0) return false;
  const int64_t seconds = ms / 1000;
  // Integer division truncates: 3,599,999 ms is 3,599 seconds and is refused, while 3,602,000 ms
  // passes.
  return seconds != 3599 && seconds != 3600 && seconds != 3601;
}

bool IsSafeRelativePath(const std::string& text, bool isFolder) {
  // The empty folder (the program folder) is accepted; an empty file name is not.
  if (text.empty()) return isFolder;
  std::string rest = text;
  // Only one trailing backslash is dropped, so "a\\\\" leaves an empty last part and is refused. A
  // lone backslash becomes empty and is refused on the next line.
  if (isFolder && rest.back() == '\\') rest.pop_back();
  if (rest.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t end = rest.find('\\', start);
    const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty parts come from leading or doubled backslashes; "." and ".." would step out of or stay
    // on the folder rather than name a file.
    if (part.empty() || part == "." || part == "..") return false;
    // Slashes, colons and control bytes (below 0x20, and 0x7F) refuse the path; bytes from 0x80
    // up, as in UTF-8 names, pass.
    for (const char c : part)
      if (c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (end == std::string::npos) break;
    if (!isFolder) return false;  // a file name is one component
    start = end + 1;
  }
  return true;
}

// The loop runs until start passes the end, so the text after the last comma is taken. Example:
// "a,,b," gives {"a","b"}, and the empty list gives nothing. Spaces are not trimmed.
std::vector<std::string> SplitObsoleteFiles(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void CheckManifestPaths(const TAUFile& file) {
  for (int i = 0; i < file.FileCount(); ++i) {
    const TAUItem& item = file.GetFile(i);
    // Path is checked as a folder and may end in a backslash; FileName must be exactly one
    // component.
    if (!IsSafeRelativePath(item.Path, true)) throw EUCFError(kUCFPathError + PrintableText(item.Path));
    if (!IsSafeRelativePath(item.FileName, false)) throw EUCFError(kUCFPathError + PrintableText(item.FileName));
  }
  // Obsolete paths name files: they are checked as folders so inner backslashes pass, then a
  // trailing backslash is refused. SplitObsoleteFiles drops empty parts, so back() always has a
  // character.
  for (const std::string& path : SplitObsoleteFiles(file.ObsoleteFiles))
    if (!IsSafeRelativePath(path, true) || path.back() == '\\') throw EUCFError(kUCFPathError + PrintableText(path));
}

// Example: a 100 KiB archive may unpack to 6,400 KiB, while a 10 KiB archive would give 640 KiB,
// so the 1 MiB floor applies.
int64_t MaxUnpackedSize(int64_t archiveSize) { return std::max(kMinUnpackCap, archiveSize * kUnpackRatio); }

unsigned FileModeOf(const std::string& folder, const std::string& name, const std::optional<bool>& executable) {
  // An explicit mark always wins; without one, only these two names in the top folder count, so
  // "kvmain" inside a subfolder gets 0644.
  const bool program = executable ? *executable : folder.empty() && (name == "kvmain" || name == "Ulvendor");
  return program ? 0755 : 0644;
}

// Example: a tab (0x09) gives "\x09", the high nibble 0 and the low nibble 9 as hex digits. A
// backslash itself is not escaped, and bytes from 0x80 up are copied unchanged.
std::string PrintableText(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The folder is split on backslashes and empty parts are skipped, so a manifest folder's trailing
// backslash adds nothing; each part is checked again as a single component before it is appended.
std::string JoinInside(const std::string& root, const std::string& folder, const std::string& name) {
  std::string result = root;
  if (result.empty() || result.back() != '/') result += '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < folder.size()) {
    size_t end = folder.find('\\', start);
    if (end == std::string::npos) end = folder.size();
    if (end > start) parts.push_back(folder.substr(start, end - start));
    start = end + 1;
  }
  if (!name.empty()) parts.push_back(name);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!IsSafeRelativePath(parts[i], false)) throw EUCFError(kUCFPathError + PrintableText(parts[i]));
    result += parts[i];
    struct stat st {};
    // lstat runs on the path built so far, so each existing component below root is checked, the
    // final name included; a component that does not exist yet passes, and root itself is not
    // checked.
    if (::lstat(result.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      throw EUCFError(kUCFPathError + PrintableText(result));
    if (i + 1 < parts.size()) result += '/';
  }
  // With no name, the result names a folder and ends in '/'. Example: root "/opt/kv", folder
  // "forms\\" and name "" give "/opt/kv/forms/".
  if (name.empty() && result.back() != '/') result += '/';
  return result;
}

// Only RFC 3986 unreserved characters pass; every other byte, including each byte of a multi-byte
// UTF-8 character, becomes %HH with upper-case digits, so a space gives "%20".
std::string PercentEncode(const std::string& segment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Each folder segment is encoded on its own and followed by '/', so backslashes become path
// separators and never reach the address encoded. Example: base B with no trailing slash, folder
// "forms\\" and name "a b.oxr" give B + "/forms/a%20b.oxr".
std::string RemoteAddress(const std::string& baseUrl, const std::string& folder, const std::string& name) {
  std::string result = baseUrl;
  if (result.empty() || result.back() != '/') result += '/';
  size_t start = 0;
  while (start < folder.size()) {
    size_t end = folder.find('\\', start);
    if (end == std::string::npos) end = folder.size();
    if (end > start) result += PercentEncode(folder.substr(start, end - start)) + '/';
    start = end + 1;
  }
  return result + PercentEncode(name);
}

namespace {

// These deleters let unique_ptr free OpenSSL objects on every return or throw.
struct TMdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct TPKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Two digits make one byte, high nibble first, in either case, so "0aF1" gives {0x0A, 0xF1}. An
// odd length or any other character answers false.
bool HexToBytes(const std::string& hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (size_t j = i; j < i + 2; ++j) {
      const char c = hex[j];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= c - '0';
      else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
      else return false;
    }
    out.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

}  // namespace

std::string FileSha256(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + fileName + "\".");
  std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw Exception("SHA-256 unavailable");
  constexpr size_t kBuffer = 1 << 16;
  const std::unique_ptr<char[]> buffer(new char[kBuffer]);  // not zeroed: every byte read is written first
  // The file is read in 64 KiB chunks until end of file; the last short read still sets gcount, so
  // its bytes are hashed before the loop ends.
  while (in) {
    in.read(buffer.get(), static_cast<std::streamsize>(kBuffer));
    const auto got = in.gcount();
    if (got > 0) EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each byte becomes two lower-case digits, so SHA-256's 32 bytes give the 64 digits that
  // DownloadMatches compares.
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

bool DownloadMatches(const TAUItem& item, const std::string& fileName) {
  struct stat st {};
  // A link or non-regular file is refused before any reading, and a wrong size answers false
  // without hashing.
  if (::lstat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size != item.Size) return false;
  std::string wanted = item.GetParam(kHashParam);
  // A missing or wrongly sized hash fails; upper-case digits are folded so they match FileSha256's
  // lower-case output.
  if (wanted.size() != 64) return false;
  for (char& c : wanted)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return FileSha256(fileName) == wanted;
}

bool VerifyManifestSignature(const std::vector<uint8_t>& data, const std::vector<uint8_t>& signature,
                             const std::string& publicKeyHex) {
  std::vector<uint8_t> key;
  // Ed25519 raw public keys are 32 bytes (64 hex digits) and signatures are 64 bytes; other
  // lengths answer false before OpenSSL is called.
  if (!HexToBytes(publicKeyHex, key) || key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, TPKeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
  // Ed25519 takes no separate digest, so the digest argument is null and the whole message is
  // verified in one call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

std::vector<std::string> UpdaterArguments(int64_t processId, const std::string& programPath, bool restartMe,
                                          bool needsRestart, const std::string& downloadFolder,
                                          const std::string& serviceName) {
  std::string folder = downloadFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  // Position matters: the booleans go as "-1" or "0", and an empty service name becomes
  // "NO_SERVICE".
  return {std::to_string(processId),     programPath, restartMe ? "-1" : "0", needsRestart ? "-1" : "0", folder,
          serviceName.empty() ? "NO_SERVICE" : serviceName};
}

}  // namespace kv
