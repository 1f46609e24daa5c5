/*
 * Builds the filter popup's widgets from the layout that the core computes, and writes their state
 * back into the core's working copy. Each build deletes the previous panels, then makes one frame
 * per layout panel, each with a check-box caption and one widget per value placed at the core's
 * coordinates; one radio group stands for all the Boolean values of its item. Both buttons read
 * the controls back first, then run the core's OK or DisableFilters, then call OnClose.
 * TFilterFormPopup hosts a form in a Qt popup frame and reports once per showing, when it hides,
 * whether a button closed it.
 */
#include "explorer/FilterFrm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "bridge/QtBridge.h"
#include "controls/OXNDate.h"
#include "core/Currency.h"
#include "core/Formats.h"
#include "nodesets/FilterDef.h"

namespace kv::explorer {

using UIBridge::Q;
using UIBridge::S;

namespace {
// Fixed form width: Metrics hands it to the core, which lays the panels out against it, and
// BuildPanels fixes the window to it.
constexpr int kFormWidth = 280;
// Subtracted from every value control's and label's width, so the widgets stop short of the
// frame's border.
constexpr int kPanelMargin = 4;  // between a control and the panel's right edge

// The positions of an item's Boolean values: the buttons of its radio group, in order.
std::vector<int> RadioValues(const TFilterDefItem& item) {
  // BuildPanels and ReadControls both call this, so radio button k always stands for value
  // values[k]. For example, an item whose values 0 and 2 pass the type test gives {0, 2}: button 0
  // for value 0, button 1 for value 2.
  std::vector<int> values;
  for (int k = 0; k < item.Count(); ++k)
    if (item.GetValue(k).ValType() == 4) values.push_back(k);
  return values;
}
}  // namespace

// The widget of one value (a radio group serves every value of its item).
struct TFilterForm::TValueControl {
  // Copied from the core's layout; ReadControls uses its Kind, EditKind and ValueIndex to know
  // which pointer below is set and which value to write.
  TFilterControlLayout Layout;
  // Only the pointer that matches Layout.Kind is set; the others stay null.
  QLineEdit* Edit = nullptr;
  QCheckBox* CheckBox = nullptr;
  QButtonGroup* Radio = nullptr;
  QDateEdit* Date = nullptr;
  QComboBox* Choice = nullptr;
};

// Frame is the Qt parent of the panel's header, caption, labels and value widgets, so deleting
// Frame deletes all of them.
struct TFilterForm::TPanel {
  QFrame* Frame = nullptr;
  QCheckBox* Caption = nullptr;
  std::vector<TValueControl> Controls;
};

// The panels are built at once from whatever the core holds, and built again whenever a source
// definition is set or the filter is opened.
TFilterForm::TFilterForm(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Filtrowanie"));
  PanelGroup = new QWidget(this);
  PanelGroup->setObjectName(QStringLiteral("PanelGroup"));
  PanelGroup->setAutoFillBackground(true);
  PanelButtons = new QWidget(this);
  PanelButtons->setObjectName(QStringLiteral("PanelButtons"));
  cmdOK = new QPushButton(QStringLiteral("Przefiltruj"), PanelButtons);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(true);
  cmdDisableFilters = new QPushButton(QStringLiteral("Wyłącz filtrowanie"), PanelButtons);
  cmdDisableFilters->setObjectName(QStringLiteral("cmdDisableFilters"));
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdDisableFilters, &QPushButton::clicked, this, [this] { cmdDisableFiltersClick(); });
  BuildPanels();
}

// The core's filter is closed however the form goes away, whether or not a button was pressed.
TFilterForm::~TFilterForm() { CloseFilter(); }

// The core takes the new definition first, so the rebuild shows the core's fresh working copy.
void TFilterForm::SetSourceFilterDef(TFilterDef* value) {
  FCore.SetSourceFilterDef(value);
  BuildPanels();
}

void TFilterForm::OpenFilter() {
  FCore.OpenFilter();
  BuildPanels();
}

void TFilterForm::CloseFilter() { FCore.CloseFilter(); }

