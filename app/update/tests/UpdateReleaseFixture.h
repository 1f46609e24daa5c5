// UpdateReleaseFixture: the fixture the update engine's tests (AutoUpdateTest) and the update window's tests
// (app/tests/AutoUpdateFrmTest) share: a program folder with an old program and an old form and a download
// folder under a temporary root, a release manifest whose files are added with their hash and served by the
// fake server (FakeUpdateServer.h), and the manifest published, signed, at an address.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/update/AUFile.h"
#include "app/update/AutoUpdate.h"
#include "app/update/UpdateRules.h"
#include "app/update/tests/FakeUpdateServer.h"
#include "app/update/tests/UpdateTestKey.h"
#include "core/Streams.h"

namespace kv {

class TUpdateReleaseTest : public ::testing::Test {
 public:
  // The root is "<RootName>_<process id>" in the temporary folder, or in base.
  explicit TUpdateReleaseTest(const std::string& rootName,
                              const std::filesystem::path& base = std::filesystem::temp_directory_path())
      : Root(base / (rootName + "_" + std::to_string(::getpid()))) {}

  const std::string Base = "https://u.example/kv/";
  std::filesystem::path Root;
  std::string Program = (Root / "program").string();
  std::string Download = (Root / "download").string();
  TUpdateTestKey Key;
  TFakeServer Server;
  TAUFile Manifest;
  const TDateTime Old = 46000.5, New = 46010.5;

  // A fresh program folder: "kvmain" and "forms/PIT37.oxr", both dated Old.
  void SetUp() override {
    std::filesystem::remove_all(Root);
    std::filesystem::create_directories(Program + "/forms");
    Write(Program + "/kvmain", "old program");
    Write(Program + "/forms/PIT37.oxr", "old form");
    SetFileLocalDate(Program + "/kvmain", Old);
    SetFileLocalDate(Program + "/forms/PIT37.oxr", Old);
  }
  void TearDown() override { std::filesystem::remove_all(Root); }

  static void Write(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
  }
  // A manifest entry dated New with the content's size and hash; the server serves the content at its
  // address under Base.
  TAUItem& Add(const std::string& path, const std::string& name, const std::string& content, bool restart) {
    TAUItem& item = Manifest.GetNewFile();
    item.Path = path;
    item.FileName = name;
    item.ModificationDate = New;
    item.Size = static_cast<int32_t>(content.size());
    item.NeedRestart = restart;
    const std::string temp = (Root / "hash.tmp").string();
    Write(temp, content);
    item.SetParam(kHashParam, FileSha256(temp));
    std::filesystem::remove(temp);
    Server.Files[RemoteAddress(Base, path, name)] = Text(content);
    return item;
  }
  // Publishes the manifest, signed by Signer, at the address base.
  void Publish(const std::string& base, const TUpdateTestKey& signer) {
    TMemoryStream out;
    Manifest.Save(out);
    Server.Files[base + "update.ucf"] = out.Bytes();
    Server.Files[base + "update.ucf.sig"] = signer.Sign(out.Bytes());
  }
};

}  // namespace kv
