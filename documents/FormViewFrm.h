// TFormViewForm: the window of one filled tax form ("Dokument"): the main form and each of its appendices in
// a page view of its own (TOXNFormView) on a tab, the docked panes "Komunikaty" (the validation messages)
// and "Objaśnienia" (the explanation pages), the page box, saving into the database or to a ".frd" file,
// opening, importing and exporting such files, the window state kept per form definition, the close
// question and the caption; and the commands that hand the form to other windows (printing, sending, the
// receipt, properties, the PIT wizard, the payment transfer form, a new appendix), each reached through
// TFormViewServices, which the program installs. Opened by the form lists, the transfer order and the
// PIT wizard (EditForm, EditForm2). Its rules without a display are documents/core/FormViewFormCore.h.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "core/ScopedInstall.h"
#include "dbforms/InfoFrm.h"
#include "definitions/FormDefinition.h"
#include "documents/core/FormViewFormCore.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QLabel;
class QListWidget;
class QMainWindow;
class QMenu;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTextBrowser;
class QToolBar;
class QDockWidget;

namespace kv {

class OXNFormReportData;
class TOXNFormView;
class TPrzelewPodatkowy;
class TFormViewForm;
struct OXNFormField;
struct TFieldBalloon;

// What the document window's commands ask of the windows above this library; an empty entry leaves its
// command disabled (the PIT wizard and the sending commands hidden).
struct TFormViewServices {
  // The settings store of the window state; none: the state is neither read nor written.
  TSQLParamsOxnara* Settings = nullptr;
  // The print dialog over the form of the current tab (form) shown by view (its preview takes the page
  // images from the view), truly modal, started with the defaults; answers whether it printed. The window
  // has checked the printers and the form's errors before.
  std::function<bool(TFormViewForm& window, OXNFormReportData& form, TOXNFormView& view,
                     const TFormPrintDefaults& defaults)>
      Print;
  // The sending window on the main form, truly modal; getUPO fetches the official receipt at once.
  // Answers whether it ended with OK.
  std::function<bool(TFormViewForm& window, OXNFormReportData& form, bool getUPO)> Send;
  // The receipt of a sent declaration as a new filled form ("UPO_4"), or nullptr when it cannot be made.
  std::function<std::unique_ptr<OXNFormReportData>(TFormViewForm& window, OXNFormReportData& form)> MakeReceipt;
  // The properties dialog on the main form (semi-modal).
  std::function<void(TFormViewForm& window, OXNFormReportData& form)> Properties;
  // The appendix chooser on the main form, modal: the chosen appendix type, or none.
  std::function<std::optional<TAppendixInfo>(TFormViewForm& window, OXNFormReportData& form)> ChooseAppendix;
  // The PIT wizard on the declaration's answers.
  std::function<void(TFormViewForm& window, OXNFormReportData& form)> PITCreator;
  // Whether the PIT wizard and the sending commands apply to the form (the wizard's CreatorID, the XML
  // builder of the form).
  std::function<bool(OXNFormReportData& form)> CanSend;
  // The description the update manifest gives a documentation file (by its file name), or none for a file
  // it does not list; without it the "Dokumentacja" submenu stays empty and disabled.
  std::function<std::optional<std::string>(const std::string& fileName)> DocumentDescription;
};
// Installs the services for the scope's life.
[[nodiscard]] TScopedInstall<TFormViewServices> InstallFormViewServices(TFormViewServices services);
const TFormViewServices& FormViewServices();

// What the window asks the user; the defaults are the program's boxes and file dialogs, tests answer.
struct TFormViewPrompts {
  // A question box (header, text, buttons, picture).
  std::function<TDialogResult(const std::string& header, const std::string& text, TButtonsSet buttons,
                              TInfoPictures picture)>
      Ask;
  // An error box with its caption.
  std::function<void(const std::string& text, const std::string& caption)> Error;
  // The ".frd" file to open, or empty; the file to save into (initial name given), or empty.
  std::function<std::string()> OpenFileName;
  std::function<std::string(const std::string& initialName)> SaveFileName;
  // The period and description dialog ("Zapisz formularz"); answers whether it saved.
  std::function<bool(TFormViewForm& window, bool promptForFormParams)> SaveDialog;
};

class TFormViewForm : public OXNForm {
 public:
  TFormViewForm(TBaseDBTree* dbo, QWidget* aOwner = nullptr, bool autoFree = true, bool topLevel = true);
  ~TFormViewForm() override;