// Heights come from the size hints of default widgets, so the core's layout follows the current
// style and font. Any metric not set here, such as GroupPadding or ButtonTop, keeps the default of
// TFilterFormMetrics.
TFilterFormMetrics TFilterForm::Metrics() const {
  TFilterFormMetrics m;
  m.FormWidth = kFormWidth;
  m.EditHeight = QLineEdit().sizeHint().height();
  m.ListHeight = QComboBox().sizeHint().height();
  m.CheckBoxHeight = QCheckBox(QStringLiteral("X")).sizeHint().height();
  m.ButtonHeight = cmdOK->sizeHint().height();
  return m;
}

void TFilterForm::BuildPanels() {
  // Deleting a frame takes its child widgets with it; clearing the vector then frees the TPanel
  // records.
  for (auto it = FPanels.rbegin(); it != FPanels.rend(); ++it) delete (*it)->Frame;  // the last first
  FPanels.clear();
  const TFilterFormMetrics m = Metrics();
  const TFilterFormLayout layout = FCore.Layout(m);
  TFilterDef& def = FCore.FilterDef();
  // For example, with a GroupPadding of 4 this is 280 - 8 = 272 pixels.
  const int panelWidth = m.FormWidth - 2 * m.GroupPadding;
  for (size_t i = 0; i < layout.Panels.size(); ++i) {
    const TFilterPanelLayout& p = layout.Panels[i];
    // Layout panel i is taken to describe filter item i, and the same index pairs them again in
    // ReadControls.
    TFilterDefItem& item = def.GetItem(static_cast<int>(i));
    auto panel = std::make_unique<TPanel>();
    panel->Frame = new QFrame(PanelGroup);
    panel->Frame->setObjectName(Q(p.Name));
    panel->Frame->setFrameShape(QFrame::StyledPanel);
    panel->Frame->setGeometry(m.GroupPadding, p.Top, panelWidth, p.Height);
    // The caption bar: a bold check box on the panel's header colour.
    auto* header = new QWidget(panel->Frame);
    header->setGeometry(1, 1, panelWidth - 2, p.CaptionHeight);
    header->setAutoFillBackground(true);
    QPalette headerColours = header->palette();
    // darker(110) divides the colour's brightness by 1.1, a slightly darker shade of the window
    // colour.
    headerColours.setColor(QPalette::Window, headerColours.color(QPalette::Window).darker(110));
    header->setPalette(headerColours);
    panel->Caption = new QCheckBox(Q(p.Caption), header);
    QFont bold = panel->Caption->font();
    bold.setBold(true);
    panel->Caption->setFont(bold);
    panel->Caption->setChecked(p.Checked);
    panel->Caption->setGeometry(p.CaptionLeft, 1, panelWidth - 2 - p.CaptionLeft, p.CaptionHeight - 2);
    for (const TFilterControlLayout& c : p.Controls) {
      TValueControl control;
      control.Layout = c;
      const TFilterDefItemValue& value = item.GetValue(c.ValueIndex);
      // For example, a panel of 272 pixels and a control at Left 8 gives 272 - 8 - 4 = 260 pixels.
      const int width = panelWidth - c.Left - kPanelMargin;
      if (c.HasLabel) {
        auto* label = new QLabel(Q(c.Caption), panel->Frame);
        label->setGeometry(c.Left, c.LabelTop, width, m.EditHeight);
      }
      switch (c.Kind) {
        case TFilterControlKind::fckEdit:
          control.Edit = new QLineEdit(panel->Frame);
          // An empty or null integer is shown as 0, and reading the form back then writes 0.
          if (c.EditKind == TFilterEditKind::fekInteger) {
            control.Edit->setValidator(new QIntValidator(control.Edit));
            control.Edit->setText(QString::number(value.Value().IsEmptyOrNull() ? 0 : value.Value().AsInteger()));
          } else if (c.EditKind == TFilterEditKind::fekText) {
            control.Edit->setText(Q(value.Value().IsEmptyOrNull() ? std::string() : value.Value().AsString()));
          } else {
            // Numbers in the program's own form (decimal comma), never the machine's locale.
            const double number = value.Value().IsEmptyOrNull() ? 0.0 : value.Value().AsDouble();
            // Money always gets two fixed decimals (12.5 shows as "12,50"); other floats use the
            // shortest form.
            control.Edit->setText(Q(c.EditKind == TFilterEditKind::fekMoney
                                        ? FloatToStrF(number, TFloatFormat::ffFixed, 18, 2)
                                        : FloatToStr(number)));
          }
          control.Edit->setGeometry(c.Left, c.Top, width, c.Height);
          break;
        case TFilterControlKind::fckRadioGroup: {
          auto* box = new QWidget(panel->Frame);
          box->setGeometry(c.Left, c.Top, width, c.Height);
          auto* column = new QVBoxLayout(box);
          column->setContentsMargins(0, 0, 0, 0);
          column->setSpacing(0);
          // The group makes the buttons exclusive, and its ids (k) are what ReadControls compares
          // with checkedId.
          control.Radio = new QButtonGroup(box);
          const std::vector<int> values = RadioValues(item);
          // Buttons stop at the shorter of the layout's captions and the item's Boolean values.
          // Each button is checked when its value is true; if several are true, the exclusive
          // group keeps only the last one checked.
          for (size_t k = 0; k < c.Items.size() && k < values.size(); ++k) {
            auto* button = new QRadioButton(Q(c.Items[k]), box);
            button->setMinimumHeight(30);
            column->addWidget(button);
            control.Radio->addButton(button, static_cast<int>(k));
            const Variant& v = item.GetValue(values[k]).Value();
            if (!v.IsEmptyOrNull() && v.AsBoolean()) button->setChecked(true);
          }
          break;
        }
        case TFilterControlKind::fckCheckBox:
          control.CheckBox = new QCheckBox(Q(c.Caption), panel->Frame);
          control.CheckBox->setChecked(!value.Value().IsEmptyOrNull() && value.Value().AsBoolean());
          control.CheckBox->setGeometry(c.Left, c.Top, width, c.Height);
          break;
        case TFilterControlKind::fckDate:
          control.Date = new QDateEdit(panel->Frame);
          // Dates are typed in ISO order with no spin buttons; an empty value leaves the widget's
          // own default date, which is what ReadControls writes back.
          control.Date->setButtonSymbols(QAbstractSpinBox::NoButtons);
          control.Date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
          if (!value.Value().IsEmptyOrNull()) control.Date->setDate(QDateOf(value.Value().AsDateTime()));
          control.Date->setGeometry(c.Left, c.Top, width, c.Height);
          break;
        case TFilterControlKind::fckChoice:
          control.Choice = new QComboBox(panel->Frame);
          for (const std::string& choice : c.Items) control.Choice->addItem(Q(choice));
          // An empty value selects nothing (-1), and reading back then stores -1.
          control.Choice->setCurrentIndex(value.Value().IsEmptyOrNull() ? -1 : value.Value().AsInteger());
          control.Choice->setGeometry(c.Left, c.Top, width, c.Height);
          break;
      }
      // The record is copied; its widget pointers stay owned by the panel's frame.
      panel->Controls.push_back(control);
    }
    panel->Frame->show();
    FPanels.push_back(std::move(panel));
  }
  FLastPanelBottom = layout.GroupHeight;
  PanelGroup->setGeometry(0, 0, m.FormWidth, layout.GroupHeight);
  // The button panel sits at the core's top coordinate, below the panels or wherever the core puts
  // it.
  PanelButtons->setGeometry(0, layout.ButtonPanelTop, m.FormWidth, layout.ButtonPanelHeight);
  const int okWidth = cmdOK->sizeHint().width();
  const int disableWidth = cmdDisableFilters->sizeHint().width();
  // "Przefiltruj" sits at the right edge less the padding; "Wyłącz filtrowanie" sits to its left,
  // one padding apart.
  cmdOK->setGeometry(m.FormWidth - m.GroupPadding - okWidth, m.ButtonTop, okWidth, m.ButtonHeight);
  cmdDisableFilters->setGeometry(m.FormWidth - 2 * m.GroupPadding - okWidth - disableWidth, m.ButtonTop,
                                 disableWidth, m.ButtonHeight);
  cmdDisableFilters->setEnabled(FCore.DisableFiltersEnabled());
  // The window height is the core's, so the popup has no free space to resize into.
  setFixedSize(m.FormWidth, layout.FormHeight);
}

