// TParagraphFormatForm ("Paragraph"): the paragraph dialog of the rich-text editor (TTextEditForm's
// "Formatuj tekst"): the left, right and first-line indents, the alignment, the spacing before and after
// and the line spacing of a paragraph, all whole numbers (the document's pixels). EditParagraphFormat shows
// it modal on a paragraph's attributes and writes them back when confirmed.
#pragma once

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QSpinBox;
class QTextBlockFormat;

namespace kv {

// The paragraph alignments in the dialog's order.
enum class TParaAlignment { paLeft, paRight, paCenter, paJustify };

// The attributes of a paragraph the dialog edits. A line spacing of 0 or less is single spacing, more is
// "at least" that many pixels.
struct TParaAttributes {
  int LeftIndent = 0, RightIndent = 0, FirstIndent = 0;
  TParaAlignment Alignment = TParaAlignment::paLeft;
  int SpaceBefore = 0, SpaceAfter = 0, LineSpacing = 0;
  bool operator==(const TParaAttributes&) const = default;
};

// The attributes of a text block, and the block format with them written in.
TParaAttributes ParaAttributesOf(const QTextBlockFormat& format);
void ApplyParaAttributes(const TParaAttributes& attributes, QTextBlockFormat& format);

class TParagraphFormatForm : public QDialog {
 public:
  explicit TParagraphFormatForm(QWidget* parent = nullptr);

  void SetAttributes(const TParaAttributes& attributes);
  TParaAttributes Attributes() const;
  // The spacing group (before, after, line spacing).
  QGroupBox* SpacingGroup() const { return FSpacing; }
  QSpinBox* LeftIndent() const { return FLeft; }
  QSpinBox* RightIndent() const { return FRight; }
  QSpinBox* FirstIndent() const { return FFirst; }
  QSpinBox* SpaceBefore() const { return FBefore; }
  QSpinBox* SpaceAfter() const { return FAfter; }
  QSpinBox* LineSpacing() const { return FLineSpacing; }
  QButtonGroup* AlignmentGroup() const { return FAlignment; }

 private:
  QSpinBox *FLeft, *FRight, *FFirst, *FBefore, *FAfter, *FLineSpacing;
  QButtonGroup* FAlignment;
  QGroupBox* FSpacing;
};

// Shows the dialog modal on the attributes; True (and the attributes changed) when confirmed with OK.
bool EditParagraphFormat(QWidget* parent, TParaAttributes& attributes);

}  // namespace kv
