// The user's certificate store: the PKCS#12 files of a folder, each opened with the password its question
// gives, a cancelled question leaving the file out, a wrong password kept as the source's error, a file
// that cannot be read left out of a folder whose other files are listed (entries that are no files, empty
// and damaged files without a password question, unreadable ones with the cause), the certificates found
// again by hash.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "efiling/core/CertificateSources.h"
#include "efiling/core/tests/TestCertificates.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A PKCS#12 file of a self-signed RSA-2048 certificate with the common name, under the password.
void WritePkcs12(const fs::path& file, const char* name, const char* password) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = test::MakeTestCertificate(key, "0", {{"CN", name}}, {}, 3600);
  const std::vector<uint8_t> bytes = test::TestPkcs12(key, cert, password, name);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST(CertificateSourcesTest, TheFolderListsItsFilesInNameOrderEachOpenedWithItsPassword) {
  const fs::path folder = fs::temp_directory_path() / ("kv-certificates-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  WritePkcs12(folder / "b.pfx", "Anna Nowak", "drugie");
  WritePkcs12(folder / "a.P12", "Jan Kowalski", "pierwsze");
  WritePkcs12(folder / "c.p12", "Piotr Zieliński", "trzecie");
  std::ofstream(folder / "notes.txt") << "not a certificate";

  std::vector<std::string> asked;
  std::map<std::string, std::string> answers = {{"a.P12", "pierwsze"}, {"b.pfx", "drugie"}};
  auto prompt = [&](const fs::path& file, std::string& password) {
    asked.push_back(file.filename().string());
    auto it = answers.find(file.filename().string());
    if (it == answers.end()) return false;  // the question cancelled
    password = it->second;
    return true;
  };
  TCertificateSources store;
  store.Add(std::make_shared<TPkcs12FolderSource>(folder, prompt));
  store.Add(std::make_shared<TPkcs12FolderSource>(folder / "missing", prompt));
  std::vector<TCertificate> certificates = store.Open();
  EXPECT_EQ(asked, (std::vector<std::string>{"a.P12", "b.pfx", "c.p12"}));
  ASSERT_EQ(certificates.size(), 2u);
  EXPECT_EQ(certificates[0].FriendlyName, "Jan Kowalski");
  EXPECT_EQ(certificates[1].FriendlyName, "Anna Nowak");
  EXPECT_TRUE(certificates[0].Key);
  EXPECT_TRUE(store.Errors().empty());
  EXPECT_EQ(FindCertificateByHash(certificates, certificates[1].Hash), &certificates[1]);
  EXPECT_EQ(FindCertificateByHash(certificates, std::string(40, 'f')), nullptr);

  // A wrong password: the source's certificates are left out and its error kept.
  answers["a.P12"] = "złe";
  TCertificateSources wrong;
  wrong.Add(std::make_shared<TPkcs12FileSource>(folder / "a.P12", prompt));
  wrong.Add(std::make_shared<TPkcs12FileSource>(folder / "b.pfx", prompt));
  certificates = wrong.Open();
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(certificates[0].FriendlyName, "Anna Nowak");
  EXPECT_EQ(wrong.Errors().size(), 1u);
  fs::remove_all(folder);
}

TEST(CertificateSourcesTest, AFileThatCannotBeReadIsLeftOutWithItsReasonAndTheFolderIsListed) {
  const fs::path folder = fs::temp_directory_path() / ("kv-certificates-bad-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  WritePkcs12(folder / "a.p12", "Jan Kowalski", "pierwsze");
  WritePkcs12(folder / "b.p12", "Anna Nowak", "drugie");
  WritePkcs12(folder / "c.p12", "Piotr Zieliński", "trzecie");
  std::ofstream(folder / "d.pfx") << "damaged";
  std::map<std::string, int> asked;
  auto prompt = [&](const fs::path& file, std::string& password) {
    ++asked[file.filename().string()];
    password = file.filename() == "a.p12" ? "pierwsze" : file.filename() == "b.p12" ? "złe" : "trzecie";
    return true;
  };
  TCertificateSources store;
  store.Add(std::make_shared<TPkcs12FolderSource>(folder, prompt));
  const TCertificateListing listing = store.List();
  ASSERT_EQ(listing.Certificates.size(), 2u);
  EXPECT_EQ(listing.Certificates[0].FriendlyName, "Jan Kowalski");
  EXPECT_EQ(listing.Certificates[1].FriendlyName, "Piotr Zieliński");
  ASSERT_EQ(listing.Errors.size(), 2u);
  EXPECT_EQ(listing.Errors[0].rfind("b.p12: Nie można otworzyć pliku certyfikatu (błędne hasło?)", 0), 0u)
      << listing.Errors[0];
  EXPECT_EQ(listing.Errors[1].rfind("d.pfx: Plik nie jest plikiem certyfikatu PKCS#12", 0), 0u) << listing.Errors[1];
  // The damaged file is refused before its password is asked.
  EXPECT_EQ(asked, (std::map<std::string, int>{{"a.p12", 1}, {"b.p12", 1}, {"c.p12", 1}}));
  fs::remove_all(folder);
}

// Entries named as certificate files that are no regular files are left out with what they are; empty and
// damaged files are refused before their password is asked; a link to a certificate file is read as it.
TEST(CertificateSourcesTest, WhatIsNoCertificateFileIsLeftOutWithItsReasonBeforeAnyPasswordIsAsked) {
  const fs::path folder = fs::temp_directory_path() / ("kv-certificates-kinds-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  WritePkcs12(folder / "a.p12", "Jan Kowalski", "tajne");
  fs::create_symlink(folder / "nie-ma.p12", folder / "b.p12");
  fs::create_directory(folder / "c.p12");
  fs::create_symlink("/dev/null", folder / "d.pfx");
  std::ofstream(folder / "e.p12").flush();
  std::ofstream(folder / "f.p12", std::ios::binary) << std::string(4096, '\0');
  ASSERT_EQ(::mkfifo((folder / "g.p12").c_str(), 0600), 0);  // opening it for reading would wait for a writer
  fs::create_symlink(folder / "a.p12", folder / "h.pfx");
  std::vector<std::string> asked;
  auto prompt = [&](const fs::path& file, std::string& password) {
    asked.push_back(file.filename().string());
    password = "tajne";
    return true;
  };
  TCertificateSources store;
  store.Add(std::make_shared<TPkcs12FolderSource>(folder, prompt));
  const TCertificateListing listing = store.List();
  EXPECT_EQ(asked, (std::vector<std::string>{"a.p12", "h.pfx"}));
  ASSERT_EQ(listing.Certificates.size(), 2u);
  EXPECT_EQ(listing.Certificates[1].FriendlyName, "Jan Kowalski");
  ASSERT_EQ(listing.Errors.size(), 6u);
  EXPECT_EQ(listing.Errors[0], "b.p12: dowiązanie symboliczne do pliku, którego nie ma");
  EXPECT_EQ(listing.Errors[1], "c.p12: nie jest zwykłym plikiem (folder)");
  EXPECT_EQ(listing.Errors[2], "d.pfx: nie jest zwykłym plikiem (urządzenie)");
  EXPECT_EQ(listing.Errors[3], "e.p12: Plik certyfikatu jest pusty.");
  EXPECT_EQ(listing.Errors[4].rfind("f.p12: Plik nie jest plikiem certyfikatu PKCS#12: ", 0), 0u) << listing.Errors[4];
  EXPECT_EQ(listing.Errors[5], "g.p12: nie jest zwykłym plikiem (potok nazwany)");
  fs::remove_all(folder);
}

// A certificate file that cannot be opened is refused with the cause, before its password is asked.
TEST(CertificateSourcesTest, AFileThatCannotBeOpenedIsRefusedWithTheCause) {
  const fs::path folder = fs::temp_directory_path() / ("kv-certificates-open-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "duzy.p12").flush();
  fs::resize_file(folder / "duzy.p12", (1u << 20) + 1);
  WritePkcs12(folder / "zamkniety.p12", "Jan Kowalski", "tajne");
  fs::permissions(folder / "zamkniety.p12", fs::perms::none);
  struct TCase {
    const char* file;
    const char* cause;
  };
  std::vector<TCase> cases = {{"brak.p12", "plik nie istnieje"},
                              {"duzy.p12", "plik jest większy niż 1 MiB"},
                              {"duzy.p12/a.p12", "część ścieżki nie jest folderem"}};
  if (::geteuid() != 0) cases.push_back({"zamkniety.p12", "brak uprawnień do odczytu"});  // no bar for root
  int asked = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    TPkcs12FileSource source(folder / c.file, [&](const fs::path&, std::string& password) {
      ++asked;
      password = "tajne";
      return true;
    });
    std::vector<std::string> leftOut;
    try {
      source.Certificates(leftOut);
      ADD_FAILURE() << "read";
    } catch (const ECertificateError& e) {
      EXPECT_EQ(e.Message(),
                "Nie można otworzyć pliku certyfikatu: " + (folder / c.file).string() + " (" + c.cause + ")");
    }
  }
  EXPECT_EQ(asked, 0);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kv
