// OXNTreeReport: a printable report whose content is a tree of layout objects built in code: a document
// holding paragraphs, empty areas, forced page breaks and tables (a header of rows of column headings,
// then rows of cells, with column and row spans). The report measures every object, fixes widths from
// the top down, places the objects on pages (breaking pages, keeping row-span groups together,
// repeating the table header on each page) and draws them. The list printouts and the VAT register
// printouts are built this way. Plain C++ over the page model; GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/Variant.h"
#include "reports/model/OXNReports.h"

namespace kv {

class OXNTreeReport;

// An item of the layout tree. A parent owns its children: freeing an item frees its subtree. Children are
// made by their parent's Add, which hands the new item's constructor the parent first (content takes its
// look from it) and links it as the last child.
class TTRI {
 public:
  TTRI() = default;
  virtual ~TTRI();
  TTRI(const TTRI&) = delete;
  TTRI& operator=(const TTRI&) = delete;

  // Makes a T(this, args...) as the last child, owned by this item; the reference stays valid until the
  // child is deleted or its parent freed.
  template <class T, class... A>
  T& Add(A&&... args) {
    auto child = std::make_unique<T>(this, std::forward<A>(args)...);
    T& item = *child;
    AddChild(std::move(child));
    return item;
  }
  // Links child as the last child and takes it over. REQUIRES: child is not null and has no parent.
  TTRI& AddChild(std::unique_ptr<TTRI> child);
  void FreeChildren();
  // OXNException "Index out of bounds" when index is not below ChildCount.
  TTRI* GetChild(int index) const;
  // Frees the child with its subtree; OXNException "Not my child" when this is not its parent.
  void DeleteChild(int index);
  void DeleteChild(TTRI* child);
  // The first direct child of exactly that class; with dig, else the first match of a depth-first
  // search through the children in order; nullptr when none.
  TTRI* GetChildByClass(const std::type_info& itemClass, bool dig) const;
  template <class T>
  T* GetChildByClass(bool dig) const { return static_cast<T*>(GetChildByClass(typeid(T), dig)); }

  int ChildCount() const { return static_cast<int>(FChildren.size()); }
  TTRI* Parent() const { return FParent; }
  TTRI* NextSibling() const { return FNextSibling; }
  TTRI* PrevSibling() const { return FPrevSibling; }
  TTRI* FirstChild() const { return FChildren.empty() ? nullptr : FChildren.front().get(); }
  TTRI* LastChild() const { return FChildren.empty() ? nullptr : FChildren.back().get(); }

 private:
  // Takes the child out of the sibling links (not out of FChildren).
  void Unlink(TTRI* child);

  std::vector<std::unique_ptr<TTRI>> FChildren;  // in order; the sibling links run through them
  TTRI* FParent = nullptr;
  TTRI* FPrevSibling = nullptr;
  TTRI* FNextSibling = nullptr;
};

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
enum class TTRBorderStyle : uint8_t { trbNone, trbSolid, trbDotted };
enum TTRBorderPosition : uint8_t { trbTop = 1, trbLeft = 2, trbRight = 4, trbBottom = 8 };

// One more position at which a content object is drawn (a repeated table header).
class TTRPos {
 public:
  double RTop = 0, RLeft = 0, RHeight = 0, RWidth = 0;
  int Page = 0;
  double RRight() const { return RLeft + RWidth; }
  double RBottom() const { return RTop + RHeight; }
};

// Laid-out content with its look, measured size and placed position.
class TTRContent : public TTRI {
 public:
  // parent: the container the item is made for (its parent's Add passes it); the look is copied from it.
  explicit TTRContent(const TTRI* parent = nullptr);

  // Copies the look (word wrap, auto-shrink, font, alignments, border, multiline) from a content object.
  virtual void AssignProps(const TTRI* source);
  virtual std::string GetText() const;
  virtual void ForceChildrenWidth(OXNTreeReport& report);
  virtual void GetMinSize(OXNTreeReport& report);
  virtual void PlaceChildren(OXNTreeReport& report);
  virtual void PlaceMe(OXNTreeReport& report);
  virtual void Render(OXNTreeReport& report);
  virtual void ResetProps();

  Variant Data;
  int Width = 0;
  bool WordWrap = false;
  int WidthPercent = 0;
  bool AutoShrink = true;
  TAlignment Align = TAlignment::taLeftJustify;
  int FontSize = 0;  // points; 0 draws at 10
  uint8_t FontStyle = 0;
  std::string FontName;
  TGmVertAlignment VAlign = TGmVertAlignment::gmTop;
  TTRBorderStyle BorderStyle = TTRBorderStyle::trbNone;
  uint8_t BorderPosition = trbTop | trbLeft | trbRight | trbBottom;
  bool Multiline = false;
  // Placed on a page only where the next object's start fits below it too (a heading with the table it
  // names: the next object's start is the header and first rows of a table, else the whole object).
  // Part of the layout, not of the look: AssignProps leaves it alone.
  bool KeepWithNext = false;