  // Makes the window, sets its properties (the report last) and shows it modeless. The window is
  // auto-freed; it owns the report when freeReport.
  static TFormViewForm* EditForm(TBaseDBTree* dbo, OXNFormReportData* report, const std::string& formCaption,
                                 const TGUID* lookUpRoot, bool newForm, bool freeReport, bool canSave);
  // As EditForm for the PIT wizard, with an owner window: no form caption or look-up root (the filled
  // form keeps neither), the report owned and savable.
  static TFormViewForm* EditForm2(QWidget* aOwner, TBaseDBTree* dbo, OXNFormReportData* report, bool newForm);

  OXNFormReportData* Report() const { return FReport; }
  void SetReport(OXNFormReportData* report);
  const std::string& FormCaption() const { return FFormCaption; }
  void SetFormCaption(const std::string& value);
  const TGUID& LookUpRoot() const { return FLookUpRoot; }
  void SetLookUpRoot(const TGUID& value) { FLookUpRoot = value; }
  bool FreeReport() const { return FFreeReport; }
  void SetFreeReport(bool value) { FFreeReport = value; }
  bool NewForm() const { return FNewForm; }
  void SetNewForm(bool value) { FNewForm = value; }
  bool CanSave() const { return FCanSave; }
  void SetCanSave(bool value);
  const std::string& FileName() const { return FFileName; }

  TFormViewPrompts Prompts;

  // ---- views and tabs --------------------------------------------------------------------------------
  TOXNFormView& MainView() const { return *FViews.front(); }
  TOXNFormView& CurrentView() const;
  int ViewCount() const { return static_cast<int>(FViews.size()); }
  TOXNFormView& View(int index) const { return *FViews.at(static_cast<size_t>(index)); }
  QTabBar& TabBar() const { return *FTabBar; }
  void RebuildViews();
  void ShowView(TOXNFormView& view);
  // Tab 0 closes the window; another tab asks and removes its appendix.
  void CloseTab(int index);

  // ---- validation, saving, loading ---------------------------------------------------------------------
  bool Validate();
  void ShowErrors();
  QListWidget& ErrorList() const { return *FErrorList; }
  // Commits the field being edited in the current view.
  void CommitEdit();
  bool Save(bool promptForFormParams);
  void Save2(bool saveAsNew, bool descChanged);
  void SaveToDB(bool saveAsNewNode, bool forceSave);
  // False when the file dialog was cancelled.
  bool SaveToFile(bool saveAsNewFile);
  // Otwórz (validate false) and Importuj (validate true).
  void LoadFromFile(bool validate);
  bool CanBeClosed(bool dontAskUser) override;
  void UpdateCaption();

  // ---- commands ----------------------------------------------------------------------------------------
  void Print();
  void Send();
  void ShowReceipt();
  void ShowProperties();
  void PrintPayment();
  void AddAppendix();
  void RunCommand(const std::function<void()>& command);

  // ---- window state ------------------------------------------------------------------------------------
  void LoadFormState();
  void SaveFormState();
  // Whether the print dialog has a printer to offer (its PDF file printer at least); tests answer.
  std::function<bool()> PrintersInstalled;
  // The area the window is fitted into (the screen's available area); tests set their own.
  std::function<TOXNRect()> WorkArea;