void TFilterForm::ReadControls() {
  TFilterDef& def = FCore.FilterDef();
  // Panels and items are walked in step, and the walk stops at the shorter of the two lists.
  for (size_t i = 0; i < FPanels.size() && static_cast<int>(i) < def.Count(); ++i) {
    TFilterDefItem& item = def.GetItem(static_cast<int>(i));
    // The caption check box decides whether the item takes part at all, apart from its values.
    item.SetEnabled(FPanels[i]->Caption->isChecked());
    for (const TValueControl& control : FPanels[i]->Controls) {
      TFilterDefItemValue& value = item.GetValue(control.Layout.ValueIndex);
      switch (control.Layout.Kind) {
        case TFilterControlKind::fckEdit: {
          const QString text = control.Edit->text();
          switch (control.Layout.EditKind) {
            // QString::toInt gives 0 for text that is not a number, so a bad entry stores 0.
            case TFilterEditKind::fekInteger: value.SetValue(Variant(int32_t{text.toInt()})); break;
            case TFilterEditKind::fekFloat: value.SetValue(Variant(LenientStrToFloat(S(text)))); break;
            case TFilterEditKind::fekMoney: value.SetValue(Variant(Currency::FromDouble(LenientStrToFloat(S(text))))); break;
            case TFilterEditKind::fekText: value.SetValue(Variant(text.toStdString())); break;
          }
          break;
        }
        case TFilterControlKind::fckRadioGroup: {
          // Every Boolean value of the item is rewritten; only the value at the checked button's
          // index becomes true. With no button checked, checkedId is -1 and all of them become
          // false.
          const std::vector<int> values = RadioValues(item);
          for (size_t k = 0; k < values.size(); ++k)
            item.GetValue(values[k]).SetValue(Variant(control.Radio->checkedId() == static_cast<int>(k)));
          break;
        }
        case TFilterControlKind::fckCheckBox: value.SetValue(Variant(control.CheckBox->isChecked())); break;
        case TFilterControlKind::fckDate: value.SetValue(Variant::Date(DateTimeOfQ(control.Date->date()))); break;
        case TFilterControlKind::fckChoice: value.SetValue(Variant(int32_t{control.Choice->currentIndex()})); break;
      }
    }
  }
}

