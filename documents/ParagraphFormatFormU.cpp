/*
 * Converts between a Qt text block format and TParaAttributes, and edits those attributes in a
 * modal dialog. ParaAttributesOf reads a block format as whole numbers, and ApplyParaAttributes
 * writes them back. The dialog's spin boxes and alignment buttons mirror the struct field by field
 * through SetAttributes and Attributes. EditParagraphFormat joins these steps: a caller reads a
 * block's attributes, edits them and applies them back only when the dialog was confirmed.
 */
#include "documents/ParagraphFormatFormU.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBlockFormat>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Rounds halves away from zero: a margin of 12.5 becomes 13 and -2.5 becomes -3.
int Whole(double value) { return static_cast<int>(std::lround(value)); }

// Every box stops at 2000, and QSpinBox clamps set values into its range, so a margin of 2500
// reads back as 2000 from the dialog.
QSpinBox* Spin(QWidget* parent, int minimum) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(minimum, 2000);
  return spin;
}

}  // namespace

TParaAttributes ParaAttributesOf(const QTextBlockFormat& format) {
  TParaAttributes a;
  a.LeftIndent = Whole(format.leftMargin());
  a.RightIndent = Whole(format.rightMargin());
  a.FirstIndent = Whole(format.textIndent());
  // Only the horizontal bits count, so right plus vertical centre still reads as paRight; any
  // other value, or none, falls to paLeft.
  const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
  a.Alignment = align == Qt::AlignRight || align == Qt::AlignTrailing ? TParaAlignment::paRight
                : align == Qt::AlignHCenter                           ? TParaAlignment::paCenter
                : align == Qt::AlignJustify                           ? TParaAlignment::paJustify
                                                                      : TParaAlignment::paLeft;
  a.SpaceBefore = Whole(format.topMargin());
  a.SpaceAfter = Whole(format.bottomMargin());
  // Only a minimum ("at least") height maps back; any other line height type reads as 0, single
  // spacing.
  a.LineSpacing = format.lineHeightType() == QTextBlockFormat::MinimumHeight ? Whole(format.lineHeight()) : 0;
  return a;
}

void ApplyParaAttributes(const TParaAttributes& a, QTextBlockFormat& format) {
  format.setLeftMargin(a.LeftIndent);
  format.setRightMargin(a.RightIndent);
  format.setTextIndent(a.FirstIndent);
  // Indexed by the enum's order, which is also the order of the radio button ids.
  const Qt::Alignment aligns[4] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignJustify};
  format.setAlignment(aligns[static_cast<int>(a.Alignment)]);
  format.setTopMargin(a.SpaceBefore);
  format.setBottomMargin(a.SpaceAfter);
  // For example, LineSpacing 14 gives a minimum line height of 14, while 0 or -3 resets the block
  // to single height.
  if (a.LineSpacing <= 0)
    format.setLineHeight(0, QTextBlockFormat::SingleHeight);
  else
    format.setLineHeight(a.LineSpacing, QTextBlockFormat::MinimumHeight);
}

TParagraphFormatForm::TParagraphFormatForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("Paragraph"));
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  root->addLayout(top);

  auto* indents = new QGroupBox(Q(" Wcięcia "), this);
  auto* il = new QFormLayout(indents);
  FLeft = Spin(indents, 0);
  FRight = Spin(indents, 0);
  // The first-line indent alone may go negative, down to -2000, for a hanging first line.
  FFirst = Spin(indents, -2000);
  il->addRow(Q("Z &lewej: "), FLeft);
  il->addRow(Q("Z &prawej: "), FRight);
  il->addRow(Q("Pierwszy wiersz: "), FFirst);
  top->addWidget(indents);

  auto* alignment = new QGroupBox(Q(" Wyrównanie "), this);
  auto* al = new QVBoxLayout(alignment);
  FAlignment = new QButtonGroup(this);
  const char* names[4] = {"Do lewej", "Do prawej", "Do środka", "Wyjustuj"};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(Q(names[i]), alignment);
    // The button id equals the TParaAlignment value; SetAttributes and Attributes rely on this to
    // convert in both directions.
    FAlignment->addButton(radio, i);
    al->addWidget(radio);
  }
  top->addWidget(alignment);

  FSpacing = new QGroupBox(Q(" Odstępy "), this);
  auto* sl = new QFormLayout(FSpacing);
  FBefore = Spin(FSpacing, 0);
  FAfter = Spin(FSpacing, 0);
  FLineSpacing = Spin(FSpacing, 0);
  sl->addRow(Q("Odstęp przed: "), FBefore);
  sl->addRow(Q("Odstęp po: "), FAfter);
  sl->addRow(Q("Odstępy między wierszami: "), FLineSpacing);
  root->addWidget(FSpacing);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(Q("OK"), this);
  auto* cancel = new QPushButton(Q("Anuluj"), this);
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  root->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Starting from the default attributes checks "Do lewej", so a button is checked even before a
  // caller sets its own values.
  SetAttributes({});
}

void TParagraphFormatForm::SetAttributes(const TParaAttributes& a) {
  FLeft->setValue(a.LeftIndent);
  FRight->setValue(a.RightIndent);
  FFirst->setValue(a.FirstIndent);
  FAlignment->button(static_cast<int>(a.Alignment))->setChecked(true);
  FBefore->setValue(a.SpaceBefore);
  FAfter->setValue(a.SpaceAfter);
  // A negative spacing shows as 0; the line-spacing box stops at 0, and both values mean single
  // spacing.
  FLineSpacing->setValue(std::max(0, a.LineSpacing));
}

TParaAttributes TParagraphFormatForm::Attributes() const {
  TParaAttributes a;
  a.LeftIndent = FLeft->value();
  a.RightIndent = FRight->value();
  a.FirstIndent = FFirst->value();
  // checkedId is -1 when no button is checked, which max turns into paLeft.
  a.Alignment = static_cast<TParaAlignment>(std::max(0, FAlignment->checkedId()));
  a.SpaceBefore = FBefore->value();
  a.SpaceAfter = FAfter->value();
  a.LineSpacing = FLineSpacing->value();
  return a;
}

bool EditParagraphFormat(QWidget* parent, TParaAttributes& attributes) {
  TParagraphFormatForm dialog(parent);
  dialog.SetAttributes(attributes);
  // On "Anuluj" or a close, the caller's attributes are left untouched.
  if (dialog.exec() != QDialog::Accepted) return false;
  attributes = dialog.Attributes();
  return true;
}

}  // namespace kv
