/*
 * Shows a filled form report in a window: the main form and each appendix get their own page view,
 * tab and help browser, plus a messages pane of validation errors, a docked explanations pane, a
 * field balloon and a page navigator. FViews, FBrowsers, both stacked widgets and the tab bar are
 * parallel, so one index addresses a view everywhere, and FViewChanging marks index changes made
 * by the code so tab and page-box signals do not loop back. Commands run through named actions,
 * and printing, sending, properties, appendices and settings are delegated to the process-wide
 * TFormViewServices. User prompts go through the replaceable Prompts callbacks. SetReport binds a
 * report, views are built once the window is visible, and TFormSaveForm asks for the period and
 * description before a save.
 */
#include "documents/FormViewFrm.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/QtBridge.h"
#include "core/Clock.h"
#include "core/DateUtils.h"
#include "catalogue/FormReports.h"
#include "catalogue/Przelew.h"
#include "documents/FormView.h"
#include "documents/PdfViewFrm.h"
#include "documents/PrintFrm.h"
#include "documents/TextEditFrm.h"
#include "definitions/FormDef.h"
#include "filled/FormReportData.h"
#include "nodesets/NodeSet.h"
#include "node/FormNode.h"
#include "engine/OXNExcept.h"
#include "script/Script.h"
#include "vx/VXLibSystem.h"
#include "windows/LookUpFrm.h"
#include "windows/core/HelpTopics.h"
#include "domain/Klient.h"
#include "lists/ListSpaces.h"

namespace kv {

namespace {

// The services live in one function-local static, created on first use. A default set has every
// callback empty, and each command checks its callback before calling it.
TFormViewServices& ServicesSlot() {
  static TFormViewServices services;
  return services;
}
// Swaps in the new services and returns the previous set, for the caller to hand back later.
TFormViewServices ExchangeServices(TFormViewServices services) noexcept {
  return std::exchange(ServicesSlot(), std::move(services));
}

using UIBridge::Q;  // the one conversion of the program's texts for the window

constexpr const char* kScriptErrorCaption = "Błąd w programie formularza";
constexpr const char* kErrorsHeader = "Błędy lub ostrzeżenia w formularzu";
constexpr const char* kFrdFilter = "Dane formularza (*.frd)";

}  // namespace

// What happens to the installed services at the end of the scope is up to TScopedInstall.
TScopedInstall<TFormViewServices> InstallFormViewServices(TFormViewServices services) {
  return TScopedInstall<TFormViewServices>(&ExchangeServices, std::move(services));
}
// Callers get a reference to the slot itself, so a reference kept across an install sees the new
// services.
const TFormViewServices& FormViewServices() { return ServicesSlot(); }

// ---- construction --------------------------------------------------------------------------------------------

TFormViewForm::TFormViewForm(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel)
    : OXNForm(dbo, aOwner, autoFree, topLevel) {
  setObjectName("FormViewForm");
  setWindowTitle("Dokument");
  resize(900, 700);
  Prompts.Ask = [this](const std::string& header, const std::string& text, TButtonsSet buttons,
                       TInfoPictures picture) {
    // Texts are HTML-escaped before ShowInfo, so characters such as < or & in form messages appear
    // as written.
    return ShowInfo(DBOwner(), this, header, UIBridge::HtmlEscape(text), buttons, picture, true);
  };
  Prompts.Error = [this](const std::string& text, const std::string& caption) {
    ShowInfo(DBOwner(), this, caption, UIBridge::HtmlEscape(text), {btOK}, pctStop, true);
  };
  Prompts.OpenFileName = [this] {
    return QFileDialog::getOpenFileName(this, "Otwórz", QString(), kFrdFilter).toStdString();
  };
  // This returns an empty string when the dialog is cancelled or nothing is chosen; the dialog
  // appends .frd when no suffix is typed.
  Prompts.SaveFileName = [this](const std::string& initialName) {
    QFileDialog dialog(this, "Zapisz jako...", Q(initialName), kFrdFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("frd");
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front().toStdString()
               : std::string();
  };
  Prompts.SaveDialog = [](TFormViewForm& window, bool prompt) {
    // The dialog is owned by the window, and only a drOK result counts as saved.
    auto* dialog = new TFormSaveForm(window.DBOwner(), window, prompt);
    return dialog->ShowModal(true) == drOK;
  };
  // The print dialog always offers its PDF file printer, with or without the system's printers.
  PrintersInstalled = [] { return !TPrintForm::PrinterNames().isEmpty(); };
  // The screen used is the window's own, else the primary one, else a fixed 1920×1080 rectangle.
  WorkArea = [this] {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect r = s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
    return TOXNRect{r.left(), r.top(), r.width(), r.height()};
  };
  // Actions must exist before the layout, because the toolbars look them up by name.
  BuildActions();
  BuildLayout();
}

TFormViewForm::~TFormViewForm() {
  // The views unbind before the report they show goes.
  for (TOXNFormView* view : FViews) view->SetReport(nullptr);
  // The report is deleted only when this window was told to free it.
  if (FFreeReport) delete FReport;
}

TFormViewForm* TFormViewForm::EditForm(TBaseDBTree* dbo, OXNFormReportData* report, const std::string& formCaption,
                                       const TGUID* lookUpRoot, bool newForm, bool freeReport, bool canSave) {
  // The window is top-level and frees itself. The report is set before Show, so the views are
  // built in the first showEvent rather than in SetReport.
  auto* window = new TFormViewForm(dbo, nullptr, true, true);
  window->SetFormCaption(formCaption);
  window->SetNewForm(newForm);
  window->SetFreeReport(freeReport);
  if (lookUpRoot) window->SetLookUpRoot(*lookUpRoot);
  window->SetCanSave(canSave);
  window->SetReport(report);
  window->Show();
  return window;
}

TFormViewForm* TFormViewForm::EditForm2(QWidget* aOwner, TBaseDBTree* dbo, OXNFormReportData* report, bool newForm) {
  // The window is parented to aOwner and always frees the report and allows saving; no caption or
  // look-up root is set.
  auto* window = new TFormViewForm(dbo, aOwner, true, true);
  window->SetNewForm(newForm);
  window->SetFreeReport(true);
  window->SetCanSave(true);
  window->SetReport(report);
  window->Show();
  return window;
}

void TFormViewForm::BuildActions() {
  // Each action is registered under its name in FActions, and its command runs through RunCommand
  // so a script error becomes a message. With a duplicate name, Action finds the first one.
  auto make = [this](const char* name, const char* caption, const char* hint, std::function<void()> run) {
    auto* action = new QAction(Q(caption), this);
    action->setObjectName(name);
    if (hint) action->setToolTip(Q(hint));
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] { RunCommand(run); });
    FActions.emplace_back(name, action);
    return action;
  };
  make("actPrint", "Drukuj", nullptr, [this] { Print(); })->setShortcut(QKeySequence("Ctrl+P"));
  make("actOpen", "Otwórz", nullptr, [this] { LoadFromFile(false); });
  make("actSave", "&Zapisz", nullptr, [this] {
    // Committing first makes the value still in an open editor part of the report before it is
    // validated and saved.
    CommitEdit();
    if (ConfirmSaveWithErrors()) Save(false);
  })->setShortcut(QKeySequence("Ctrl+S"));
  make("actSaveAs", "Zapisz jako...", nullptr, [this] {
    CommitEdit();
    if (ConfirmSaveWithErrors()) Save(true);
  });
  make("actSaveAndClose", "Zapisz i zamknij", nullptr, [this] {
    CommitEdit();
    // The window closes only when Save reports success, so a cancelled save dialog keeps it open.
    if (ConfirmSaveWithErrors() && Save(false)) close();
  });
  make("actExport", "&Eksportuj", "Eksportuj dane formularza do pliku", [this] { SaveToFile(true); });
  make("actImport", "&Importuj", "Importuj dane formularza z pliku", [this] { LoadFromFile(true); });
  make("actCopyData", "Kopiuj dane identyfikacyjne", "Kopiuj dane identyfikacyjne do schowka", [this] {
    if (FReport) FReport->Scripts().ZapiszDaneIdentyfikacyjne();
  });
  make("actPasteData", "Wklej dane identyfikacyjne", "Wklej dane identyfikacyjne ze schowka", [this] {
    if (FReport) FReport->Scripts().WczytajDaneIndetyfikacyjne();
  });
  QAction* fullPage = make("actFullPage", "Widok cała strona", "Pokaż całą stronę", [this] {
    // Unchecking either fit mode drops every view to mode 0; checking one unchecks the other in
    // SetZoomMode.
    SetZoomMode(Action("actFullPage")->isChecked() ? 1 : 0);
  });
  QAction* pageWidth = make("actPageWidth", "Widok na szerokość strony", "Pokaż na szerokość strony", [this] {
    SetZoomMode(Action("actPageWidth")->isChecked() ? 2 : 0);
  });
  fullPage->setCheckable(true);
  pageWidth->setCheckable(true);
  pageWidth->setChecked(true);
  // Manual zoom clears both fit checks and steps every view by 0.2, keeping all tabs at one scale.
  auto zoom = [this](bool in) {
    Action("actFullPage")->setChecked(false);
    Action("actPageWidth")->setChecked(false);
    for (TOXNFormView* view : FViews) in ? view->Core().ZoomIn(0.2) : view->Core().ZoomOut(0.2);
  };
  make("actZoomIn", "Powiększ", nullptr, [zoom] { zoom(true); });
  make("actZoomOut", "Pomniejsz", nullptr, [zoom] { zoom(false); });
  // Page navigation acts on the current tab only.
  make("actFirstPage", "Pierwsza strona", nullptr, [this] { CurrentView().Core().FirstPage(); });
  make("actPrev", "Poprzednia strona", nullptr, [this] { CurrentView().Core().PrevPage(); });
  make("actNext", "Następna strona", nullptr, [this] { CurrentView().Core().NextPage(); });
  make("actLastPage", "Ostatnia strona", nullptr, [this] { CurrentView().Core().LastPage(); });
  make("actKreator", "Kreator PIT", nullptr, [this] {
    if (FReport && FormViewServices().PITCreator) FormViewServices().PITCreator(*this, *FReport);
  });
  make("actAddAppendix", "Dodaj załącznik", nullptr, [this] { AddAppendix(); });
  make("actSend", "e-Deklaracje", "Wyślij deklarację do Urzędu Skarbowego", [this] { Send(); });
  QAction* upo = make("actPrintUPO", "Pokaż poświadczenie odbioru", "Drukuj Urzędowe Poświadczenie Odbioru",
                      [this] { ShowReceipt(); });
  upo->setIconText("Poświadczenie odbioru");
  make("actVerify", "Weryfikuj", "Sprawdź poprawność wprowadzonych danych", [this] {
    CommitEdit();
    Validate();
  });
  make("actCalculate", "Wylicz", "Wylicz formularz na podstawie zawartości innych formularzy lub obiektów", [this] {
    CommitEdit();
    if (FReport) FReport->UpdateForm(OXNFormActionReason::furUserRequest, {});
  })->setVisible(false);
  QAction* autoCalc = make("actAutoCalculate", "Wyliczanie automatyczne", nullptr, [this] {
    // The two modes are kept opposite by hand. Toggling one sets the other, and the report's auto
    // update always follows actAutoCalculate.
    Action("actCalcOnDemand")->setChecked(!Action("actAutoCalculate")->isChecked());
    if (FReport) FReport->SetAutoUpdateEnabled(Action("actAutoCalculate")->isChecked());
  });
  QAction* onDemand = make("actCalcOnDemand", "Tylko wyliczanie na żądanie", nullptr, [this] {
    Action("actAutoCalculate")->setChecked(!Action("actCalcOnDemand")->isChecked());
    if (FReport) FReport->SetAutoUpdateEnabled(Action("actAutoCalculate")->isChecked());
  });
  autoCalc->setCheckable(true);
  autoCalc->setChecked(true);
  onDemand->setCheckable(true);
  make("actProperties", "Właściwości", "Właściwości formularza", [this] { ShowProperties(); });
  make("actPrintPayment", "Przelew", nullptr, [this] { PrintPayment(); });
  make("actClose", "Zamknij", nullptr, [this] { close(); })->setShortcut(QKeySequence("Ctrl+X"));
  const struct {
    const char* Action;
    QStyle::StandardPixmap Icon;
  } icons[] = {{"actOpen", QStyle::SP_DialogOpenButton},   {"actSave", QStyle::SP_DialogSaveButton},
               {"actFirstPage", QStyle::SP_MediaSkipBackward}, {"actPrev", QStyle::SP_MediaSeekBackward},
               {"actNext", QStyle::SP_MediaSeekForward},       {"actLastPage", QStyle::SP_MediaSkipForward},
               {"actVerify", QStyle::SP_DialogApplyButton},    {"actClose", QStyle::SP_DialogCloseButton}};
  // Eight actions get standard style icons; the rest show their captions.
  for (const auto& icon : icons) Action(icon.Action)->setIcon(style()->standardIcon(icon.Icon));
  for (const auto& entry : FActions) {
    // Shortcuts fire only while the focus is inside this window, which matters when several form
    // windows are open.
    entry.second->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The toolbars show an image alone where there is one, else the caption.
    if (!entry.second->icon().isNull()) entry.second->setPriority(QAction::LowPriority);
    // The toolbar captions are the action texts without the & accelerator markers.
    entry.second->setIconText(entry.second->text().remove('&'));
  }
  // Shortcuts work only for actions added to a widget, so the three with key sequences are added
  // to the window itself.
  addActions(QList<QAction*>{Action("actPrint"), Action("actSave"), Action("actClose")});
}

