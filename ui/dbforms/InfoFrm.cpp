// The message box (InfoFrm.h).
#include "dbforms/InfoFrm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "bridge/QtBridge.h"
#include "core/Warnings.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNFailures.h"

namespace kv {

using UIBridge::HtmlEscape;
using UIBridge::Q;
using UIBridge::S;

namespace {

// One row per button: its TButtons value, its object name, a caption whose & marks the mnemonic,
// and the result a click returns.
struct TButtonDef {
  TButtons Button;
  const char* Name;
  const char* Caption;
  TDialogResult Result;
};

// The nine buttons, in TButtons order.
constexpr TButtonDef kButtons[] = {
    {btOK, "btnOK", "&OK", drOK},
    {btCancel, "btnCancel", "&Anuluj", drCancel},
    {btRetry, "btnRetry", "&Ponów", drRetry},
    {btIgnore, "btnIgnore", "&Ignoruj", drIgnore},
    {btAbort, "btnAbort", "P&rzerwij", drAbort},
    {btYes, "btnYes", "&Tak", drYes},
    {btNo, "btnNo", "&Nie", drNo},
    {btNoToAll, "btnNoToAll", "N&ie na wszystkie", drNoToAll},
    {btYesToAll, "btnYesToAll", "Tak na &wszystkie", drYesToAll},
};

// The order in which the layout places the buttons from the right edge.
constexpr TButtons kLayoutOrder[] = {btCancel, btOK, btAbort, btIgnore, btRetry, btNoToAll, btYesToAll, btNo, btYes};

constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kWideButtonWidth = 118;
constexpr int kButtonHeight = 25;
// The strip is one button high plus a margin above and below: 25 + 2*7 = 39 pixels.
constexpr int kButtonPanelHeight = kButtonHeight + 2 * kMargin;

// The compact box a short text is shown in, and the widest box a long text makes.
constexpr int kBoxWidth = 440;
constexpr int kBoxHeight = 180;
constexpr int kMaxBoxWidth = 640;
// The text panel: its margins, the icon column and the gap between icon and text.
constexpr QMargins kMessageMargins(12, 12, 12, 6);
constexpr int kIconWidth = 52;
constexpr int kIconSpacing = 14;
// The width the text does not get is 12 + 52 + 14 + 12 = 90, so in the 440-wide box the text is
// 350 wide.
constexpr int kTextChromeWidth = kMessageMargins.left() + kIconWidth + kIconSpacing + kMessageMargins.right();
// The height the text does not get is 12 + 6 + 39 = 57, which leaves 123 pixels of text in the
// 180-high box.
constexpr int kTextChromeHeight = kMessageMargins.top() + kMessageMargins.bottom() + kButtonPanelHeight;
// The room kept for the window's title bar and borders while the window system has not told them.
constexpr QMargins kNominalFrame(4, 30, 4, 4);

// The icon is painted at 48x48 on a transparent pixmap. Stop is a red circle with a white cross,
// information and question share a blue circle and differ by letter, and exclamation is a yellow
// triangle. Any other value leaves the pixmap empty.
QPixmap PictureImage(TInfoPictures picture) {
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(30);
  p.setFont(font);
  const QRectF r(4, 4, 40, 40);
  switch (picture) {
    case pctStop:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(204, 32, 32));
      p.drawEllipse(r);
      p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(16, 16), QPointF(32, 32));
      p.drawLine(QPointF(32, 16), QPointF(16, 32));
      break;
    case pctInformation:
    case pctQuestion:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(32, 96, 204));
      p.drawEllipse(r);
      p.setPen(Qt::white);
      p.drawText(r, Qt::AlignCenter, picture == pctQuestion ? "?" : "i");
      break;
    case pctExclamation: {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(240, 190, 30));
      const QPointF tri[] = {{24, 4}, {45, 43}, {3, 43}};
      p.drawPolygon(tri, 3);
      p.setPen(Qt::black);
      p.drawText(QRectF(4, 12, 40, 32), Qt::AlignCenter, "!");
      break;
    }
  }
  return pixmap;
}

}  // namespace

