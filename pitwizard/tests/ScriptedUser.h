// The fixture of the wizard's dialog tests: a scripted user. The modal hook answers the message boxes from a
// queue (recording what each showed) and runs a script on a truly modal dialog, then closes it as the
// window's close box does while it stays open; errors the exception barrier showed are collected. The
// wizard window's tests answer their message boxes from a queue with AnswerNext too.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "bridge/QtBridge.h"
#include "dbforms/InfoFrm.h"

namespace kv::pit {

// Clicks on Box the first of Answers, taken from the queue, or Cancel when the queue is empty.
inline void AnswerNext(TInfoForm& box, std::deque<TButtons>& answers) {
  TButtons answer = btCancel;
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  box.ClickButton(answer);
}

class InputDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FHook = OXNForm::InstallModalHook([this](OXNForm& form) {
      if (auto* box = dynamic_cast<TInfoForm*>(&form)) {
        Shown.push_back(box->Header() + "|" + box->Info());
        AnswerNext(*box, Answers);
        return;
      }
      // The dialog itself: the script acts for the user, then the dialog closes if the script left it
      // open (the window's close box), as many times as the close question keeps it open.
      if (Script) Script();
      for (int i = 0; i < 3 && form.isVisible(); ++i) form.close();
    });
    FErrors = UIBridge::InstallErrorHandler([this](QWidget*, const std::string& m) { Errors.push_back(m); });
  }
  void TearDown() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Answers.empty());
  }

  // Types Text into Edit as a user does (text edited, then left).
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    Q_EMIT edit->textEdited(text);
    Q_EMIT edit->editingFinished();
  }

  std::deque<TButtons> Answers;
  std::vector<std::string> Shown;
  std::vector<std::string> Errors;
  std::function<void()> Script;
  TScopedInstall<OXNForm::TModalHook> FHook;
  TScopedInstall<UIBridge::TErrorHandler> FErrors;
};

}  // namespace kv::pit