void TFormViewForm::BuildLayout() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // A QMainWindow embedded in this form supplies the toolbars, docks and status bar. It gets its
  // parent when it is added to the layout.
  FMain = new QMainWindow(nullptr);
  FMain->setObjectName("FormViewForm");
  outer->addWidget(FMain);
  auto toolbar = [this](const char* name, const char* caption, std::initializer_list<const char*> actions) {
    QToolBar* bar = FMain->addToolBar(Q(caption));
    bar->setObjectName(name);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const char* a : actions) bar->addAction(Action(a));
    return bar;
  };
  toolbar("tbMain", "Narzędzia",
          {"actPrint", "actOpen", "actSave", "actSaveAs", "actSaveAndClose", "actExport", "actImport", "actCopyData",
           "actPasteData"});
  // The break puts the main toolbar alone on the first row.
  FMain->addToolBarBreak();
  toolbar("tbZoom", "Widok", {"actFullPage", "actPageWidth", "actZoomIn", "actZoomOut"});
  QToolBar* pages = toolbar("tbPageNavigator", "Strona", {"actFirstPage", "actPrev"});
  FPageBox = new QSpinBox(pages);
  FPageBox->setObjectName("txtPageNumber");
  // The page box is 1-based, while the view's CurrentPage is 0-based.
  FPageBox->setMinimum(1);
  pages->addWidget(FPageBox);
  pages->addAction(Action("actNext"));
  pages->addAction(Action("actLastPage"));
  connect(FPageBox, &QSpinBox::valueChanged, this, [this](int value) { PageBoxChanged(value); });
  QToolBar* data = toolbar("tbData", "Dane",
                           {"actKreator", "actAddAppendix", "actSend", "actPrintUPO", "actVerify", "actCalculate",
                            "actProperties", "actPrintPayment"});
  auto* calcMenu = new QMenu("Wylicz", this);
  calcMenu->addAction(Action("actAutoCalculate"));
  calcMenu->addAction(Action("actCalcOnDemand"));
  Action("actCalculate")->setMenu(calcMenu);
  FDocumentationMenu = new QMenu("Dokumentacja", this);
  FDocumentationMenu->setObjectName("mnuDokumentacja");
  data->addAction(FDocumentationMenu->menuAction());
  // The documentation menu stays disabled until UpdateDocumentationMenu adds an item.
  FDocumentationMenu->menuAction()->setEnabled(false);

  auto* central = new QWidget(FMain);
  central->setObjectName("pnlCentral");
  auto* centralLayout = new QVBoxLayout(central);
  centralLayout->setContentsMargins(0, 0, 0, 0);
  centralLayout->setSpacing(0);
  FTabBar = new QTabBar(central);
  FTabBar->setObjectName("TabBar");
  FTabBar->setTabsClosable(true);
  FTabBar->setExpanding(false);
  // The tab bar is shown only when there is more than one tab, that is, once an appendix exists.
  FTabBar->hide();
  FViewStack = new QStackedWidget(central);
  centralLayout->addWidget(FTabBar);
  centralLayout->addWidget(FViewStack, 1);
  FMain->setCentralWidget(central);
  connect(FTabBar, &QTabBar::currentChanged, this, [this](int index) {
    // Index changes made by the code itself set FViewChanging and are ignored here; only user tab
    // changes call ShowView.
    if (index >= 0 && index < ViewCount() && !FViewChanging) UIBridge::Guarded(this, [&] { ShowView(View(index)); });
  });
  connect(FTabBar, &QTabBar::tabCloseRequested, this,
          [this](int index) { UIBridge::Guarded(this, [&] { CloseTab(index); }); });

  FMessagesPane = new QDockWidget("Komunikaty", FMain);
  FMessagesPane->setObjectName("pnlMessages");
  FErrorList = new QListWidget(FMessagesPane);
  FErrorList->setObjectName("lbErrors");
  FMessagesPane->setWidget(FErrorList);
  // Both activation and a single click jump to the error; a list row is the index into FErrorForms
  // and FErrorFields.
  connect(FErrorList, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { UIBridge::Guarded(this, [&] { ErrorActivated(FErrorList->row(item)); }); });
  connect(FErrorList, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { UIBridge::Guarded(this, [&] { ErrorActivated(FErrorList->row(item)); }); });
  FExplanationsPane = new QDockWidget("Objaśnienia", FMain);
  FExplanationsPane->setObjectName("pnlDokumentacja");
  FBrowserStack = new QStackedWidget(FExplanationsPane);
  FExplanationsPane->setWidget(FBrowserStack);
  FMain->addDockWidget(Qt::BottomDockWidgetArea, FMessagesPane);
  FMain->addDockWidget(Qt::BottomDockWidgetArea, FExplanationsPane);
  // Messages and explanations share one tabbed dock area at the bottom; both start hidden and are
  // shown by validation or by help.
  FMain->tabifyDockWidget(FMessagesPane, FExplanationsPane);
  FMessagesPane->hide();
  FExplanationsPane->hide();

  FStatus = new QLabel(FMain);
  FMain->statusBar()->setObjectName("StatBar");
  FMain->statusBar()->addWidget(FStatus);

  // The balloon is a ToolTip-style window, and the event filter catches a click on it.
  FBalloon = new QLabel(this, Qt::ToolTip);
  FBalloon->setObjectName("Balloon");
  FBalloon->setWordWrap(true);
  FBalloon->setMaximumWidth(360);
  FBalloon->setStyleSheet("QLabel { background: #ffffe1; border: 1px solid #767676; padding: 6px; }");
  FBalloon->hide();
  FBalloon->installEventFilter(this);

  // The main view is always there, first.
  auto* browser = new QTextBrowser(FBrowserStack);
  browser->setObjectName("wbDokumentacja");
  auto* view = new TOXNFormView(FViewStack);
  view->setObjectName("FormView");
  view->Core().SetZoomMode(OXNZoomMode::fvzFitWidth);
  FViewStack->addWidget(view);
  FBrowserStack->addWidget(browser);
  FViews.push_back(view);
  FBrowsers.push_back(browser);
  InstallViewHooks(*view, *browser);
  FTabBar->addTab("");
}

