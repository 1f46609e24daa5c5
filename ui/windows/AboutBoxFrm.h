// TKVXPAboutBox: the "O Kalvor" window: the program's picture, the version and a link to the maker's web
// site; a click on the picture opens the site too. The program keeps one for its whole run; the explorer
// window shows it.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QUrl;

namespace kv {

class TKVXPAboutBox : public QDialog {
 public:
  static constexpr const char* kWebSite = "https://www.kalvor.pl/";

  // Version: the program's file version shown as "Wersja <Version>" (the explorer window gives its host's, the
  // one its status bar shows); empty: the application's version, "Wersja 1.0" when none is set.
  explicit TKVXPAboutBox(QWidget* parent = nullptr, const QString& version = {});

  // Opens an address in the default browser (tests replace it).
  std::function<void(const QUrl&)> OpenUrl;
  // The picture was clicked.
  void ImageClicked();

  QLabel* Image1 = nullptr;
  QLabel* HTMLabel = nullptr;
  QLabel* lblVersion = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kv
