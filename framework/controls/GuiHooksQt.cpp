#include "framework/controls/GuiHooksQt.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/CommonUtils.h"
#include "framework/EntryFileConfiguration.h"
#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/BaseCaption.h"
#include "framework/controls/ControlCommands.h"
#include "framework/controls/CrashReportBox.h"
#include "framework/controls/GenFormConfig.h"
#include "framework/controls/QtStrings.h"
#include "platform/SettingsStore.h"

namespace zv {
namespace {

bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// The settings store reports from any thread, also from inside a save that holds its locks: a box is
// only ever queued, and shown from the event loop.
class TQtSettingsReporter final : public ISettingsReporter {
public:
  void ReportProblem(const std::string& message) override {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::lock_guard<std::mutex> guard(FLock);
    // Held for a window that may never come (a program without one): only the latest few.
    if (FPending.size() >= MaxHeld) FPending.erase(FPending.begin());
    FPending.push_back(message);
    QueueLocked();
  }

  void ShowOver(QWidget& window) {
    std::lock_guard<std::mutex> guard(FLock);
    FWindow = &window;
    FShown = true;
    QueueLocked();
  }

private:
  static constexpr std::size_t MaxHeld = 8;

  void QueueLocked() {
    if (!FShown || FQueued || FPending.empty() || !QCoreApplication::instance()) return;
    FQueued = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { Show(); }, Qt::QueuedConnection);
  }

  // GUI thread. What comes while a box is open waits for it to close and then shows in the next one.
  void Show() {
    if (FShowing) return;
    FShowing = true;
    for (;;) {
      std::string text;
      {
        std::lock_guard<std::mutex> guard(FLock);
        FQueued = false;
        if (!FWindow) FShown = false;  // the window is gone: standard error alone from now on
        if (FShown)
          for (const std::string& message : FPending) text += (text.empty() ? "" : "\n\n") + message;
        FPending.clear();
      }
      if (text.empty()) break;
      AdvMessageDlg(text, mtWarning, MsgDlgButtons({mbOK}), 0);
    }
    FShowing = false;
  }

  std::mutex FLock;  // guards the fields below but FShowing
  std::vector<std::string> FPending;
  QPointer<QWidget> FWindow;  // read and written on the GUI thread only
  bool FShown = false;
  bool FQueued = false;
  bool FShowing = false;  // GUI thread only
};

TQtSettingsReporter& SettingsReporter() {
  static TQtSettingsReporter reporter;
  return reporter;
}

// A worker thread never waits on the GUI thread: boxes asked for elsewhere are queued to it.
void ShowCriticalBox(const QString& caption, const QString& text) {
  auto show = [caption, text] { QMessageBox::critical(QApplication::activeWindow(), caption, text); };
  if (OnGuiThread())
    show();
  else if (qApp)
    QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
}

}  // namespace

QEvent::Type TPostedMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void TQtGuiHooks::ShowErrorBox(const std::string& caption, const std::string& text) {
  ShowCriticalBox(ToQString(caption), ToQString(text));
}

void TQtGuiHooks::ShowExceptionReport(const std::string& className, const std::string& message) {
  ReportException(className, message);
}

int TQtGuiHooks::GetScreenCursor() { return FCursor; }

void TQtGuiHooks::SetScreenCursor(int cursor) {
  if (!OnGuiThread() || cursor == FCursor) return;
  if (FCursor != crDefault) QApplication::restoreOverrideCursor();
  if (cursor != crDefault)
    QApplication::setOverrideCursor(QCursor(cursor == crHourGlass ? Qt::WaitCursor : Qt::ArrowCursor));
  FCursor = cursor;
}

bool TQtGuiHooks::IsFontInstalled(const std::string& family) {
  return QFontDatabase::families().contains(ToQString(family), Qt::CaseInsensitive);
}

int TQtGuiHooks::MeasureReferenceTextHeight() {
  // The reference text is 13 pixels high at 96 pixels per inch; scale by the screen's resolution.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  return std::max(1, static_cast<int>(std::lround(13.0 * dpi / 96.0)));
}