// The controls must be read before the core's rule runs, or the core would act on the values from
// before the edit.
void TFilterForm::cmdOKClick() {
  ReadControls();
  FCore.OK();
  if (OnClose) OnClose();
}

void TFilterForm::cmdDisableFiltersClick() {
  ReadControls();
  FCore.DisableFilters();
  if (OnClose) OnClose();
}

// Qt::Popup closes the frame when the user clicks outside it; the 1-pixel margins leave the box
// border visible.
TFilterFormPopup::TFilterFormPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
  setFrameShape(QFrame::Box);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  FForm = new TFilterForm(this);
  layout->addWidget(FForm);
  // A button of the form closes the popup, which leads to hideEvent and the report to OnClosed.
  FForm->OnClose = [this] { close(); };
}

void TFilterFormPopup::PopupAtCursor() {
  // Cleared on each showing so that every showing reports exactly once.
  FTold = false;
  move(QCursor::pos() + QPoint(5, 5));
  show();
}

void TFilterFormPopup::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // Guards against a second report if the frame is hidden again before the next PopupAtCursor. The
  // report passes the core's modal result, whether a button closed the popup or a click outside
  // did.
  if (FTold) return;
  FTold = true;
  if (OnClosed) OnClosed(FForm->ModalResultOK());
}

}  // namespace kv::explorer
