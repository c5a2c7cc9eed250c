#include "ui/main/MainStartup.h"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <typeinfo>
#include <unistd.h>

#include "compiler/CompImages.h"
#include "compiler/CompParameters.h"
#include "compiler/CompX86Generator.h"
#include "document/FracRenderManager.h"
#include "document/ui/FracRenderOpen.h"
#include "document/ui/FracRenderSound.h"
#include "engine/FracColorMapping.h"
#include "foundation/GenProgram.h"
#include "foundation/GenRandom.h"
#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenInit.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/CrashReportBox.h"
#include "framework/controls/GenHelp.h"
#include "framework/controls/GuiHooksQt.h"
#include "framework/controls/QtStrings.h"
#include "firststart/AutoSetup.h"
#include "firststart/FileAssociations.h"
#include "network/ClientConnections.h"
#include "network/ui/ServerForms.h"
#include "network/ui/ServerMode.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FileHistory.h"
#include "ui/main/AboutForm.h"
#include "ui/main/AssociationsForm.h"
#include "ui/main/WelcomeForm.h"
#include "ui/base/Hooks.h"
#include "platform/LocalInstance.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/MainStartupReport.h"

namespace zv {

namespace {

QPointer<QWidget> gSplash;
// How a later start of the server reaches the running one.
TServerHandOff gServerHandOff;
// The server runs its window on a desktop, and headless without a display.
bool gServerWindow = false;

// Failures that mean a fault in the program rather than in what the user asked for.
bool IsFault(const std::exception& error) {
  return dynamic_cast<const std::logic_error*>(&error) || dynamic_cast<const std::bad_alloc*>(&error) ||
         dynamic_cast<const std::bad_cast*>(&error);
}

// Every exception an event handler lets go reaches the error box, never the event loop.
class TProgramApplication : public QApplication {
public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      Report(error);
    } catch (...) {
      Report(std::runtime_error("Unknown error"));
    }
    return false;
  }

private:
  static void Report(const std::exception& error) {
    if (IsFault(error)) {
      AdvMessageDlg(std::string("If you mail a bug report, please include a detailed description\r\n"
                                "of what caused the error to occur, with steps to reproduce it.\r\n\r\n") +
                        error.what(),
                    mtError, MsgDlgButtons({mbOK}), 0);
      return;
    }
    if (TMainForm* main = MainForm())
      main->PostError(error);
    else
      ShowHandlerException(error);
  }
};

// The main window opens the command line's documents (or runs the start-up action) once it has shown,
// so that it shows without waiting for them: the request it posts itself is held until its first
// expose. A window that is not exposed soon (started minimized, on another desktop) opens them all the
// same.
class TOpenWhenShown : public QObject {
public:
  explicit TOpenWhenShown(TMainForm& main) : QObject(&main) { main.installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != TPostedMessageEvent::EventType() ||
        static_cast<TPostedMessageEvent*>(event)->Message != WM_OPENCOMMANDLINE)
      return false;
    auto* main = static_cast<TMainForm*>(watched);
    main->removeEventFilter(this);
    const auto open = [main = QPointer<TMainForm>(main), done = std::make_shared<bool>(false)] {
      if (!main || *done) return;
      *done = true;
      QCoreApplication::postEvent(main, new TPostedMessageEvent(WM_OPENCOMMANDLINE, 0, 0));
    };
    RunWhenExposed(*main, open);
    QTimer::singleShot(ExposeWait, main, open);
    return true;
  }

private:
  static constexpr int ExposeWait = 1000;  // milliseconds
};

std::string CurrentFolder() {
  std::string folder(4096, '\0');
  if (!::getcwd(folder.data(), folder.size())) return std::string();
  folder.resize(std::strlen(folder.c_str()));
  return folder;
}

}  // namespace

std::string InstanceVersionSuffix(const TProgramVersion& version) {
  std::string suffix = std::to_string(version.FMajor) + std::to_string(version.FMinor);
  if (version.FBeta > 0) suffix += "b" + std::to_string(version.FBeta);
  return suffix;
}

std::string InstanceBaseName(const TProgramVersion& version, bool serverMode) {
  return std::string(serverMode ? "Zarvex_Orbita_Server_Private_" : "Zarvex_Orbita_Private_") +
         InstanceVersionSuffix(version);
}

std::vector<std::string> HandOffArguments(const std::vector<std::string>& arguments, const std::string& workingFolder) {
  std::vector<std::string> result;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (i == 0 || argument.empty() || argument.front() == '/' || workingFolder.empty())
      result.push_back(argument);
    else
      result.push_back(workingFolder + (workingFolder.back() == '/' ? "" : "/") + argument);
  }
  return result;
}

