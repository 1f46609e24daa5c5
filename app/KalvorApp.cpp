// The windowing side of the application object (KalvorApp.h).
#include "app/KalvorApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/AutoUpdateFrm.h"
#include "app/KVXPViewFrm.h"
#include "app/core/SingleInstance.h"
#include "app/core/StandardTexts.h"
#include "app/core/VXCustomization.h"
#include "bridge/QtBridge.h"
#include "dbforms/OXNFrm.h"
#include "explorer/OXNDetailViews.h"
#include "vx/AutoComplete.h"
#include "vx/VXLib.h"
#include "vx/VXLibSettings.h"
#include "sql/SQLStorageParams.h"

#ifndef KALVOR_FILE_VERSION
// A build that does not define KALVOR_FILE_VERSION reports this placeholder through FileVersion.
#define KALVOR_FILE_VERSION "0.0.0.0"
#endif

namespace kv {

namespace {

// The process start, for the probe's figure.
const auto kProcessStart = std::chrono::steady_clock::now();

// Turns a handle from Windows() back into its form. The pointer is only valid for handles that
// came from the forms list; const is dropped so the form can be asked, raised and closed.
OXNForm* FormOf(IDBWindowList::TWindow window) { return const_cast<OXNForm*>(static_cast<const OXNForm*>(window)); }

// The start probe's folder of pictures ("-": none), or nullptr without the probe.
const char* ProbeFolder() {
  // An unset or empty variable both mean no probe, so setting it to "" turns the probe off.
  const char* probe = std::getenv("KALVOR_START_PROBE");
  return probe != nullptr && *probe != '\0' ? probe : nullptr;
}

// The probe's picture of a window, whole or none: written beside its name, then renamed.
void SaveProbePicture(QWidget& window, const std::string& folder, const std::string& name) {
  // The value "-" keeps the probe's standard-output lines but writes no pictures.
  if (folder == "-") return;
  const std::string file = folder + "/" + name;
  // For example, folder "/tmp/p" and name "explorer-1.png" are saved as
  // "/tmp/p/explorer-1.png.part" and then renamed, so a reader watching the folder sees only
  // finished files.
  window.grab().save(QString::fromStdString(file + ".part"), "PNG");
  std::rename((file + ".part").c_str(), file.c_str());
}

}  // namespace

// ---- Polish standard texts ------------------------------------------------------------------------------------

QString TPolishTranslator::translate(const char* /*context*/, const char* sourceText, const char* /*disambiguation*/,
                                     int /*n*/) const {
  // An empty QString tells Qt this translator has no text, so the next translator or the English
  // source is used.
  if (sourceText == nullptr) return {};
  // The exact source text is tried first, so a text listed both with and without "&" takes the
  // plain entry.
  if (auto polish = PolishStandardText(sourceText)) return QString::fromStdString(*polish);
  // Qt names some buttons without their accelerator ("Retry" for "&Retry").
  if (auto polish = PolishStandardText(std::string("&") + sourceText)) return QString::fromStdString(*polish);
  // Not one of the program's texts: Qt falls back to qtbase_pl, when it was installed, or to the
  // English text.
  return {};
}

TPolishTranslations::TPolishTranslations() {
  // QTranslator::load with this locale tries "qtbase_pl_PL" and then "qtbase_pl" in Qt's
  // translations folder.
  FQtLoaded = FQt.load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // The translator is installed only when found, and the destructor checks the same flag before
  // removing it.
  if (FQtLoaded) QCoreApplication::installTranslator(&FQt);
  QCoreApplication::installTranslator(&FProgram);  // installed last, asked first
}

TPolishTranslations::~TPolishTranslations() {
  // The translators are removed in the reverse order of installing them.
  QCoreApplication::removeTranslator(&FProgram);
  if (FQtLoaded) QCoreApplication::removeTranslator(&FQt);
}

// ---- Database windows -------------------------------------------------------------------------------------------

std::vector<IDBWindowList::TWindow> TQtDBWindowList::Windows() const {
  // A snapshot of the list at this moment, so callers can close or remove windows while walking
  // the returned vector.
  std::vector<TWindow> out;
  const OXNFormsList& list = GetOXNFormsList();
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// A form already removed from the list gives -1 and so false, even while the widget still exists.
bool TQtDBWindowList::Listed(TWindow window) const { return GetOXNFormsList().IndexOf(FormOf(window)) >= 0; }

bool TQtDBWindowList::CanBeClosed(TWindow window, bool dontAskUser) {
  // The form itself decides whether to ask the user; dontAskUser is passed on unchanged.
  return FormOf(window)->CanBeClosed(dontAskUser);
}

void TQtDBWindowList::BringToFront(TWindow window) {
  OXNForm* form = FormOf(window);
  form->raise();
  form->activateWindow();
}

// Any top-level Qt window can come back here, not only a database form, and it can be null.
IDBWindowList::TWindow TQtDBWindowList::ActiveWindow() const { return QApplication::activeWindow(); }

void TQtDBWindowList::Activate(TWindow window) {
  // A plain QWidget cast rather than FormOf, because the handle may come from ActiveWindow and
  // need not be a database form.
  auto* widget = const_cast<QWidget*>(static_cast<const QWidget*>(window));
  widget->raise();
  widget->activateWindow();
}

void TQtDBWindowList::RequestClose(TWindow window, bool force, bool dbFailure) {
  OXNForm* form = FormOf(window);
  // Both flags are set before close() so the form's close handling already sees them.
  form->SetForceClose(force);
  form->SetDBFailure(dbFailure);
  form->close();
}

// Drops the form from the list only; the window itself is not closed here.
void TQtDBWindowList::Remove(TWindow window) { GetOXNFormsList().Remove(FormOf(window)); }

// ---- One explorer window ------------------------------------------------------------------------------------------

class TKalvorApplication::TViewAdapter : public IAppView {
 public:
  // The IAppView of one explorer window. The owner reference lets ShowAndActivate start the start
  // probe.
  TViewAdapter(TKalvorApplication& owner, TOXNViewForm* form) : FOwner(owner), FForm(form) {}
  void SetDatabase(TBaseDBTree* database) override { FForm->SetDatabase(database); }
  void SetAppModel(OXNAppModel model) override { FForm->SetAppModel(model); }
  // The base window's own clear: it runs also while the window is being destroyed.
  void Clear() override { FForm->TOXNViewForm::Clear(); }
  // Shown, raised and activated in that order, then the probe is set up for a picture once the
  // window is painted.
  void ShowAndActivate() override {
    FForm->show();
    FForm->raise();
    FForm->activateWindow();
    FOwner.Probe(FForm);
  }
  void RequestClose() override { FForm->close(); }
  void SetViewEnabled(bool enabled) override { FForm->setEnabled(enabled); }
  bool ViewFocused() const override { return FForm->isActiveWindow(); }
  void SaveDetailViewState() override {
    // Not every window has a detail view, so this is a no-op without one.
    if (FForm->TreeDetailView != nullptr) FForm->TreeDetailView->SaveDetailViewState();
  }

 private:
  TKalvorApplication& FOwner;
  TOXNViewForm* FForm;
};

// ---- The application's windowing side ------------------------------------------------------------------------------

TKalvorApplication::TKalvorApplication() = default;

// The views go before the members, so their ViewDestroyed calls still find FViews and FApp.
TKalvorApplication::~TKalvorApplication() { DestroyViews(); }

void TKalvorApplication::DestroyViews() {
  // The notifier goes first, so no wake can open a window while the others are being destroyed.
  delete FWakeNotifier;
  FWakeNotifier = nullptr;
  while (!FViews.empty()) delete FViews.begin()->first;  // each tells ViewDestroyed, which drops it
}

void TKalvorApplication::WatchSecondStarts(TSingleInstance& instance) {
  // A negative handle means there is no listening socket, so second starts are not watched.
  if (instance.ListenHandle() < 0) return;
  FWakeNotifier = new QSocketNotifier(instance.ListenHandle(), QSocketNotifier::Read);
  // The instance is captured by reference and must outlive the notifier, which DestroyViews
  // deletes.
  QObject::connect(FWakeNotifier, &QSocketNotifier::activated, [this, &instance] {
    if (instance.AcceptWake()) WakeUp();
  });
}

void TKalvorApplication::WakeUp() {
  std::vector<TOXNViewForm*> explorers;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* explorer = dynamic_cast<TOXNViewForm*>(widget); explorer != nullptr && explorer->isVisible())
      explorers.push_back(explorer);
  for (TOXNViewForm* explorer : explorers) {
    // Clears only the minimised bit, so a maximised window comes back maximised.
    if (explorer->isMinimized()) explorer->setWindowState(explorer->windowState() & ~Qt::WindowMinimized);
    explorer->raise();
  }
  // Without a new window or a modal one, the first visible explorer window gets the focus.
  QWidget* front = explorers.empty() ? nullptr : explorers.front();
  if (FApp != nullptr) {
    // A growing view count is the only sign that CreateView made a window; the last view is the
    // new one, and its form is found by matching adapters in FViews.
    const int before = FApp->ViewCount();
    UIBridge::Guarded(nullptr, [this] { FApp->CreateView(); });
    if (FApp->ViewCount() > before)
      for (const auto& [form, adapter] : FViews)
        if (adapter.get() == FApp->GetView(FApp->ViewCount() - 1)) front = form;
  }
  // A modal window wins, because the explorer windows cannot take input while it is open.
  if (QWidget* modal = QApplication::activeModalWidget()) front = modal;
  if (front == nullptr) return;
  front->raise();
  front->activateWindow();
}

IAppView* TKalvorApplication::CreateViewWindow() {
  // The form gets this object as its host. FViews keeps the adapter, keyed by the form, until
  // ViewDestroyed drops it.
  auto* form = new TKVXPViewForm(*this);
  auto adapter = std::make_unique<TViewAdapter>(*this, form);
  IAppView* view = adapter.get();
  FViews.emplace(form, std::move(adapter));
  return view;
}

void TKalvorApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TKalvorApplication::Quit() { QCoreApplication::quit(); }

void TKalvorApplication::ShowErrorBox(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok);
  // With the probe, ProbeBox shows and closes the box instead of the blocking exec().
  if (!ProbeBox(box)) box.exec();
}