  double RWidth = -1, RTop = 0, RLeft = 0, RHeight = -1;
  int FirstPage = 0, LastPage = 0;
  double MinHeight = 0, MinWidth = 0;
  int Page() const { return FirstPage; }
  void SetPage(int page) { FirstPage = LastPage = page; }
  bool IsMultiPage() const { return FirstPage != LastPage; }
  double RRight() const { return RLeft + RWidth; }
  double RBottom() const { return RTop + RHeight; }
  bool MultiPos() const { return !FPositions.empty(); }
  int MultiPosCount() const { return static_cast<int>(FPositions.size()); }
  std::vector<TTRPos>& Positions() { return FPositions; }

 protected:
  // Draws the object's text and border in one rectangle of the current page.
  void DrawRect(OXNTreeReport& report, double l, double t, double r, double b);
  TReportFont Font() const;

 private:
  std::vector<TTRPos> FPositions;
};

class TTRDocument : public TTRContent {
 public:
  explicit TTRDocument(const TTRI* parent = nullptr);
  void ForceChildrenWidth(OXNTreeReport& report) override;
};

class TTREmptyArea : public TTRContent {
 public:
  TTREmptyArea(const TTRI* parent, int height);
  int Height = 0;
  void GetMinSize(OXNTreeReport& report) override;
  void PlaceMe(OXNTreeReport& report) override;
  void Render(OXNTreeReport&) override {}
};

class TTRNewPage : public TTRContent {
 public:
  explicit TTRNewPage(const TTRI* parent);
  void PlaceMe(OXNTreeReport& report) override;
  void Render(OXNTreeReport&) override {}
};

class TTRParagraph : public TTRContent {
 public:
  TTRParagraph(const TTRI* parent, const std::string& text);
  void PlaceMe(OXNTreeReport& report) override;
};

class TTRTable : public TTRContent {
 public:
  explicit TTRTable(const TTRI* parent);
  void ForceChildrenWidth(OXNTreeReport& report) override;
  void GetMinSize(OXNTreeReport& report) override;
  void PlaceChildren(OXNTreeReport& report) override;
  void Render(OXNTreeReport&) override {}
};

class TTRHeader : public TTRContent {
 public:
  explicit TTRHeader(const TTRI* parent);
  bool RepeatOnEveryPage = true;
  void GetMinSize(OXNTreeReport& report) override;
  void PlaceChildren(OXNTreeReport& report) override;
  void Render(OXNTreeReport&) override {}
};

class TTRColumnRow : public TTRContent {
 public:
  explicit TTRColumnRow(const TTRI* parent) : TTRContent(parent) {}
  void GetMinSize(OXNTreeReport& report) override;
  void PlaceChildren(OXNTreeReport& report) override;
  void Render(OXNTreeReport&) override {}
};

class TTRRow : public TTRContent {
 public:
  explicit TTRRow(const TTRI* parent);
  bool HasRowSpans = false, IsFirstSpanRow = false;
  int LastSpanRow = -1, FirstSpanRow = -1;  // 1-based rows of the table
  void GetMinSize(OXNTreeReport& report) override;
  void PlaceChildren(OXNTreeReport& report) override;
  void Render(OXNTreeReport&) override {}
  void ResetProps() override;
};

class TTRBaseCell : public TTRContent {
 public:
  explicit TTRBaseCell(const TTRI* parent);
  int ColSpan = 1, RowSpan = 1;
  bool Merged = false;
  TTRBaseCell* ColSpanStartCell = nullptr;
  TTRBaseCell* RowSpanStartCell = nullptr;
  void Render(OXNTreeReport& report) override;
  void ResetProps() override;
};

class TTRColumn : public TTRBaseCell {
 public:
  TTRColumn(const TTRI* parent, const std::string& caption, int widthPercent);
};

class TTRCell : public TTRBaseCell {
 public:
  TTRCell(const TTRI* parent, const Variant& data, TAlignment align = TAlignment::taLeftJustify);
};

class TTRCurrencyCell : public TTRCell {
 public:
  TTRCurrencyCell(const TTRI* parent, double value, TAlignment align = TAlignment::taRightJustify);
  // The money format with two decimals of the program's settings.
  std::string GetText() const override;
};

class OXNTreeReport : public OXNReport {
 public:
  using TRenderTreeEvent = std::function<void(OXNTreeReport& report, TReportPreview* printer)>;

  OXNTreeReport(TReportPreview* printer, std::string reportID, const std::string& title = {},
                const std::string& centerHeader = {}, const std::string& leftHeader = {},
                const std::string& rightHeader = {});
  ~OXNTreeReport() override;

  void RenderReport() override;
  // Frees the content below the root (the root stays).
  void Reset();

  TTRDocument& Root() { return *FRootItem; }
  int TextPadding = 25;
  int CurrentPage = 1;
  double XPos = 0, YPos = 300;
  TRenderTreeEvent OnRender;
  TDataTree& RenderContext();

  // Flow: with ifNotFitY != 0 and room for it, nothing; otherwise the next page.
  using OXNReport::NewPage;
  void NewPage(double ifNotFitY);
  bool IsPlace(double dy) const;
  bool IsPlace(double dx, double dy) const;
  void IncY(double value, bool incPage);
  void IncX(double value) { XPos += value; }
  // The height the flow fills on a page: the printable height less the page header and footer lines.
  double FlowHeight() const;

 private:
  std::unique_ptr<TTRDocument> FRootItem;
  std::unique_ptr<TDataTree> FRenderContext;
};

}  // namespace kv