QAction* TFormViewForm::Action(const std::string& name) const {
  // This is a linear search returning nullptr for an unknown name, and most callers dereference
  // the result, so only registered names may be passed.
  for (const auto& [n, action] : FActions)
    if (n == name) return action;
  return nullptr;
}

void TFormViewForm::RunCommand(const std::function<void()>& command) {
  // Only EScriptError is turned into a message here; any other exception is left to
  // UIBridge::Guarded.
  UIBridge::Guarded(this, [&] {
    try {
      command();
    } catch (const EScriptError& e) {
      Prompts.Error(std::string("Wystąpił błąd w programie formularza: ") + e.what(), kScriptErrorCaption);
    }
  });
}

// ---- the view's hooks ------------------------------------------------------------------------------------------

void TFormViewForm::InstallViewHooks(TOXNFormView& view, QTextBrowser& browser) {
  // Links are not followed automatically; the anchorClicked handler decides each one.
  browser.setOpenLinks(false);
  browser.setStyleSheet("QTextBrowser { background: white; }");
  browser.document()->setDefaultFont(QFont("Times New Roman"));
  browser.document()->setDefaultStyleSheet("pre, code, tt { font-family: 'Courier New'; }");
  connect(&browser, &QTextBrowser::anchorClicked, &browser, [b = &browser](const QUrl& url) {
    // The program's own pages open in the pane; web and mail addresses in the user's programs; nothing
    // else opens.
    const QString scheme = url.scheme().toLower();
    // Relative and local links are resolved against the page shown, so the help pages can link to
    // one another.
    if (url.isRelative() || url.isLocalFile())
      b->setSource(b->source().resolved(url));
    else if (scheme == "http" || scheme == "https" || scheme == "mailto")
      QDesktopServices::openUrl(url);
  });
  view.ContinuousValidate = true;
  view.OnValidate = [this] { OnValidate(); };
  view.OnPageChanged = [this, v = &view] { PageChanged(*v); };
  // The address is split at the first '#': the part before is a local file and the rest is the
  // fragment. For example, help/pit.htm#p12 loads help/pit.htm at anchor p12.
  view.ShowDynamicHelpPage = [this, b = &browser](const std::string& address) {
    const size_t hash = address.find('#');
    QUrl url = QUrl::fromLocalFile(Q(address.substr(0, hash)));
    if (hash != std::string::npos) url.setFragment(Q(address.substr(hash + 1)));
    b->setSource(url);
    UpdateExplanationsPane();
  };
  view.ShowSmartMessage = [this, v = &view](const TFieldBalloon& balloon, const OXNFormField& field) {
    ShowBalloon(balloon, *v, field);
  };
  view.OnHelp = [this, v = &view, b = &browser] {
    // The explanation page of the form when it has one; else the program's help page of the field's
    // context, or the page of the form window for a field without one.
    if (!b->source().isEmpty()) {
      v->ShowDynamicHelp(v->EditingField(), false);
      FExplanationsPane->show();
      FExplanationsPane->raise();
      return;
    }
    const OXNFormField* field = v->EditingField() ? v->EditingField() : v->Core().HoverField();
    // The field being edited is preferred over the one under the mouse. A HelpContext of 0 counts
    // as none and falls back to the window's own help page.
    UIBridge::ShowHelp(field && field->HelpContext != 0 ? field->HelpContext : kHelpFormWindow);
  };
  view.OpenLookupWindow = [this](const std::string& className, OXNFormField&) -> TNode* {
    // An empty FLookUpRoot passes no root.
    const TGUID* root = FLookUpRoot.IsEmpty() ? nullptr : &FLookUpRoot;
    std::unique_ptr<TLookUpForm> lookUp = CreateLookUpForm(className, DBOwner(), root, this, false);
    // A class without a look-up form, or a cancelled look-up, yields nullptr.
    if (!lookUp) return nullptr;
    TGUID selected;
    if (!lookUp->Execute(TGUID(), selected, false, 0, Qt::NoModifier)) return nullptr;
    return lookUp->SelectedNode();
  };
}

