/*
 * Builds the about dialog: a picture painted at run time, the program name, a version line, a link
 * to the web site and an OK button that accepts the dialog. A click on the link and a mouse
 * release on the picture both reach the site through the OpenUrl member. The picture's clicks
 * arrive through the dialog's own event filter, which is installed on the label and turns them
 * into ImageClicked.
 */
#include "windows/AboutBoxFrm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kv {

namespace {

// The program's picture, drawn in code: a blue rounded square with a white "K".
QPixmap Picture() {
  QPixmap pixmap(96, 96);
  // A new QPixmap's content is uninitialised, so it is filled transparent first; this keeps the
  // area outside the rounded square see-through.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1f, 0x4e, 0x9a));
  p.setPen(Qt::NoPen);
  // The square is inset 4 px in the 96 px pixmap, giving 88 px with 16 px corners; the letter is
  // drawn in the same rectangle, so it centres on the square.
  p.drawRoundedRect(QRectF(4, 4, 88, 88), 16, 16);
  QFont font = p.font();
  font.setPixelSize(60);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(4, 4, 88, 88), Qt::AlignCenter, QStringLiteral("K"));
  return pixmap;
}

}  // namespace

TKVXPAboutBox::TKVXPAboutBox(QWidget* parent, const QString& version) : QDialog(parent) {
  setWindowTitle(QStringLiteral("O Kalvor"));
  // Both click paths call this member at click time, so a replacement assigned after construction
  // takes effect for the link and the picture alike.
  OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  Image1 = new QLabel(this);
  Image1->setPixmap(Picture());
  Image1->setCursor(Qt::PointingHandCursor);
  // Routes the label's events through this dialog's eventFilter, since a QLabel has no click
  // signal of its own.
  Image1->installEventFilter(this);
  row->addWidget(Image1, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  auto* name = new QLabel(QStringLiteral("<b style=\"font-size:16pt\">Kalvor</b><br>Księgowość i deklaracje podatkowe"), this);
  texts->addWidget(name);
  lblVersion = new QLabel(QStringLiteral("Wersja 1.0"), this);
  // An explicit version wins, e.g. "2.3" gives "Wersja 2.3"; an empty one falls back to the
  // application version, and if that is empty too the label keeps "Wersja 1.0".
  const QString shown = version.isEmpty() ? QCoreApplication::applicationVersion() : version;
  if (!shown.isEmpty()) lblVersion->setText(QStringLiteral("Wersja ") + shown);
  texts->addWidget(lblVersion);
  HTMLabel = new QLabel(this);
  HTMLabel->setTextFormat(Qt::RichText);
  // The %1 appears twice, so the address is both the link target and its visible text.
  HTMLabel->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromUtf8(kWebSite)));
  HTMLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // With the label's external-link opening left off, Qt does not open the address itself, and the
  // click goes only through OpenUrl.
  QObject::connect(HTMLabel, &QLabel::linkActivated, this, [this](const QString& link) { OpenUrl(QUrl(link)); });
  texts->addWidget(HTMLabel);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  layout->addLayout(row);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  bottom->addWidget(ok);
  layout->addLayout(bottom);
  setMinimumWidth(380);
}

void TKVXPAboutBox::ImageClicked() { OpenUrl(QUrl(QString::fromUtf8(kWebSite))); }

bool TKVXPAboutBox::eventFilter(QObject* watched, QEvent* event) {
  // Only the release is handled, so one click opens the site once; returning true consumes the
  // event.
  if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
    ImageClicked();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kv
