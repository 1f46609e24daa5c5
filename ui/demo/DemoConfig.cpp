// The configuration window of the demonstration (declared in DemoWindows.h). A unit of its own: the window
// speaks the workspaces' message enumerations, which the message box's own must not meet in one unit.
#include <QApplication>

#include <filesystem>
#include <memory>

#include "demo/DemoWindows.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "vx/VXLibSystem.h"
#include "windows/ConfigFrm.h"
#include "workspaces/ConfigClasses.h"

namespace kv {

QImage RenderConfigForm(const std::string& folder) {
  std::filesystem::create_directories(folder);
  auto dataFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, folder + "/");
  QImage image;
  {
    TServerDBTree config(folder);
    config.OpenLocalDatabase(folder + "/ldb.oxn");
    TGUID id;
    {
      TNodeSet set(&config);
      auto* settings = static_cast<OXNClientSettings*>(
          TNode::Create(OXNClientSettings::StaticClass(), set, nullptr, "Settings", nullptr));
      settings->FAppModel = amSingleServerSingleDatabase;
      settings->FServerName = "serwer.biuro.local";
      settings->FDatabaseName = "Księgi 2026";
      settings->FUser = "księgowa";
      settings->SetPlainPassword("źdźbło");
      id = settings->ID();
      set.ApplyUpdates(true);
    }
    TConfigForm form(&config, nullptr);
    form.AddNode("Server", id, false, nullptr);
    form.BeginEdit();
    form.Show();
    QApplication::processEvents();
    image = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    form.SetForceClose(true);
    form.CancelUpdates(true);
    form.close();
  }
  return image;
}

}  // namespace kv
