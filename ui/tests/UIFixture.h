// The fixture of the ui tests: a running engine with the demonstration classes, the demonstration page file
// (demo/DemoWindows.h) opened in a node cache whose apply can be made to fail, a scripted prompt that
// answers every truly modal window in place of the user (message boxes by their buttons), and the errors
// the exception barrier showed. The QApplication comes from the test program's environment.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/QtBridge.h"
#include "dbforms/InfoFrm.h"
#include "demo/DemoWindows.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNFailures.h"
#include "engine/OXNMessage.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "vx/VXAnsiStrings.h"

namespace kv::test {

// A node cache whose next applies can be refused.
class TFailingTree : public TServerDBTree {
 public:
  using TServerDBTree::TServerDBTree;
  bool Fail = false;
  OXNMessage* XApplyUpdates(TDataPacket& packet, bool unlock) override {
    if (Fail) throw OXNUpdateFailedException("TBaseDBTree.ApplyUpdates");
    return TServerDBTree::XApplyUpdates(packet, unlock);
  }
};

// What the scripted user saw in one message box.
struct TShownBox {
  std::string Header;
  std::string Info;
  std::string Html;
  unsigned Buttons = 0;
};

class UIFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    RegisterDemoClasses();
    FDir = std::filesystem::temp_directory_path() /
           ("kv-ui-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    WriteDemoDatabase((FDir / "demo.oxn").string());
    FTree = std::make_unique<TFailingTree>(FDir.string());
    FTree->OpenLocalDatabase((FDir / "demo.oxn").string());
    FModalHook = OXNForm::InstallModalHook([this](OXNForm& form) {
      auto* box = dynamic_cast<TInfoForm*>(&form);
      if (box == nullptr) return;
      Shown.push_back({box->Header(), box->Info(), box->HTMLText(), box->VisibleButtons().Bits()});
      if (Answers.empty()) {
        box->ClickButton(box->VisibleButtons().Contains(btCancel) ? btCancel : btOK);
        return;
      }
      const TButtons answer = Answers.front();
      Answers.pop_front();
      box->ClickButton(answer);
    });
    FErrorHandler =
        UIBridge::InstallErrorHandler([this](QWidget*, const std::string& message) { Errors.push_back(message); });
  }

  void TearDown() override {
    Flush();
    FErrorHandler.Reset();
    FModalHook.Reset();
    FTree.reset();
    std::filesystem::remove_all(FDir);
    FEngine.reset();
    EXPECT_EQ(EngineLeakReport(), "");
  }

  // Deletes the windows that closed (auto-free ones go later).
  static void Flush() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  std::unique_ptr<TNodeSet> Documents() { return TNodeSet::CreateChildren(FTree.get(), DemoID(2), &TUIDok::StaticClass()); }
  std::unique_ptr<TNodeSet> Contractors() { return TNodeSet::CreateChildren(FTree.get(), DemoID(1)); }

  // Another process locks / releases the node (the server's lock notice).
  void RemoteLock(const TGUID& id, const std::string& who = "KSIEGOWA-PC:anna") {
    OXNMessage notice;
    TGUIDCollection locked;
    locked.Add(id);
    TVXAnsiStringList descs;
    descs.Add(who);
    notice.Params().AddGUIDCollection("LockedNodes", locked);
    notice.Params().AddStringList("LockedNodesdesc", descs);
    FTree->NodesLocked(notice);
  }
  void RemoteUnlock(const TGUID& id) {
    OXNMessage notice;
    TGUIDCollection unlocked;
    unlocked.Add(id);
    notice.Params().AddGUIDCollection("UnLockedNodes", unlocked);
    FTree->NodesLocked(notice);
  }

  // The stored value of a node as a fresh node set reads it.
  std::string Stored(const TGUID& id, const std::string& prop) {
    return FTree->GetNode(id, false, false)->GetAsAnsiString(prop, 4);
  }

  std::unique_ptr<TEngineScope> FEngine;
  std::filesystem::path FDir;
  std::unique_ptr<TFailingTree> FTree;
  TScopedInstall<OXNForm::TModalHook> FModalHook;
  TScopedInstall<UIBridge::TErrorHandler> FErrorHandler;
  std::deque<TButtons> Answers;
  std::vector<TShownBox> Shown;
  std::vector<std::string> Errors;
};

}  // namespace kv::test
