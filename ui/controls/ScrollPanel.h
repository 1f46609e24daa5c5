// TScrollPanel: the scroll area around the content of a window that must fit a small screen (the print
// dialog's options, the input dialogs, the wizard's pages, the sending window's panels). It asks for its
// content's whole size, so a window opens as large as its content where the screen has room, keeps the
// content's width, and shrinks to a few lines in height: the content then scrolls up and down.
#pragma once

#include <QScrollArea>

namespace kv {

class TScrollPanel : public QScrollArea {
 public:
  // Content becomes the panel's widget (owned by it).
  explicit TScrollPanel(QWidget* content, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The least height the panel shrinks to.
  static constexpr int kMinimumHeight = 120;

 private:
  int ChromeWidth() const;
};

}  // namespace kv