void TFormViewForm::ShowBalloon(const TFieldBalloon& balloon, TOXNFormView& view, const OXNFormField& field) {
  // Empty balloon texts are ignored. The tag is kept for a click on the balloon.
  if (balloon.Text.empty()) return;
  FBalloonTag = balloon.Tag;
  FBalloon->setText(Q(balloon.Text));
  FBalloon->adjustSize();
  // The balloon is placed 10 px below the field's bottom edge, from viewport coordinates mapped to
  // the screen.
  FBalloon->move(view.viewport()->mapToGlobal(QPoint(field.PLeft, field.PBottom + 10)));
  FBalloon->show();
  FBalloon->raise();
  // A MaxMs of 0 or less means the balloon hides after 5000 ms.
  QTimer::singleShot(balloon.MaxMs > 0 ? balloon.MaxMs : 5000, FBalloon, &QWidget::hide);
}

// ---- report and properties -----------------------------------------------------------------------------------

void TFormViewForm::SetFormCaption(const std::string& value) {
  FFormCaption = value;
  UpdateCaption();
}

void TFormViewForm::SetCanSave(bool value) {
  FCanSave = value;
  // All six data-changing actions follow FCanSave. Properties additionally needs the Properties
  // service.
  for (const char* name : {"actSave", "actSaveAs", "actSaveAndClose", "actExport", "actImport", "actProperties"})
    Action(name)->setEnabled(value);
  if (value) Action("actProperties")->setEnabled(static_cast<bool>(FormViewServices().Properties));
}

void TFormViewForm::SetReport(OXNFormReportData* report) {
  FReport = report;
  // Before the window is visible, the views are built by the first showEvent instead.
  if (isVisible()) RebuildViews();
  ApplyReportCommands();
}

void TFormViewForm::ApplyReportCommands() {
  const TFormViewServices& services = FormViewServices();
  // With no report, only the caption is refreshed and the actions keep their previous states.
  if (!FReport) {
    UpdateCaption();
    return;
  }
  const bool stored = FReport->NodeBinding().DefaultDBStorage();
  // Export and import are offered only for reports stored in the database.
  Action("actExport")->setVisible(stored);
  Action("actImport")->setVisible(stored);
  Action("actAddAppendix")->setEnabled(!FReport->Definition().AllowedAppendixes.empty() && services.ChooseAppendix);
  UpdateCaption();
  Action("actCalculate")->setEnabled(FReport->UpdateActionAvailable());
  // Saved window state is applied here only once the window has been shown; before that, showEvent
  // loads it.
  if (FFormShown) LoadFormState();
  FReport->SetAutoUpdateEnabled(Action("actAutoCalculate")->isChecked());
  Action("actKreator")->setVisible(FReport->CreatorID() != 0 && services.PITCreator);
  // Sending needs the Send service, and CanSend, when present, must accept this report.
  const bool canSend = services.Send && (!services.CanSend || services.CanSend(*FReport));
  Action("actSend")->setVisible(canSend);
  Action("actPrintUPO")->setVisible(canSend);
  Action("actPrint")->setEnabled(static_cast<bool>(services.Print));
  Action("actPrintPayment")->setVisible(FReport->Definition().PrintPaymentActionAvailable());
  Action("actProperties")->setEnabled(FCanSave && services.Properties);
}

void TFormViewForm::UpdateCaption() { setWindowTitle(Q(FormWindowCaption(FReport, FFormCaption))); }

// ---- views and tabs ----------------------------------------------------------------------------------------------

TOXNFormView& TFormViewForm::CurrentView() const {
  const int index = FTabBar->currentIndex();
  // When the tab index is out of range, for example -1, the main view is used.
  if (index >= 0 && index < ViewCount()) return View(index);
  return MainView();
}

TOXNFormView& TFormViewForm::AddView(const std::string& caption) {
  auto* view = new TOXNFormView(FViewStack);
  // The counter is never decremented, so view object names stay unique even after tabs close.
  view->setObjectName(Q("FormView" + std::to_string(FNextViewNumber++)));
  view->Core().SetZoomMode(MainView().Core().ZoomMode());
  // New views copy the main view's zoom mode, and in free mode its scale as well.
  if (MainView().Core().ZoomMode() == OXNZoomMode::fvzFree) view->Core().SetScale(MainView().Core().Scale());
  auto* browser = new QTextBrowser(FBrowserStack);
  FViewStack->addWidget(view);
  FBrowserStack->addWidget(browser);
  FViews.push_back(view);
  FBrowsers.push_back(browser);
  InstallViewHooks(*view, *browser);
  FViewChanging = true;
  FTabBar->addTab(Q(caption));
  FViewChanging = false;
  // The tab bar appears once a second tab exists.
  FTabBar->setVisible(FTabBar->count() > 1);
  return *view;
}

void TFormViewForm::RemoveView(int index) {
  TOXNFormView* view = FViews.at(static_cast<size_t>(index));
  QTextBrowser* browser = FBrowsers.at(static_cast<size_t>(index));
  // The view releases its report before the containers drop it and before the widgets are deleted.
  view->SetReport(nullptr);
  FViews.erase(FViews.begin() + index);
  FBrowsers.erase(FBrowsers.begin() + index);
  FViewChanging = true;
  FTabBar->removeTab(index);
  FViewChanging = false;
  delete view;
  delete browser;
  FTabBar->setVisible(FTabBar->count() > 1);
}

void TFormViewForm::RebuildViews() {
  while (ViewCount() > 1) RemoveView(ViewCount() - 1);
  if (!FReport) {
    MainView().SetReport(nullptr);
    return;
  }
  MainView().SetReport(FReport);
  const std::string& symbol = FReport->Definition().Header.ReportSymbol;
  FTabBar->setTabText(0, Q(symbol));
  // Views are added in the report's appendix order, so view i+1 shows appendix i, which CloseTab
  // relies on.
  for (int i = 0; i < FReport->Appendixes().AppendixCount(); ++i) {
    OXNFormReportData* appendix = FReport->Appendixes().GetAppendix(i);
    AddView(FormTabCaption(appendix->Definition().Header.ReportSymbol, appendix->AppendixDesc)).SetReport(appendix);
  }
  ShowView(MainView());
}

void TFormViewForm::ShowView(TOXNFormView& view) {
  for (size_t i = 0; i < FViews.size(); ++i) {
    if (FViews[i] == &view) {
      FViewChanging = true;
      FTabBar->setCurrentIndex(static_cast<int>(i));
      FViewChanging = false;
      FBrowserStack->setCurrentIndex(static_cast<int>(i));
    } else if (FViews[i]->EditingField()) {
      FViews[i]->EndEditing();
    }
  }
  FViewStack->setCurrentWidget(&view);
  view.setFocus();
  PageChanged(view);
  UpdateExplanationsPane();
  UpdateMessagesPane();
  UpdateDocumentationMenu();
}