void ShowSplashScreen() {
  auto* splash = new TAboutForm(nullptr, true);
  splash->setAttribute(Qt::WA_DeleteOnClose);
  splash->setWindowFlag(Qt::SplashScreen);
  splash->show();
  gSplash = splash;
  ReportWhenExposed(*splash, "splash");
  QCoreApplication::processEvents();
}

void CloseSplashScreen() {
  // Only the program closes the splash: it leaves splash mode first.
  if (auto* splash = qobject_cast<TAboutForm*>(gSplash.data())) splash->SetSplash(false);
  if (gSplash) gSplash->close();
  gSplash = nullptr;
}

QWidget* SplashScreen() { return gSplash; }

void InstallHelpAndClipboard() {
  InstallApplicationHelp(&HelpViewer());
  InstallClipboardMonitor(&ClipboardManager());
}

namespace {
// The Help of a formula, a colouring, a transformation or a class opens the help its entry names.
class TFormulaHelpOpener final : public IFormulaHelpHook {
public:
  void ShowFormulaHelp(const std::string& formulaFile, const std::string& helpFile, const std::string& topic) override {
    OpenFormulaHelp(ToQString(formulaFile), ToQString(helpFile), ToQString(topic));
  }
};
}  // namespace

void InstallMainProgramHooks(bool helpAndClipboard) {
  InstallProgramHooks();
  static TFormulaHelpOpener formulaHelp;
  InstallFormulaHelpHook(&formulaHelp);
  // Colourings' compiled code reaches the gradient through the engine's mappers, in server mode too.
  InstallColoringMapper();
  InstallServerWindow([](QWidget* parent) { ShowAboutBox(parent); });
  if (helpAndClipboard) InstallHelpAndClipboard();
}