  // The actions by their names (actSave, actOpen, ...), nullptr for an unknown name.
  QAction* Action(const std::string& name) const;
  QDockWidget& MessagesPane() const { return *FMessagesPane; }
  QDockWidget& ExplanationsPane() const { return *FExplanationsPane; }
  QTextBrowser& Browser(int index) const { return *FBrowsers.at(static_cast<size_t>(index)); }
  QLabel& StatusLabel() const { return *FStatus; }
  QSpinBox& PageBox() const { return *FPageBox; }

 protected:
  void DoBeforeShow() override;
  void DoClosed() override;
  bool CloseQuery() override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildActions();
  void BuildLayout();
  TOXNFormView& AddView(const std::string& caption);
  void InstallViewHooks(TOXNFormView& view, QTextBrowser& browser);
  void RemoveView(int index);
  void PageChanged(TOXNFormView& view);
  void PageBoxChanged(int value);
  void OnValidate();
  void UpdateMessagesPane();
  void UpdateExplanationsPane();
  void UpdateDocumentationMenu();
  void OpenDocumentation(const std::string& fileName, const std::string& description);
  void ErrorActivated(int row);
  void SetZoomMode(int mode);
  bool ConfirmSaveWithErrors();
  bool ConfirmWithErrors(const std::string& text);
  void ApplyReportCommands();
  bool ShowSaveDialog(bool prompt);
  void ShowBalloon(const TFieldBalloon& balloon, TOXNFormView& view, const OXNFormField& field);
  // The name of the tax office of that code in the tax-office list of the window's database; empty when
  // none matches.
  std::string TaxOfficeName(const std::string& code) const;

  OXNFormReportData* FReport = nullptr;
  bool FNewForm = false;
  bool FFreeReport = false;
  bool FCanSave = true;
  std::string FFormCaption;
  TGUID FLookUpRoot;
  std::string FFileName;
  std::unique_ptr<TPrzelewPodatkowy> FPrzelew;
  std::vector<TOXNFormView*> FViews;
  std::vector<QTextBrowser*> FBrowsers;
  int FNextViewNumber = 1;
  bool FViewChanging = false;
  bool FFormShown = false;
  bool FFormStateLoading = false;
  bool FErrorsAutoShow = false;
  bool FErrorsAutoHide = true;
  std::vector<OXNFormReportData*> FErrorForms;  // the form and field of each entry of the list
  std::vector<std::string> FErrorFields;

  QMainWindow* FMain = nullptr;
  QTabBar* FTabBar = nullptr;
  QStackedWidget* FViewStack = nullptr;
  QStackedWidget* FBrowserStack = nullptr;
  QDockWidget* FMessagesPane = nullptr;
  QDockWidget* FExplanationsPane = nullptr;
  QListWidget* FErrorList = nullptr;
  QLabel* FStatus = nullptr;
  QSpinBox* FPageBox = nullptr;
  QLabel* FBalloon = nullptr;
  int FBalloonTag = 0;
  QMenu* FDocumentationMenu = nullptr;
  std::vector<std::pair<std::string, QAction*>> FActions;
};

// "Zapisz formularz": the period and description of a form being saved; "&Zapisz" writes them into the
// window's main form and saves it (Save2), "&Anuluj" cancels.
class TFormSaveForm : public OXNForm {
 public:
  TFormSaveForm(TBaseDBTree* dbo, TFormViewForm& formView, bool prompt);
  QComboBox* YearBox() const { return FYear; }
  QComboBox* MonthBox() const { return FMonth; }
  QLineEdit* DescriptionEdit() const { return FDescription; }
  // Index 0 "Tylko zmienić opis", 1 "Jako nowy formularz"; hidden for a new form.
  QButtonGroup* SaveModeGroup() const { return FSaveMode; }
  // "&Zapisz": false (the dialog stays) when the year is no number.
  bool SaveClicked();

 private:
  TFormViewForm& FFormView;
  QComboBox* FYear = nullptr;
  QComboBox* FMonth = nullptr;
  QLineEdit* FDescription = nullptr;
  QButtonGroup* FSaveMode = nullptr;
};

}  // namespace kv