TInfoForm::TInfoForm(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel)
    : OXNForm(dbo, aOwner, autoFree, topLevel) {
  setWindowTitle("Informacja");
  setObjectName("InfoForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* message = new QWidget(this);
  message->setObjectName("pnlMessage");
  auto* messageLayout = new QHBoxLayout(message);
  messageLayout->setContentsMargins(kMessageMargins);
  messageLayout->setSpacing(kIconSpacing);
  FIcon = new QLabel(message);
  FIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  FIcon->setFixedWidth(kIconWidth);
  // The text stands in a frameless scroll area that looks like the box itself; its scroll bar shows only
  // when the text is taller than the screen lets the box be. The area takes no focus, so the buttons keep
  // it; the box passes the paging keys to the scroll bar.
  FTextArea = new QScrollArea(message);
  FTextArea->setObjectName("scrInfo");
  FTextArea->setFrameShape(QFrame::NoFrame);
  FTextArea->setFocusPolicy(Qt::NoFocus);
  FTextArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FTextArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FTextArea->setWidgetResizable(true);
  FTextArea->viewport()->setAutoFillBackground(false);
  // The label is made without a parent; setWidget then hands it to the scroll area.
  FText = new QLabel;
  FText->setObjectName("txtInfo");
  FText->setTextFormat(Qt::RichText);
  FText->setWordWrap(true);
  FText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // With no text interaction the label takes no focus and selects nothing, so keys stay with the
  // buttons and the form.
  FText->setTextInteractionFlags(Qt::NoTextInteraction);
  FTextArea->setWidget(FText);
  FText->setAutoFillBackground(false);
  messageLayout->addWidget(FIcon);
  messageLayout->addWidget(FTextArea, 1);
  layout->addWidget(message, 1);
  FButtonPanel = new QWidget(this);
  FButtonPanel->setObjectName("pnlButtons");
  FButtonPanel->setFixedHeight(kButtonPanelHeight);
  layout->addWidget(FButtonPanel);
  // Every button is created once here. LayoutButtons only shows, hides and moves them.
  for (const TButtonDef& def : kButtons) {
    auto* button = new QPushButton(QString::fromUtf8(def.Caption), FButtonPanel);
    button->setObjectName(def.Name);
    // The two "to all" buttons are 118 wide for their longer captions; all others are 75.
    button->setFixedSize(def.Button == btNoToAll || def.Button == btYesToAll ? kWideButtonWidth : kButtonWidth,
                         kButtonHeight);
    // With autoDefault off, giving a button focus does not make it the default; only
    // SetDefaultButton does.
    button->setAutoDefault(false);
    const TButtons which = def.Button;
    QObject::connect(button, &QPushButton::clicked, this,
                     [this, which] { UIBridge::Guarded(this, [&] { ClickButton(which); }); });
    FButtons[def.Button] = button;
  }
  // The box starts at the compact size with a single OK button and empty text until Show fills it.
  resize(kBoxWidth, kBoxHeight);
  SetVisibleButtons({btOK});
  RebuildHTML();
}

void TInfoForm::SetVisibleButtons(TButtonsSet value) {
  FVisibleButtons = value;
  LayoutButtons();
}

void TInfoForm::SetDefaultButton(TButtons value) {
  FDefaultButton = value;
  // All buttons are cleared first, so at most one button is the default.
  for (QPushButton* b : FButtons) b->setDefault(false);
  FButtons[value]->setDefault(true);
}

// This only records the choice; Escape in keyPressEvent reads it.
void TInfoForm::SetCancelButton(TButtons value) { FCancelButton = value; }

void TInfoForm::SetHeader(const std::string& value) {
  FHeader = value;
  RebuildHTML();
}

void TInfoForm::SetInfo(const std::string& value) {
  FInfo = value;
  RebuildHTML();
}

void TInfoForm::SetPicture(TInfoPictures value) {
  FPicture = value;
  RebuildHTML();
}

std::string TInfoForm::HTMLText() const { return S(FText->text()); }
void TInfoForm::SetHTMLText(const std::string& value) {
  FText->setText(Q(value));
  FitToText();
}

void TInfoForm::FitToText() {
  // The screen the box is on is used, else the primary screen. Without either, a 640x180 area
  // stands in.
  QScreen* shownOn = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  QRect available = shownOn != nullptr ? shownOn->availableGeometry() : QRect(0, 0, kMaxBoxWidth, kBoxHeight);
  // The real frame margins are known only once the window is visible; before that, kNominalFrame
  // is taken off.
  const QMargins frame = windowHandle() != nullptr && windowHandle()->isVisible() ? windowHandle()->frameMargins()
                                                                                   : kNominalFrame;
  available = available.marginsRemoved(frame);
  const int maxWidth = std::min(kMaxBoxWidth, available.width());
  const int maxHeight = available.height();
  int width = kBoxWidth;
  int height = kBoxHeight;
  // The compact 440x180 box is kept whenever the text, wrapped at 350, fits in 123 pixels.
  if (FText->heightForWidth(kBoxWidth - kTextChromeWidth) > kBoxHeight - kTextChromeHeight) {
    // The text's widest line unbroken (the header, a list line) sets the width, up to a readable one.
    QTextDocument document;
    document.setDefaultFont(FText->font());
    document.setDocumentMargin(0);
    document.setHtml(FText->text());
    // idealWidth is the width of the longest unbroken line, rounded up, plus 2 pixels.
    const int lineWidth = static_cast<int>(std::ceil(document.idealWidth())) + 2;
    // A 500-pixel line gives 502 + 90 = 592, inside 440..640, so the box is 592 wide; a 700-pixel
    // line clamps to 640. The upper bound is never below 440, so clamp stays valid on a screen
    // narrower than 440.
    width = std::clamp(lineWidth + kTextChromeWidth, kBoxWidth, std::max(kBoxWidth, maxWidth));
    // The height is the text wrapped at the chosen width plus 57, never under 180.
    height = std::max(kBoxHeight, FText->heightForWidth(width - kTextChromeWidth) + kTextChromeHeight);
    // When the text will scroll, the box widens by the scroll bar's width, up to the same cap, so
    // the wrapped lines keep their width.
    if (height > maxHeight)  // the text scrolls: the scroll bar takes its room beside the text
      width = std::min(width + FTextArea->verticalScrollBar()->sizeHint().width(), std::max(kBoxWidth, maxWidth));
  }
  // The final size never exceeds the available width or height; a taller text scrolls inside
  // FTextArea.
  resize(std::min(width, available.width()), std::min(height, maxHeight));
}

void TInfoForm::RebuildHTML() {
  // The icon stands at the left; the header is centred in blue 13-point type, the text follows after a
  // blank line.
  FIcon->setPixmap(PictureImage(FPicture));
  // Header and info go into the HTML as given, without escaping, so callers pass markup;
  // ShowLocked escapes the names itself.
  SetHTMLText("<div align=\"center\"><span style=\"font-size:13pt; color:#0000FF;\">" + FHeader +
              "</span></div><br>" + FInfo);
}

void TInfoForm::LayoutButtons() {
  // Before the panel is shown and has a width, the form's width is used. x is the right edge and
  // moves left with each button placed.
  int x = FButtonPanel->width() > 0 && FButtonPanel->isVisible() ? FButtonPanel->width() : width();
  x -= kMargin;
  // With Yes and No on a 440-wide box, x starts at 433. No goes to 358, then x becomes 351 and Yes
  // goes to 276.
  for (TButtons b : kLayoutOrder) {
    QPushButton* button = FButtons[b];
    if (!FVisibleButtons.Contains(b)) {
      button->setVisible(false);
      continue;
    }
    button->setVisible(true);
    button->move(x - button->width(), kMargin);
    x = button->x() - kMargin;
    if (b == btCancel || b == btAbort || b == btNo) SetCancelButton(btCancel);
    // The default follows the last of OK, Retry and Yes placed, so Yes wins over OK.
    if (b == btOK) SetDefaultButton(btOK);
    if (b == btRetry) SetDefaultButton(btRetry);
    if (b == btYes) SetDefaultButton(btYes);
  }
  // An explicit default from Show overrides that, but only if its button is visible.
  if (FChosenDefault && FVisibleButtons.Contains(*FChosenDefault)) SetDefaultButton(*FChosenDefault);
}

void TInfoForm::showEvent(QShowEvent* event) {
  OXNForm::showEvent(event);
  // Enter clicks the focused button: the default one has the focus.
  if (FVisibleButtons.Contains(FDefaultButton)) FButtons[FDefaultButton]->setFocus();
}

void TInfoForm::resizeEvent(QResizeEvent* event) {
  OXNForm::resizeEvent(event);
  // The buttons are placed by hand from the right edge, so every resize lays them out again.
  LayoutButtons();
}

TDialogResult TInfoForm::Show(const std::string& headerText, const std::string& messageText, TButtonsSet buttons,
                              TInfoPictures picture, bool forceTrueModal, std::optional<TButtons> defaultButton) {
  // FChosenDefault must be set before SetVisibleButtons, so that LayoutButtons honours it.
  // SetPicture rebuilds the HTML once more with the icon.
  SetHeader(headerText);
  SetInfo(messageText);
  FChosenDefault = defaultButton;
  SetVisibleButtons(buttons);
  SetPicture(picture);
  // The QPointer notices if the box is deleted during a truly modal show.
  QPointer<TInfoForm> self(this);
  const TDialogResult before = FDialogResult;
  // The box stands in the middle of the window it speaks for (of the work area without one).
  CenterOver(*this, OwnerForm());
  ShowModal(forceTrueModal);
  // A show that is not truly modal returns the result held before the show, not one read after it.
  if (!forceTrueModal) return before;
  // A truly modal show ends with the box closed; an auto-free box is deleted only later.
  return self ? FDialogResult : drCancel;
}

TDialogResult TInfoForm::ShowLocked(const TGUID& nodeID, bool forceTrueModal) {
  bool isLocal = false;
  TNodeSet* lockingSet = nullptr;
  std::string userName, computerName;
  // With no database owner or no lock details, nothing is shown and the result is drAbort.
  if (DBOwner() == nullptr || !DBOwner()->GetLockDetails(nodeID, isLocal, lockingSet, userName, computerName))
    return drAbort;
  // The names are escaped because the message is shown as rich text.
  const std::string text =
      isLocal ? "Nie można przeprowadzić operacji, obiekt jest zablokowany przez Ciebie w innym oknie programu"
              : "Nie można przeprowadzić operacji, obiekt zablokowany przez użytkownika " + HtmlEscape(userName) +
                    " na komputerze " + HtmlEscape(computerName);
  return Show("Obiekt zablokowany", text, {btOK}, pctStop, forceTrueModal);
}

TDialogResult TInfoForm::ShowUpdateFailed(const OXNUpdateFailedException& e, bool forceTrueModal) {
  struct TLine {
    const TGUIDCollection& List;
    const char* Label;
  };
  const TLine lines[] = {
      {e.NodesNotLocked(), "Liczna obiektów nie zablokowanych: "},
      {e.NodesLockedByAnotherProcess(), "Liczba obiektów zablokowanych przez inny proces: "},
      {e.ChildrenToDeleteLocked(), "Liczba podobiektów zablokowanych przez inny proces: "},
      {e.NodesToDeleteReferenced(), "Liczba nie usuniętych obiektów referowanych przez inne obiekty: "},
  };
  std::string text;
  // Only non-zero counts get a line. Two unlocked nodes and nothing else give one line, then the
  // bold sentence.
  for (const TLine& line : lines)
    if (line.List.Count() > 0) text += line.Label + std::to_string(line.List.Count()) + ".<br>";
  text += "<br><strong>Zmiany nie zostały zapisane w bazie danych.</strong>";
  return Show("Aktualizacja zakończyła się niepowodzeniem.", text, {btOK}, pctStop, forceTrueModal);
}

void TInfoForm::ClickButton(TButtons button) {
  // kButtons is indexed by the enum value, so its rows must keep TButtons order.
  FDialogResult = kButtons[button].Result;
  SetModalResult(FDialogResult);
  DoButtonClicked();
  // The box closes only after the result is set and DoButtonClicked has run.
  close();
}

void TInfoForm::DatabaseClosed(bool failure) {
  // Closing the database ends the box as Abort.
  FDialogResult = drAbort;
  SetModalResult(drAbort);
  OXNForm::DatabaseClosed(failure);
}

void TInfoForm::keyPressEvent(QKeyEvent* event) {
  UIBridge::Guarded(this, [&] {
    // The keypad modifier is ignored, so keypad Enter counts as a plain key.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
      // Escape clicks only a visible cancel button; otherwise the key is swallowed.
      if (FButtons[FCancelButton]->isVisible()) ClickButton(FCancelButton);
      return;
    }
    if (plain && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown ||
                  event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
      // FTextArea takes no focus, so the paging keys are forwarded to its scroll bar.
      QApplication::sendEvent(FTextArea->verticalScrollBar(), event);
      return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
      // Enter clicks the focused visible button first, then the visible default.
      for (const TButtonDef& def : kButtons)
        if (FButtons[def.Button]->hasFocus() && FButtons[def.Button]->isVisible()) return ClickButton(def.Button);
      if (FButtons[FDefaultButton]->isVisible()) ClickButton(FDefaultButton);
      return;
    }
    // All other keys go to the form.
    OXNForm::keyPressEvent(event);
  });
}