bool TKalvorApplication::ProbeBox(QMessageBox& box) {
  const char* probe = ProbeFolder();
  if (probe == nullptr) return false;
  // Boxes are numbered from 1 in the order they appear, giving box-1.png, box-2.png and so on.
  const int number = ++FShownBoxes;
  box.show();
  // One round of events lets the box lay out and paint before grab() takes the picture.
  QCoreApplication::processEvents();  // laid out and painted
  SaveProbePicture(box, probe, "box-" + std::to_string(number) + ".png");
  std::printf("kvmain: box %d: %s: %s\n", number, box.windowTitle().toUtf8().constData(),
              box.text().toUtf8().constData());
  std::fflush(stdout);
  // Closed by the program itself, so a start test never waits on a user.
  box.close();
  return true;
}

void TKalvorApplication::ShowInfoBox(const std::string& text, const std::string& caption) {
  // Parented to the active window, which can be null; the box is then centred on its own.
  QMessageBox::information(QApplication::activeWindow(), QString::fromStdString(caption), QString::fromStdString(text));
}

bool TKalvorApplication::AskYesNo(const std::string& text, const std::string& caption) {
  return QMessageBox::question(QApplication::activeWindow(), QString::fromStdString(caption),
                               QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Takes the caption before the text, unlike AskYesNo. Any answer but Retry, including closing the
// box, counts as Cancel.
bool TKalvorApplication::AskRetry(const std::string& caption, const std::string& text) {
  return QMessageBox::critical(QApplication::activeWindow(), QString::fromStdString(caption),
                               QString::fromStdString(text), QMessageBox::Retry | QMessageBox::Cancel) ==
         QMessageBox::Retry;
}

TGuiDispatcher TKalvorApplication::GuiDispatcher() {
  return [](std::function<void()> call) {
    // Without an application object the call is dropped silently rather than queued.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;  // the event loop is gone: nothing runs any more
    // A queued call on the application object runs later on that object's thread, the GUI thread,
    // through UIBridge::Guarded.
    QMetaObject::invokeMethod(
        app, [call = std::move(call)] { UIBridge::Guarded(nullptr, call); }, Qt::QueuedConnection);
  };
}

void TKalvorApplication::ShowUpdateWindow(TAutoupdate& engine, IAppView* owner) {
  // An owner that is not one of this object's views leaves the update window without a parent.
  QWidget* ownerWindow = nullptr;
  for (const auto& [form, adapter] : FViews)
    if (adapter.get() == owner) ownerWindow = form;
  auto window = std::make_unique<TAutoUpdateForm>(ownerWindow, VXCustomization().UrlDostawcy());
  window->SetAutoupdate(&engine);
  // The unique_ptr frees the window once the modal ShowModal returns.
  window->ShowModal(true);
}

void TKalvorApplication::CreateView() {
  if (FApp != nullptr) FApp->CreateView();
}

void TKalvorApplication::ViewDestroyed(TOXNViewForm& view) {
  // A form that was never registered, or is already dropped, is ignored, so a second call does
  // nothing.
  const auto it = FViews.find(&view);
  if (it == FViews.end()) return;
  // The adapter is moved out before the erase so it stays alive while FApp->ViewDestroyed still
  // uses its address. The erase itself lets DestroyViews' loop reach the next form.
  std::unique_ptr<TViewAdapter> adapter = std::move(it->second);
  FViews.erase(it);
  if (FApp != nullptr) FApp->ViewDestroyed(adapter.get());
}

bool TKalvorApplication::CanCloseMe(TOXNViewForm& view) {
  const auto it = FViews.find(&view);
  // Without an application object, or for an unknown form, closing is allowed.
  if (FApp == nullptr || it == FViews.end()) return true;
  return FApp->CanCloseMe(it->second.get());
}

void TKalvorApplication::CheckAutoUpdate(TOXNViewForm& view) {
  if (FApp == nullptr) return;
  const auto it = FViews.find(&view);
  // An unknown form still runs the check, with no owner view.
  FApp->CheckAutoUpdate(true, it != FViews.end() ? it->second.get() : nullptr);
}

void TKalvorApplication::ShowConfigForm() {
  if (FApp != nullptr && FApp->RootWorkSpace() != nullptr) FApp->RootWorkSpace()->ShowConfigForm(false);
}

bool TKalvorApplication::DatabaseOpened() const {
  return FApp != nullptr && FApp->RootWorkSpace() != nullptr && FApp->RootWorkSpace()->DatabaseOpened();
}

std::string TKalvorApplication::DatabaseName() const {
  // Without an application object or its settings node the name is empty.
  if (FApp == nullptr || FApp->SettingsNode() == nullptr) return {};
  return FApp->RootWorkSpace()->DatabaseName();
}

std::string TKalvorApplication::ServerName() const {
  if (FApp == nullptr || FApp->SettingsNode() == nullptr) return {};
  return FApp->RootWorkSpace()->ServerName();
}

std::string TKalvorApplication::LocalStoragePath() const {
  // Without an application object the documents folder is used.
  return FApp != nullptr ? FApp->LocalStoragePath() : VXLib::AppDocumentsFolder();
}

bool TKalvorApplication::UseCustomStoragePath() const { return FApp != nullptr && FApp->UseCustomStoragePath(); }

void TKalvorApplication::SetStoragePath(const std::string& path, bool useCustom) {
  if (FApp == nullptr) return;
  // The path is stored before the flag that says whether it is used.
  FApp->SetLocalStoragePath(path);
  FApp->SetUseCustomStoragePath(useCustom);
}

TOXNBrandingLinks TKalvorApplication::BrandingLinks() const {
  const TVXCustomization& b = VXCustomization();
  // The fields go in this order: first address, its anchor, second address, its anchor.
  return {b.UrlDostawcy(), b.AnchorDostawcy(), b.UrlDostawcy2(), b.AnchorDostawcy2()};
}

std::string TKalvorApplication::FileVersion() const { return KALVOR_FILE_VERSION; }

std::string TKalvorApplication::DataFolder() const { return VXLib::AppDocumentsFolder(); }

TSQLParamsOxnara& TKalvorApplication::SettingsStore() { return VXLib::SettingsDB(); }

TAutoComplete* TKalvorApplication::AutoComplete() { return GetAutoComplete(); }

void TKalvorApplication::Probe(TOXNViewForm* form) {
  const char* probe = ProbeFolder();
  if (probe == nullptr) return;
  // Explorer windows are numbered from 1, so the first one shown is explorer-1.png.
  const int number = ++FShownViews;
  const std::string folder = probe;
  // QPointer becomes null if the window is deleted before the timer fires, and the callback then
  // returns early.
  QPointer<TOXNViewForm> window(form);
  // Once the window has been laid out and painted.
  QTimer::singleShot(0, [this, window, number, folder] {
    if (window.isNull()) return;
    SaveProbePicture(*window, folder, "explorer-" + std::to_string(number) + ".png");
    // The milliseconds are counted from kProcessStart, set when this file's statics were
    // initialised at start-up.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kProcessStart).count();
    std::printf("kvmain: explorer %d shown after %lld ms\n", number, static_cast<long long>(ms));
    std::fflush(stdout);
    const char* quit = std::getenv("KALVOR_START_PROBE_QUIT");
    // Only after the first explorer window, and only for the exact value "1", so a test run closes
    // once.
    if (number == 1 && quit != nullptr && std::string(quit) == "1" && FApp != nullptr)
      UIBridge::Guarded(nullptr, [this] { FApp->CloseAllViews(false, false); });
  });
}

}  // namespace kv