void TFormViewForm::UpdateDocumentationMenu() {
  FDocumentationMenu->clear();
  const TFormViewServices& services = FormViewServices();
  OXNFormReportData* form = ViewCount() > 0 ? CurrentView().Report() : nullptr;
  if (form && services.DocumentDescription) {
    // The form's documentation list: the file names its definition names, one a line.
    for (const std::string& name : SplitTextLines(form->Definition().Header.ReportOldCategoryString)) {
      const std::optional<std::string> description = services.DocumentDescription(name);
      if (!description) continue;
      QAction* item = FDocumentationMenu->addAction(Q(*description));
      item->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
      connect(item, &QAction::triggered, this, [this, name, text = *description] {
        UIBridge::Guarded(this, [&] { OpenDocumentation(name, text); });
      });
    }
  }
  // The menu is enabled only when at least one document was listed.
  FDocumentationMenu->menuAction()->setEnabled(!FDocumentationMenu->isEmpty());
}

void TFormViewForm::OpenDocumentation(const std::string& fileName, const std::string& description) {
  const std::filesystem::path file = std::filesystem::path(VXLib::ProgramFolder()) / "docs" / fileName;
  std::error_code error;
  // A missing file, or an error while checking it, opens nothing.
  if (!std::filesystem::is_regular_file(file, error)) return;
  std::string extension = file.extension().string();
  // The extension is lowercased, so .RTF and .rtf are treated the same; types other than RTF and
  // PDF are ignored.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".rtf")
    TTextEditForm::EditTextFile(DBOwner(), file.string(), description, false, true);
  else if (extension == ".pdf")
    TPdfViewForm::ShowPdfFile(DBOwner(), file.string(), description);
}

void TFormViewForm::CloseTab(int index) {
  // Tab 0 is the main form, so closing it closes the whole window.
  if (index == 0) {
    close();
    return;
  }
  if (!FReport || index >= ViewCount()) return;
  const std::string caption = FTabBar->tabText(index).toStdString();
  if (Prompts.Ask("Usuwanie załącznika", "Czy usunąć załącznik " + caption + " ?", {btYes, btNo}, pctExclamation) !=
      drYes)
    return;
  // The open editor is closed before its report can disappear.
  if (CurrentView().EditingField()) CurrentView().EndEditing();
  View(index).SetReport(nullptr);
  // The appendix index is the tab index minus 1, because tab 0 is the main form.
  FReport->Appendixes().RemoveAppendix(index - 1);
  RemoveView(index);
  // Focus moves to the tab that now sits at the closed one's index, or to the last tab. For
  // example, closing tab 2 of 3 shows tab 1.
  ShowView(View(std::min(index, ViewCount() - 1)));
}

void TFormViewForm::PageChanged(TOXNFormView& view) {
  // Page changes in background tabs do not touch the navigator.
  if (&view != &CurrentView()) return;
  const int count = view.Report() ? view.Core().PageCount() : 0;
  FViewChanging = true;
  // With no report there are 0 pages, yet the maximum stays 1, matching the box minimum. For
  // example, page 0 of 5 shows 1 with a maximum of 5.
  FPageBox->setMaximum(std::max(1, count));
  FPageBox->setValue(view.Core().CurrentPage() + 1);
  FViewChanging = false;
  FStatus->setText(Q(FormPageStatusText(view.Core().CurrentPage(), count)));
}

void TFormViewForm::PageBoxChanged(int value) {
  // This ignores the echo of its own setValue calls and those made in PageChanged.
  if (FViewChanging) return;
  TOXNFormView& view = CurrentView();
  if (!view.Report()) return;
  const TPageBoxMove move = PageBoxMove(value, view.Core().PageCount());
  // PageBoxMove may correct an out-of-range entry, and the box is then reset quietly to that
  // value.
  if (move.BoxValue != value) {
    FViewChanging = true;
    FPageBox->setValue(move.BoxValue);
    FViewChanging = false;
  }
  view.Core().SetCurrentPage(move.Page);
}

void TFormViewForm::SetZoomMode(int mode) {
  // Modes 1 and 2 uncheck each other's action; mode 0 clears nothing.
  if (mode == 1) Action("actPageWidth")->setChecked(false);
  if (mode == 2) Action("actFullPage")->setChecked(false);
  for (TOXNFormView* view : FViews) view->Core().SetZoomMode(static_cast<OXNZoomMode>(mode));
}

void TFormViewForm::CommitEdit() {
  // Only the current view can hold an editor, because ShowView ends editing in the others.
  if (CurrentView().EditingField()) CurrentView().EndEditing();
}

// ---- validation and the messages pane ----------------------------------------------------------------------

bool TFormViewForm::Validate() {
  // Only the main view is validated. An explicit validation then arms both the automatic showing
  // and hiding of the messages pane.
  const bool ok = MainView().Validate();
  FErrorsAutoShow = true;
  FErrorsAutoHide = true;
  if (FReport && FReport->AllErrorCount() > 0) {
    FMessagesPane->show();
    FMessagesPane->raise();
  }
  return ok;
}

void TFormViewForm::OnValidate() {
  // This is called by continuous validation in the views. When nothing is wrong, the pane hides
  // only if an earlier validation armed it.
  if (!FReport || FReport->AllErrorCount() == 0) {
    FErrorList->clear();
    FErrorForms.clear();
    FErrorFields.clear();
    if (FErrorsAutoHide) FMessagesPane->hide();
    return;
  }
  ShowErrors();
  if (FErrorsAutoShow) {
    FMessagesPane->show();
    FMessagesPane->raise();
    FErrorsAutoHide = true;
  }
}

void TFormViewForm::ShowErrors() {
  FErrorList->clear();
  FErrorForms.clear();
  FErrorFields.clear();
  if (!FReport) return;
  auto add = [this](OXNFormReportData& form) {
    for (int i = 0; i < form.ErrorCount(); ++i) {
      const TFormError& e = form.GetError(i);
      // Each row is prefixed with the form symbol of the report that reported it.
      auto* item = new QListWidgetItem(Q(form.Definition().Header.ReportSymbol + ": " + e.Desc), FErrorList);
      const QStyle::StandardPixmap icon = e.ErrorLevel == TFormErrorLevel::felWarning ? QStyle::SP_MessageBoxWarning
                                          : e.ErrorLevel == TFormErrorLevel::felError ? QStyle::SP_MessageBoxCritical
                                                                                      : QStyle::SP_BrowserStop;
      item->setIcon(style()->standardIcon(icon));
      // An error may name another report, which then takes precedence over the form being listed.
      FErrorForms.push_back(e.Report ? e.Report : &form);
      FErrorFields.push_back(e.FieldID);
    }
  };
  add(*FReport);
  for (int i = 0; i < FReport->Appendixes().AppendixCount(); ++i) add(*FReport->Appendixes().GetAppendix(i));
}

void TFormViewForm::ErrorActivated(int row) {
  // Rows whose error names no field do nothing.
  if (row < 0 || row >= static_cast<int>(FErrorFields.size()) || FErrorFields[static_cast<size_t>(row)].empty()) return;
  OXNFormReportData* form = FErrorForms[static_cast<size_t>(row)];
  for (TOXNFormView* view : FViews)
    if (view->Report() == form) {
      // Only a report shown in some view can be reached; the view switches first, then the field
      // gets the focus.
      if (view != &CurrentView()) ShowView(*view);
      view->SetFocusedField(FErrorFields[static_cast<size_t>(row)]);
      return;
    }
}

void TFormViewForm::UpdateMessagesPane() {
  if (FErrorList->count() > 0 && FErrorsAutoShow) {
    FMessagesPane->show();
    FMessagesPane->raise();
  }
}

void TFormViewForm::UpdateExplanationsPane() {
  // Nothing happens before the first show, which calls this again.
  if (!FFormShown) return;
  const int index = FBrowserStack->currentIndex();
  const bool hasHelp = index >= 0 && !Browser(index).source().isEmpty();
  FExplanationsPane->setVisible(hasHelp);
  // The explanations are raised only when the error list is empty, so listed errors stay on top.
  if (hasHelp && FErrorList->count() == 0) FExplanationsPane->raise();
}

// ---- saving ----------------------------------------------------------------------------------------------------

