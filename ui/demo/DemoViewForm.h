// The explorer window's demonstration (windows/OXNViewFrm.h): a window whose CreateTree composes the
// program's tree of taxpayers from the builder operations (their forms, notes and tasks) over the domain
// fixture's books with a few taxpayers, notes and tasks of its own, and a host that stands in for the
// application object (it counts what the window asks). uidemo renders it to PNG; the window's tests use the
// host and the window as their fixture.
#pragma once

#include <QImage>

#include <filesystem>
#include <memory>
#include <string>

#include "windows/LocalStoragePathFrm.h"
#include "windows/OXNViewFrm.h"

namespace kv {

class TSQLParamsOxnara;

// The application object as the window sees it: the data folder (overridden for the host's life) with its
// settings store, the connection's names, and counters of the calls.
class TDemoViewHost : public IOXNViewHost, public IStoragePathSettings {
 public:
  // Folder: the data folder ("mfdocks.ini" and the settings store "cfg" are kept there).
  explicit TDemoViewHost(const std::filesystem::path& folder);
  ~TDemoViewHost() override;

  void CreateView() override { ++CreateViewCalls; }
  void ViewDestroyed(TOXNViewForm&) override { ++ViewDestroyedCalls; }
  bool CanCloseMe(TOXNViewForm&) override {
    ++CanCloseMeCalls;
    return CanClose;
  }
  void CheckAutoUpdate(TOXNViewForm&) override { ++CheckAutoUpdateCalls; }
  void ShowConfigForm() override { ++ShowConfigFormCalls; }
  bool DatabaseOpened() const override { return Opened; }
  std::string DatabaseName() const override { return Database; }
  std::string ServerName() const override { return Server; }
  std::string LocalStoragePath() const override { return StoragePath; }
  IStoragePathSettings& StoragePathSettings() override { return *this; }
  TOXNBrandingLinks BrandingLinks() const override { return Links; }
  std::string FileVersion() const override { return Version; }
  std::string DedicatedOrganisation() const override { return Organisation; }
  std::string DataFolder() const override;
  TSQLParamsOxnara& SettingsStore() override { return *FStore; }
  TAutoComplete* AutoComplete() override { return nullptr; }

  bool UseCustomStoragePath() const override { return UseCustom; }
  void SetStoragePath(const std::string& path, bool useCustom) override {
    StoragePath = path;
    UseCustom = useCustom;
  }

  bool CanClose = true;
  bool Opened = true;
  bool UseCustom = false;
  std::string Database = "Biuro";
  std::string Server = "localhost";
  std::string StoragePath;
  std::string Version = "1.0.0.0";
  std::string Organisation;
  TOXNBrandingLinks Links{"https://www.kalvor.pl/", "www.kalvor.pl", "https://www.kalvor.pl/pomoc/", "Pomoc techniczna"};
  int CreateViewCalls = 0, ViewDestroyedCalls = 0, CanCloseMeCalls = 0, CheckAutoUpdateCalls = 0,
      ShowConfigFormCalls = 0;

 private:
  std::filesystem::path FFolder;
  TScopedInstall<std::string> FOverride;
  std::unique_ptr<TSQLParamsOxnara> FStore;
};

// The program's tree as the main window builds it: "Zeznania roczne PIT" with the taxpayers ("Podatnicy",
// each with its forms, notes and tasks) and the images the levels name.
class TDemoViewForm : public TOXNViewForm {
 public:
  explicit TDemoViewForm(IOXNViewHost& host, QWidget* parent = nullptr);
  int CreateTreeCalls = 0;

 protected:
  void CreateTree() override;
};

// Writes the domain fixture's books with two more taxpayers and notes and tasks of the fixture's owner into
// a new page file at Path. REQUIRES: the engine is started and the domain registered (RegisterDBTypes).
void WriteViewFormDemoDatabase(const std::string& path);
// The window over Tree with Host, the first taxpayer's tasks listed.
QImage RenderViewForm(TBaseDBTree* tree, TDemoViewHost& host);
// Starts an engine of its own, writes the database into a temporary folder and saves "viewform.png" into
// Out; false when the picture could not be saved.
bool SaveViewFormPicture(const std::filesystem::path& out);

}  // namespace kv