int TQtGuiHooks::MeasureTextWidth(const std::string& text) {
  return QFontMetrics(QApplication::font()).horizontalAdvance(ToQString(text));
}

void TQtGuiHooks::ApplyUiFont(TFormHandle form) {
  QWidget* widget = FormOf(form);
  const TFontSpec& ui = UiFont();
  if (ui.Name.empty() && ui.Size <= 0) return;
  const QFont old = widget->font();
  QFont font = old;
  if (!ui.Name.empty()) font.setFamily(ToQString(ui.Name));
  if (ui.Size > 0) font.setPointSize(ui.Size);
  // Controls that kept the form's font follow it; controls with a font of their own keep theirs.
  for (QWidget* child : widget->findChildren<QWidget*>()) {
    const QFont childFont = child->font();
    if (childFont.family() == old.family() && childFont.pointSize() == old.pointSize()) {
      QFont changed = childFont;
      changed.setFamily(font.family());
      changed.setPointSize(font.pointSize());
      child->setFont(changed);
    }
  }
  widget->setFont(font);
  const QSize minimum = widget->minimumSize();
  if (!minimum.isEmpty()) widget->setMinimumSize(ScaleForDpi(minimum.width()), ScaleForDpi(minimum.height()));
  const QSize maximum = widget->maximumSize();
  if (maximum.width() < QWIDGETSIZE_MAX && maximum.height() < QWIDGETSIZE_MAX)
    widget->setMaximumSize(ScaleForDpi(maximum.width()), ScaleForDpi(maximum.height()));
}

bool TQtGuiHooks::PostToWindow(TPostTarget window, uint32_t message, intptr_t wParam, intptr_t lParam) {
  if (!window || !qApp) return false;
  QCoreApplication::postEvent(PostTargetOf(window), new TPostedMessageEvent(message, wParam, lParam));
  return true;
}

TPoint TQtGuiHooks::GetCursorPosition() {
  const QPoint position = QCursor::pos();
  return TPoint{position.x(), position.y()};
}

bool TQtGuiHooks::IsCtrlDown() {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

int TQtGuiHooks::ScreenColorDepth() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->depth() : 24;
}

std::vector<std::string> TQtGuiHooks::OpenFormCaptions() {
  std::vector<std::string> captions;
  if (!OnGuiThread()) return captions;
  for (const QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible()) captions.push_back(widget->windowTitle().toStdString());
  // Document windows live inside the main window, not at the top level, and must count as well.
  // A window whose caption carries more than its name ("[42%] ", " (Animating)") names its base caption.
  for (const QWidget* widget : QApplication::allWidgets())
    if (qobject_cast<const QMdiSubWindow*>(widget) && !widget->isHidden()) {
      const QVariant base = widget->property(BaseCaptionProperty);
      captions.push_back((base.isValid() ? base.toString() : widget->windowTitle()).toStdString());
    }
  return captions;
}

std::string TQtGuiHooks::BrowseForFolder(TFormHandle owner, const std::string& caption, const std::string& initialFolder) {
  if (!OnGuiThread()) return {};
  return QFileDialog::getExistingDirectory(FormOf(owner), ToQString(caption), ToQString(initialFolder))
      .toStdString();
}

void InstallQtGuiHooks() {
  static TQtGuiHooks hooks;
  SetMainThread();
  InstallGuiErrorReports(&hooks);
  InstallGuiDesktop(&hooks);
  InstallGuiFonts(&hooks);
  InstallGuiWindows(&hooks);
  InitUiFont();
  InstallQtFormLayoutHook();
  InstallWindowFitter();
  InstallClippedTextTips();
  InstallMnemonicClicks();
}

void InstallProgramHooks() {
  InstallQtGuiHooks();
  InstallQtMessageDialogHook();
  InstallSettingsReporter(&SettingsReporter());
  InstallEntryFileConfiguration();
  RegisterControlCommands();
}

void ShowSettingsProblems(QWidget& window) { SettingsReporter().ShowOver(window); }

}  // namespace zv