bool TFormViewForm::ConfirmWithErrors(const std::string& text) {
  try {
    // A valid form is confirmed without a prompt. A script error during validation refuses the
    // action.
    if (Validate()) return true;
  } catch (const EScriptError& e) {
    Prompts.Error(std::string("Wystąpił błąd w programie formularza: ") + e.what(), kScriptErrorCaption);
    return false;
  }
  return Prompts.Ask(kErrorsHeader, text, {btYes, btNo}, pctExclamation) == drYes;
}

bool TFormViewForm::ConfirmSaveWithErrors() {
  return ConfirmWithErrors("W formularzu są błędy lub ostrzeżenia, czy zapisać formularz?");
}

bool TFormViewForm::Save(bool promptForFormParams) {
  if (!FReport) return false;
  CommitEdit();
  // New forms, and Save As, go through the save dialog, whose Save button calls Save2.
  if (FNewForm || promptForFormParams) {
    const bool saved = ShowSaveDialog(promptForFormParams);
    UpdateCaption();
    return saved;
  }
  // Any exception from Save2 passes to the caller, so true here means Save2 finished.
  Save2(false, false);
  return true;
}

bool TFormViewForm::ShowSaveDialog(bool prompt) { return Prompts.SaveDialog(*this, prompt); }

void TFormViewForm::Save2(bool saveAsNew, bool descChanged) {
  if (!FReport) return;
  // Reports stored in the database save to their node; the others save to a file.
  if (FReport->NodeBinding().DefaultDBStorage())
    SaveToDB(saveAsNew, descChanged);
  else
    SaveToFile(saveAsNew);
}

void TFormViewForm::SaveToDB(bool saveAsNewNode, bool forceSave) {
  TFormNodeBinding& binding = FReport->NodeBinding();
  if (saveAsNewNode && !FNewForm) {
    // The stored form stays as it was: its pending update is dropped and a new node of the definition's
    // class in the same node set takes the form.
    binding.UnLockNode(true);
    TNodeSet* set = binding.NodeSet();
    if (!set) throw OXNException("OXNFormReportData.SaveReport: obiekt nie ustawiony.");
    binding.SetNode(dynamic_cast<const OXNFormNode*>(TNode::Create(binding.NodeClass(), set, nullptr)));
    binding.SaveReport(true, true, true, true);
  } else {
    // forceSave is passed as SaveReport's second argument; in the new-node branch that argument is
    // always true.
    binding.SaveReport(true, forceSave, false, false);
  }
  // After any save, the form is no longer new, so later saves skip the dialog.
  FNewForm = false;
}

bool TFormViewForm::SaveToFile(bool saveAsNewFile) {
  std::string fileName = FFileName;
  // A file is asked for when no name is known or a new file is wanted. A name without an extension
  // gets .frd, so pit becomes pit.frd.
  if (saveAsNewFile || fileName.empty()) {
    fileName = Prompts.SaveFileName(FReport->FileName);
    if (fileName.empty()) return false;
    if (std::filesystem::path(fileName).extension().empty()) fileName += ".frd";
  }
  FReport->SaveReportFile(fileName, /*doNotResetModified=*/true, /*useCompression=*/true);
  return true;
}

void TFormViewForm::LoadFromFile(bool validate) {
  if (!FReport) return;
  const std::string fileName = Prompts.OpenFileName();
  // A cancelled file dialog changes nothing.
  if (fileName.empty()) return;
  CommitEdit();
  // The load replaces the appendices: their views let go of them first.
  TFormFileLoadResult result;
  try {
    // The callback shows the main view and removes every appendix view before the load replaces
    // the appendices.
    result = LoadFormFile(*FReport, fileName, [this] {
      ShowView(MainView());
      while (ViewCount() > 1) RemoveView(ViewCount() - 1);
    });
  } catch (...) {
    // After a failed load, the views are rebuilt from what the report now holds, and the exception
    // continues.
    RebuildViews();  // the views of what the form holds now
    throw;
  }
  switch (result.Result) {
    case TFormFileLoad::Loaded:
      break;
    case TFormFileLoad::NotAForm:
      Prompts.Error("Wskazany plik nie zawiera danych dokumentu.", "Nieprawidłowy plik.");
      return;
    case TFormFileLoad::OtherType:
      Prompts.Error("Wskazany plik nie zawiera danych dokumentu tego typu.", "Nieprawidłowy typ dokumentu.");
      return;
    case TFormFileLoad::Failed:
      Prompts.Error("Nie można wczytać danych formularza z pliku: " + result.Message, "Nieprawidłowy plik.");
      return;
  }
  // The file name is remembered only after a successful load.
  FFileName = fileName;
  RebuildViews();
  if (validate) Validate();
}

// ---- commands ----------------------------------------------------------------------------------------------------

void TFormViewForm::Print() {
  const TFormViewServices& services = FormViewServices();
  if (!FReport || !services.Print) return;
  CommitEdit();
  // The printer check comes before validation, so a missing printer is reported without an error
  // prompt.
  if (!PrintersInstalled()) {
    Prompts.Error("Nie zainstalowano żadnych drukarek.", "Brak drukarki");
    return;
  }
  if (!ConfirmWithErrors("W formularzu występują błędy lub ostrzeżenia, czy wydrukować formularz?")) return;
  TOXNFormView& view = CurrentView();
  try {
    // The current tab's report is printed, which may be an appendix, with defaults drawn from both
    // it and the main form. Only a true result marks the form as printed, with the current time.
    if (services.Print(*this, *view.Report(), view, FormPrintDefaults(*FReport, *view.Report()))) {
      FReport->SetPrinted(true);
      FReport->SetPrintedDateTime(Now());
    }
  } catch (const EScriptError&) {
    // Script errors pass on to RunCommand, which shows them with the script caption; other
    // failures get a print error message here.
    throw;
  } catch (const std::exception& e) {
    Prompts.Error(std::string("Wystąpił błąd podczas tworzenia wydruku (TFormViewForm.actPrintExecute): ") + e.what(),
                  "Błąd podczas wydruku");
  }
}

void TFormViewForm::Send() {
  const TFormViewServices& services = FormViewServices();
  if (!FReport || !services.Send) return;
  if (!ConfirmWithErrors("W formularzu są błędy lub ostrzeżenia, czy wysłać formularz?")) return;
  // The tax office code is read again on each call, so the check after the look-up sees the new
  // choice.
  auto office = [this] { return FReport->StoredValues().GetStoredValueString("str_KodUrzedu"); };
  // An empty code or "-" counts as no office chosen. The user is taken to the US field's look-up,
  // and the send stops if the field is missing or the choice is still empty.
  if (office().empty() || office() == "-") {
    Prompts.Error("Nie wskazano Urzędu Skarbowego, do którego ma być przesłana e-Deklaracja, wybierz właściwy Urząd.",
                  "e-Deklaracje");
    CommitEdit();
    ShowView(MainView());
    if (!FReport->Fields().GetField("US", true)) return;
    MainView().SetFocusedField("US");
    MainView().OpenLookup();
    if (office().empty() || office() == "-") {
      Prompts.Error(
          "Nie wskazano Urzędu Skarbowego, do którego ma być przesłana e-Deklaracja. Kliknij na przycisk znajdujący "
          "się w polu Urzędu Skarbowego i wybierz z listy właściwy Urząd Skarbowy.",
          "e-Deklaracje");
      return;
    }
  }
  CommitEdit();
  // A successful send saves the form. The caption is refreshed either way.
  if (services.Send(*this, *FReport, false)) Save2(false, false);
  UpdateCaption();
}

