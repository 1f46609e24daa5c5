// uidemo: renders the message boxes (a short question, the update-failed box, a text taller than the
// screen), an editor with every data-aware control, the node inspector, the explorer's database tree
// and an explorer-like window (tree, list, grid), the new-document dialog, the dictionaries editor, the about box
// and the storage-path dialog over a small database of its own to PNG files. Usage: uidemo <folder> (run with QT_QPA_PLATFORM=offscreen to render without a display).
#include <QApplication>

#include <filesystem>
#include <iostream>
#include <memory>

#include "demo/DemoDialogs.h"
#include "demo/DemoWindows.h"
#ifdef KALVOR_DEMO_EDITORS
#include "demo/DemoEditors.h"
#include "demo/DemoViewForm.h"
#endif
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: uidemo <folder>\n";
    return 2;
  }
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  try {
    auto engine = std::make_unique<kv::TEngineScope>();
    kv::RegisterDemoClasses();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kv-uidemo";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    kv::WriteDemoDatabase((dir / "demo.oxn").string());
    bool ok = kv::RenderMessageBox().save(QString::fromStdString((out / "messagebox.png").string()));
    ok = kv::RenderUpdateFailedBox().save(QString::fromStdString((out / "updatefailed.png").string())) && ok;
    ok = kv::RenderLongMessageBox().save(QString::fromStdString((out / "longmessage.png").string())) && ok;
    ok = kv::RenderFilterForm().save(QString::fromStdString((out / "filter.png").string())) && ok;
    ok = kv::RenderConfigForm(dir.string()).save(QString::fromStdString((out / "config.png").string())) && ok;
    ok = kv::RenderDictionariesEditor().save(QString::fromStdString((out / "dictionaries.png").string())) && ok;
    ok = kv::RenderAboutBox().save(QString::fromStdString((out / "about.png").string())) && ok;
    ok = kv::RenderLocalStoragePathDialog().save(QString::fromStdString((out / "storagepath.png").string())) && ok;
    {
      kv::TServerDBTree tree(dir.string());
      tree.OpenLocalDatabase((dir / "demo.oxn").string());
      ok = kv::RenderEditor(&tree).save(QString::fromStdString((out / "editor.png").string())) && ok;
      ok = kv::RenderInspector(&tree).save(QString::fromStdString((out / "inspector.png").string())) && ok;
      ok = kv::RenderExplorerTree(&tree).save(QString::fromStdString((out / "explorer.png").string())) && ok;
      ok = kv::RenderExplorerWindow(&tree).save(QString::fromStdString((out / "explorerwindow.png").string())) && ok;
      ok = kv::RenderExplorerPopup(&tree).save(QString::fromStdString((out / "explorerpopup.png").string())) && ok;
      ok = kv::RenderNewFormDialog(&tree).save(QString::fromStdString((out / "newform.png").string())) && ok;
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::filesystem::remove_all(dir);
#ifdef KALVOR_DEMO_EDITORS
    engine.reset();
    ok = kv::SaveNodeEditorPictures(out) && ok;  // one editor of each kind, over the domain's books (an engine of its own)
    ok = kv::SaveViewFormPicture(out) && ok;     // the explorer window over the domain's books (an engine of its own)
#endif
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