namespace {

template <typename TShow>
TDialogResult MakeAndShow(TBaseDBTree* dbo, QWidget* owner, TShow&& show) {
  // Only a failure to construct the box is caught here; exceptions from show pass through.
  TInfoForm* box = nullptr;
  try {
    box = new TInfoForm(dbo, owner, true, false);
  } catch (...) {
    // No box could be made (its database window failed): nothing is shown and the question counts as
    // cancelled; the failure is reported.
    Warning("TInfoForm", CurrentExceptionMessage());
    return drCancel;
  }
  return show(*box);
}

}  // namespace

TDialogResult ShowInfo(TBaseDBTree* dbo, QWidget* owner, const std::string& header, const std::string& message,
                       TButtonsSet buttons, TInfoPictures picture, bool forceTrueModal,
                       std::optional<TButtons> defaultButton) {
  return MakeAndShow(dbo, owner, [&](TInfoForm& box) {
    return box.Show(header, message, buttons, picture, forceTrueModal, defaultButton);
  });
}

TDialogResult ShowInfoLocked(TBaseDBTree* dbo, QWidget* owner, const TGUID& nodeID, bool forceTrueModal) {
  return MakeAndShow(dbo, owner, [&](TInfoForm& box) {
    const TDialogResult r = box.ShowLocked(nodeID, forceTrueModal);
    // ShowLocked returns without showing when there are no lock details, so the box is detached
    // from its database owner and deleted here.
    if (!box.isVisible()) {  // nothing was shown: the auto-free box goes
      box.SetDBOwner(nullptr);
      box.deleteLater();
    }
    return r;
  });
}

TDialogResult ShowInfoUpdateFailed(TBaseDBTree* dbo, QWidget* owner, const OXNUpdateFailedException& e,
                                   bool forceTrueModal) {
  return MakeAndShow(dbo, owner, [&](TInfoForm& box) { return box.ShowUpdateFailed(e, forceTrueModal); });
}

}  // namespace kv