void TFormViewForm::ShowReceipt() {
  const TFormViewServices& services = FormViewServices();
  if (!FReport || !services.Send) return;
  // An empty RefId means the form was never sent.
  if (FReport->RefId().empty()) {
    Prompts.Error("Nie wysłano jeszcze e-Deklaracji.", "e-Deklaracje");
    return;
  }
  if (!FReport->UPOReceived()) {
    // A missing receipt is fetched through Send with true. When it arrives, the form is saved so
    // the receipt is kept.
    if (!services.Send(*this, *FReport, true) || !FReport->UPOReceived()) {
      Prompts.Ask("e-Deklaracje", "Nie odebrano jeszcze Urzędowego Poświadczenia Odbioru, spróbuj pobrać je później.",
                  {btOK}, pctInformation);
      return;
    }
    Save2(false, false);
    UpdateCaption();
  }
  std::unique_ptr<OXNFormReportData> receipt;
  // The receipt form comes from the service when there is one. Otherwise it is built from the
  // catalogue and filled from this report.
  if (services.MakeReceipt) {
    receipt = services.MakeReceipt(*this, *FReport);
  } else {
    auto* catalogue = dynamic_cast<OXNFormReports*>(FReport->Catalogue());
    if (!catalogue) return;
    try {
      receipt = catalogue->GetInstance(kReceiptReportID, kReceiptCategory, DBOwner());
    } catch (const TUnknownForm&) {
      Prompts.Error(kUnknownFormText, "Nieznany typ formularza");
      return;
    }
    receipt->CreateNewReport();
    receipt->SetDescription(" ");
    FillReceiptForm(*FReport, *receipt, TaxOfficeName(FReport->upo_KodUrzedu()));
  }
  // The receipt opens in its own window as a new form that the window frees, with saving disabled.
  if (receipt) EditForm(nullptr, receipt.release(), FReport->Description(), nullptr, true, true, false);
}

std::string TFormViewForm::TaxOfficeName(const std::string& code) const {
  if (!DBOwner() || code.empty()) return {};
  TWorkSpaceRef space = DBOwner()->GetWorkSpace(TWSUSy::StaticSpaceClass());
  auto* offices = space.As<TWSUSy>();
  TNodeSet* list = offices ? offices->List() : nullptr;
  if (!list) return {};
  // This scans the visible tax office nodes for the code and returns an empty name when none
  // matches or no list exists.
  for (int i = 0; i < list->Count(); ++i)
    if (auto* office = dynamic_cast<TUrzadSkarbowy*>(list->GetVisibleNode(i)); office && office->FKodUrzedu == code)
      return office->FNazwa;
  return {};
}

void TFormViewForm::ShowProperties() {
  if (FReport && FormViewServices().Properties) FormViewServices().Properties(*this, *FReport);
}

void TFormViewForm::PrintPayment() {
  if (!FReport) return;
  // Any previous payment info is dropped before new info is requested.
  FPrzelew.reset();
  FPrzelew = FReport->Scripts().GetPrzelewInfo();
  auto* catalogue = dynamic_cast<OXNFormReports*>(FReport->Catalogue());
  if (!FPrzelew || !catalogue) return;
  // When the report's node set has a root node, its ID becomes the payment context.
  if (TNodeSet* set = FReport->NodeBinding().NodeSet(); set && set->HasRootNode()) FPrzelew->ContextID = set->RootID();
  // Each payment form produced opens in a new window that owns it, with saving disabled.
  FPrzelew->Show(*catalogue, [](std::unique_ptr<OXNFormReportData> form, const std::string& caption) {
    EditForm(nullptr, form.release(), caption, nullptr, true, true, false);
  });
}

void TFormViewForm::AddAppendix() {
  if (!FReport || !FormViewServices().ChooseAppendix) return;
  const std::optional<TAppendixInfo> type = FormViewServices().ChooseAppendix(*this, *FReport);
  if (!type) return;
  OXNFormReportData* appendix = nullptr;
  try {
    // An unknown appendix type shows a message and leaves the report unchanged.
    appendix = &FReport->Appendixes().CreateAppendix(type->ReportID, type->InstanceTag);
  } catch (const TUnknownForm&) {
    Prompts.Error(kUnknownFormText, "Nieznany typ formularza");
    return;
  }
  appendix->AppendixDesc = type->InstanceDesc;
  TOXNFormView& view = AddView(FormTabCaption(appendix->Definition().Header.ReportSymbol, type->InstanceDesc));
  view.SetReport(appendix);
  ShowView(view);
  // With automatic calculation on, the whole form is recalculated to take the new appendix into
  // account.
  if (FReport->AutoUpdateEnabled()) FReport->UpdateForm(OXNFormActionReason::furUserRequest, {});
}

// ---- window state ------------------------------------------------------------------------------------------------

void TFormViewForm::LoadFormState() {
  if (!FReport || !MainView().Report()) return;
  // The flag stops SaveFormState from writing while the state is applied. The guard struct clears
  // it on every exit, including exceptions.
  FFormStateLoading = true;
  struct TLower {
    bool& F;
    ~TLower() { F = false; }
  } lower{FFormStateLoading};
  const std::string dockFile = VXLib::AppDocumentsFolder() + kFormDockLayoutFileName;
  if (std::optional<std::string> layout = LoadDockLayoutFile(dockFile, objectName().toStdString()))
    FMain->restoreState(QByteArray::fromHex(QByteArray::fromStdString(*layout)));
  TSQLParamsOxnara* store = FormViewServices().Settings;
  if (!store) return;
  // The current window values are the defaults for anything not stored for this report.
  TFormViewFormState current;
  current.Width = width();
  current.Height = height();
  current.State = isMaximized() ? TOXNWindowState::wsMaximized : TOXNWindowState::wsNormal;
  current.Scale = MainView().Core().Scale();
  const TFormViewFormState state = LoadFormViewState(*store, FReport->ReportID(), current);
  // The stored size is fitted to the work area of the screen at the window's current position.
  const TOXNRect fitted = FitToWorkArea({x(), y(), state.Width, state.Height}, WorkArea());
  resize(fitted.Width, fitted.Height);
  move(fitted.Left, fitted.Top);
  if (std::optional<TOXNWindowState> apply = StateToApply(state.State))
    setWindowState(*apply == TOXNWindowState::wsMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
  for (TOXNFormView* view : FViews) {
    view->Core().SetZoomMode(static_cast<OXNZoomMode>(state.ZoomMode));
    // Only free zoom, mode 0, restores a scale; the fit modes compute their own.
    if (state.ZoomMode == 0) view->Core().SetScale(state.Scale);
  }
  // For mode 3, the fit actions keep their current checks.
  if (state.ZoomMode != 3) {
    Action("actFullPage")->setChecked(state.ZoomMode == 1);
    Action("actPageWidth")->setChecked(state.ZoomMode == 2);
  }
  Action("actAutoCalculate")->setChecked(state.AutoCalc);
  Action("actCalcOnDemand")->setChecked(!state.AutoCalc);
}

void TFormViewForm::SaveFormState() {
  // Nothing is written while state is being loaded, or when no report is bound.
  if (FFormStateLoading || !FReport) return;
  if (TSQLParamsOxnara* store = FormViewServices().Settings) {
    TFormViewFormState state;
    // A maximised or minimised window stores its normal size.
    const QRect normal = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
    state.Width = normal.width();
    state.Height = normal.height();
    state.State = isMinimized()   ? TOXNWindowState::wsMinimized
                  : isMaximized() ? TOXNWindowState::wsMaximized
                                  : TOXNWindowState::wsNormal;
    // Zoom and scale are taken from the current tab.
    state.ZoomMode = static_cast<int>(CurrentView().Core().ZoomMode());
    state.Scale = CurrentView().Core().Scale();
    state.AutoCalc = Action("actAutoCalculate")->isChecked();
    SaveFormViewState(*store, FReport->ReportID(), state);
  }
  (void)SaveDockLayoutFile(VXLib::AppDocumentsFolder() + kFormDockLayoutFileName, objectName().toStdString(),
                           FMain->saveState().toHex().toStdString());
}

// ---- showing and closing ---------------------------------------------------------------------------------------

void TFormViewForm::DoBeforeShow() {}

void TFormViewForm::showEvent(QShowEvent* event) {
  OXNForm::showEvent(event);
  // Everything after this runs only on the first show.
  if (FFormShown) return;
  UIBridge::Guarded(this, [&] {
    // This is the path for a report set before the window became visible.
    if (FReport && MainView().Report() != FReport) {
      RebuildViews();
      LoadFormState();
      FReport->SetAutoUpdateEnabled(Action("actAutoCalculate")->isChecked());
      MainView().ShowDynamicHelp(nullptr, false);
    }
    // The flag is set before the pane updates, because UpdateExplanationsPane does nothing until
    // it is true.
    FFormShown = true;
    UpdateExplanationsPane();
    UpdateMessagesPane();
    MainView().setFocus();
  });
}

bool TFormViewForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FBalloon && event->type() == QEvent::MouseButtonPress) {
    // A click on the balloon closes it; the balloon of a field filled from an appendix adds one.
    FBalloon->hide();
    // Tag 1 marks a balloon whose click adds an appendix, and only while adding is enabled.
    if (FBalloonTag == 1 && Action("actAddAppendix")->isEnabled()) RunCommand([this] { AddAppendix(); });
    return true;
  }
  return OXNForm::eventFilter(watched, event);
}

void TFormViewForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape closes the window through a queued call, after this key event has finished.
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  // Tab is swallowed so it never reaches the base form.
  if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) return;
  OXNForm::keyPressEvent(event);
}

bool TFormViewForm::CanBeClosed(bool dontAskUser) {
  // With no report, a closed database or a read-only window, there is nothing to save.
  if (!FReport || DBClosed() || !FCanSave) return true;
  CommitEdit();
  if (!FReport->IsModified()) return true;
  // A modified form with no asking allowed refuses to close.
  if (dontAskUser) return false;
  const std::string text = FNewForm ? "Czy zapisać nowy formularz przed zamknięciem?"
                                    : "Formularz został zmieniony, czy zapisać zmiany przed zamknięciem?";
  // Yes closes only when the save is confirmed and succeeds. No discards the changes. Cancel or
  // any other answer keeps the window open.
  switch (Prompts.Ask("Zamykanie formularza", text, {btCancel, btYes, btNo}, pctExclamation)) {
    case drYes:
      return ConfirmSaveWithErrors() && Save(false);
    case drNo:
      return true;
    default:
      return false;
  }
}

bool TFormViewForm::CloseQuery() {
  // The result stays false if the body exits by an exception before the assignment.
  bool result = false;
  UIBridge::Guarded(this, [&] {
    CommitEdit();
    // The window state is stored before the close question, so it is saved even when the close is
    // then refused.
    SaveFormState();
    result = DBClosed() || ForceClose() || CanBeClosed(false);
  });
  return result;
}

void TFormViewForm::DoClosed() {
  FPrzelew.reset();
  FBalloon->hide();
}

// ---- "Zapisz formularz" ----------------------------------------------------------------------------------------

TFormSaveForm::TFormSaveForm(TBaseDBTree* dbo, TFormViewForm& formView, bool prompt)
    : OXNForm(dbo, &formView, true, false), FFormView(formView) {
  setObjectName("FormSaveForm");
  setWindowTitle("Zapisz formularz");
  OXNFormReportData& form = *formView.Report();
  auto* layout = new QVBoxLayout(this);
  auto* period = new QHBoxLayout;
  FYear = new QComboBox(this);
  FYear->setObjectName("cmbYear");
  FYear->setEditable(true);
  for (int y = 1998; y <= 2015; ++y) FYear->addItem(QString::number(y));
  FMonth = new QComboBox(this);
  FMonth->setObjectName("cmbMonth");
  static const char* const kMonths[] = {"Styczeń", "Luty",     "Marzec",   "Kwiecień", "Maj",     "Czerwiec",
                                        "Lipiec",  "Sierpień", "Wrzesień", "Październik", "Listopad", "Grudzień"};
  for (int m = 0; m < 12; ++m) FMonth->addItem(QString("%1. %2").arg(m + 1).arg(Q(kMonths[m])));
  period->addWidget(new QLabel("Rok:", this));
  period->addWidget(FYear);
  period->addWidget(new QLabel("Miesiąc:", this));
  period->addWidget(FMonth);
  layout->addLayout(period);
  const TDateTime context = form.Fields().GetContextDate();
  // A nonzero context date of the form overrides its stored year and month.
  int year = form.Year(), month = form.Month();
  if (context != 0) {
    int y = 0, m = 0, d = 0;
    DecodeDate(context, y, m, d);
    year = y;
    month = m;
  }
  FYear->setCurrentText(QString::number(year));
  // Out-of-range months are clamped, so 0 selects January and 13 selects December.
  FMonth->setCurrentIndex(std::clamp(month, 1, 12) - 1);
  layout->addWidget(new QLabel("Opis:", this));
  FDescription = new QLineEdit(this);
  FDescription->setObjectName("txtDescription");
  layout->addWidget(FDescription);
  const bool isNew = formView.NewForm();
  // New forms, and explicit Save As, get a proposed description built from the period chosen
  // above; otherwise the current description is kept.
  if (isNew || prompt)
    FDescription->setText(Q(ProposedFormDescription(form.Scripts().GetFormDescription(),
                                                    form.Definition().Header.ReportSymbol,
                                                    FYear->currentText().toStdString(), FMonth->currentIndex() + 1)));
  else
    FDescription->setText(Q(form.Description()));
  auto* modes = new QWidget(this);
  modes->setObjectName("rgSaveMode");
  auto* modesLayout = new QVBoxLayout(modes);
  modesLayout->addWidget(new QLabel("Jak zapisać ? ", modes));
  FSaveMode = new QButtonGroup(this);
  auto* onlyDesc = new QRadioButton("Tylko zmienić opis", modes);
  auto* asNew = new QRadioButton("Jako nowy formularz", modes);
  FSaveMode->addButton(onlyDesc, 0);
  FSaveMode->addButton(asNew, 1);
  modesLayout->addWidget(onlyDesc);
  modesLayout->addWidget(asNew);
  asNew->setChecked(true);
  // The save-mode choice is shown only for forms already stored, and it defaults to saving as a
  // new form.
  modes->setVisible(!isNew);
  layout->addWidget(modes);
  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton("&Zapisz", this);
  auto* cancel = new QPushButton("&Anuluj", this);
  buttons->addStretch();
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, [this] { UIBridge::Guarded(this, [&] { SaveClicked(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] {
    SetModalResult(drCancel);
    close();
  });
  // The default result is cancel, so closing the dialog by other means counts as not saved.
  SetModalResult(drCancel);
  FDescription->setFocus();
}

bool TFormSaveForm::SaveClicked() {
  bool ok = false;
  const int year = FYear->currentText().trimmed().toInt(&ok);
  // An invalid year throws before the form is changed.
  if (!ok) throw Exception("'" + FYear->currentText().toStdString() + "' is not a valid integer value");
  OXNFormReportData& form = *FFormView.Report();
  const bool isNew = FFormView.NewForm();
  form.SetYear(static_cast<uint16_t>(year));
  form.SetMonth(static_cast<uint16_t>(FMonth->currentIndex() + 1));
  form.SetDescription(FDescription->text().toStdString());
  // For a stored form, mode 1 saves to a new node and mode 0 forces a save of the description. For
  // a new form, both arguments are false.
  FFormView.Save2(!isNew && FSaveMode->checkedId() == 1, !isNew && FSaveMode->checkedId() == 0);
  SetModalResult(drOK);
  close();
  return true;
}

}  // namespace kv