int RunProgram(int argc, char** argv, const std::function<void(QApplication&)>& configure) {
  std::vector<std::string> arguments(argv, argv + argc);
  // The mode is the first parameter, after the program itself.
  const bool serverMode =
      IsServerModeArgument({arguments.begin() + std::min<std::size_t>(1, arguments.size()), arguments.end()});
  // Tool windows place their own top-level windows, which needs X11 (XWayland on a Wayland desktop).
  // The server shows its window on a desktop; without a display, or on the offscreen platform where
  // nobody would see it, it runs without one.
  const auto hasEnvironment = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  const bool display = hasEnvironment("DISPLAY") || hasEnvironment("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  gServerWindow = serverMode && display && !(platform && std::string(platform) == "offscreen");
  if (!platform) ::setenv("QT_QPA_PLATFORM", serverMode && !gServerWindow ? "offscreen" : "xcb", 1);

  // One instance per user, mode and version: a later start hands its documents to the first and ends.
  std::unique_ptr<TLocalInstance> instance;
  try {
    instance = std::make_unique<TLocalInstance>(InstanceFolder(),
                                                InstanceBaseName(ProgramInformation().GetVersion(), serverMode));
    switch (instance->Start(HandOffArguments(arguments, CurrentFolder()))) {
      case TLocalInstance::srHandedOff:
        return 0;
      case TLocalInstance::srNotAnswered:
        std::fputs("Zv5: the running instance did not answer\n", stderr);
        return 1;
      case TLocalInstance::srFirst:
        break;
    }
  } catch (const Exception& error) {
    // Without a private folder there is no single instance; the program runs all the same.
    std::fprintf(stderr, "Zv5: %s\n", error.what());
    instance.reset();
  }

  // Fontconfig reads its configuration and its font caches when the program first asks for a font, the
  // longest single step before the first window: a thread of its own does it while the application
  // object connects to the display.
  std::jthread fontConfiguration;
  if (!serverMode || gServerWindow) fontConfiguration = std::jthread([] { FcInit(); });
  TProgramApplication application(argc, argv);
  // The icon's images are decoded while the hooks are installed.
  DecodeApplicationIconAhead();
  QApplication::setApplicationName(QStringLiteral("Zarvex Orbita"));
  // Qt takes the user's locale; number text stays "." and "," whatever it is.
  std::setlocale(LC_NUMERIC, "C");
  if (fontConfiguration.joinable()) fontConfiguration.join();
  // The help viewer is made before the start-up checks, the clipboard manager once the splash shows.
  InstallMainProgramHooks(false);
  // After the main hooks: the window families it installs may replace the frame's entries.
  if (configure) configure(application);
  // Before the code generator's fault handler, which hands the faults that are not its own on to it.
  StartFatalSignalReport();
  SetApplicationIcon();
  ConfigManager();
  StartX86CodeGeneration(ConfigManager().General->GenerateSSE2Code);
  GetImageClass();

  // Start-up checks.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  if (serverMode) {
    InstallHelpAndClipboard();
    InitializationManager().Run();
    if (instance && instance->ListeningSocket() >= 0) {
      gServerHandOff.Socket = instance->ListeningSocket();
      gServerHandOff.Accept = [&instance] {
        std::vector<std::string> handed;
        if (instance->AcceptHandOff(handed)) return true;
        if (!instance->LastRefusal().empty() && instance->LastRefusal() != "nothing to accept")
          std::fprintf(stderr, "Zv5: refused a hand-off: %s\n", instance->LastRefusal().c_str());
        return false;
      };
    }
    std::vector<std::string> serverArguments;
    for (const QString& argument : QCoreApplication::arguments()) serverArguments.push_back(argument.toStdString());
    const int status = gServerWindow ? RunServerWindow(serverArguments, gServerHandOff)
                                     : RunServerMode(serverArguments, gServerHandOff);
    gServerHandOff = {};
    return status;
  }
  // F1 answers in the dialogs of the start-up checks already; the clipboard waits for the splash.
  InstallApplicationHelp(&HelpViewer());
  RunAutoSetup();
  const int32_t checkAssociations = ConfigManager().General->CheckAssocAtStartup;
  CheckAssociations(*ConfigManager().General, FileAssociations(), AskAssociations);
  // Kept at once: a start after an unclean exit would register the associations all over again.
  if (ConfigManager().General->CheckAssocAtStartup != checkAssociations) ConfigManager().SaveAllAtExit();
  if (ScreenColorDepth() < 15)
    AdvMessageDlg("Your screen is set to 8-bit color (256 colors) or less. Zarvex Orbita runs best with 15-bit color "
                  "or higher. You can change the color depth by right-clicking on the desktop and choosing "
                  "Properties, Settings.",
                  mtWarning, MsgDlgButtons({mbOK}), 0);

  // The render queue registers restoring its saved jobs as a start-up callback.
  InstallRenderManager();
  struct TRenderQueueEnd {
    ~TRenderQueueEnd() { RemoveRenderManager(); }
  } renderQueueEnd;  // also when the event loop ends by an exception
  InstallRenderSound(*RenderManager());
  InstallRenderResultOpening();
  ShowSplashScreen();
  InstallClipboardMonitor(&ClipboardManager());
  InitializationManager().Run();
  FileHistoryManager();

  int status = 0;
  {
    // Documents named relative to the folder the program starts in keep their place in the recent
    // files, and are found open again when named in full later, as those a second start hands over.
    const std::vector<std::string> documents = HandOffArguments(arguments, CurrentFolder());
    TMainForm main(std::vector<std::string>(documents.begin() + 1, documents.end()));
    main.GreetAfterStart([&main] {
      // A settings file set aside (at the first read, or at a save) is told over the window from now on,
      // never only on standard error, which a desktop user does not see; those of the start-up come
      // first, over the Welcome dialog.
      ShowSettingsProblems(main);
      if (ConfigManager().General->StartupWelcome) ShowWelcomeDialog(MainForm());
    });
    std::unique_ptr<QSocketNotifier> handOffs;
    if (instance && instance->ListeningSocket() >= 0) {
      handOffs = std::make_unique<QSocketNotifier>(instance->ListeningSocket(), QSocketNotifier::Read);
      QObject::connect(handOffs.get(), &QSocketNotifier::activated, &main, [&] {
        std::vector<std::string> handed;
        if (instance->AcceptHandOff(handed))
          main.HandleInstanceMessage(handed, QApplication::activeModalWidget() != nullptr);
        else if (!instance->LastRefusal().empty() && instance->LastRefusal() != "nothing to accept")
          std::fprintf(stderr, "Zv5: refused a hand-off: %s\n", instance->LastRefusal().c_str());
      });
    }
    new TOpenWhenShown(main);
    main.show();
    // A start-up benchmark ends the program once it has seen the window, as the user would close it.
    ReportWhenExposed(main, "main", [&main] {
      main.close();
      QCoreApplication::exit(0);
    });
    // A report a fatal signal left in an earlier run is offered once the window shows.
    QTimer::singleShot(0, &main, [] { OfferFatalReports(); });
    status = QApplication::exec();
  }
  FileHistoryManager().Save();
  // The network threads stop; one still connecting ends at its time-out.
  FreeClientConnectionList();
  HelpViewer().CloseHelp();
  // Jobs stop and keep their files and their place in the settings.
  RemoveRenderManager();
  ConfigManager().SaveAllAtExit();
  return status;
}

}  // namespace zv
