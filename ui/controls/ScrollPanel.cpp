// The scroll area of a window's content (ScrollPanel.h).
#include "controls/ScrollPanel.h"

#include <QScrollBar>

#include <algorithm>

namespace kv {

namespace {

// The least size of the content: its layout's, or the one it was given (content placed by hand).
QSize Whole(const QWidget& content) { return content.minimumSizeHint().expandedTo(content.minimumSize()); }

}  // namespace

TScrollPanel::TScrollPanel(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidget(content);
}

// The room beside the content: the frame and the vertical scroll bar, which takes its width when the
// content scrolls.
int TScrollPanel::ChromeWidth() const { return 2 * frameWidth() + verticalScrollBar()->sizeHint().width(); }

QSize TScrollPanel::sizeHint() const {
  if (widget() == nullptr) return QScrollArea::sizeHint();
  const QSize content = Whole(*widget()).expandedTo(widget()->sizeHint());
  return {content.width() + ChromeWidth(), content.height() + 2 * frameWidth()};
}

QSize TScrollPanel::minimumSizeHint() const {
  if (widget() == nullptr) return QScrollArea::minimumSizeHint();
  const QSize content = Whole(*widget());
  return {content.width() + ChromeWidth(), std::min(content.height() + 2 * frameWidth(), kMinimumHeight)};
}

}  // namespace kv
