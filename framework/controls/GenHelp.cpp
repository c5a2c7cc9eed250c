/*
 * Finds and shows the program's help: pages in one reusable help window, short popups at the
 * cursor, and formula help through the desktop's browser or document handler. Requests by context
 * number, keyword or topic path are turned into a page name and end in ShowPage, which falls back
 * to the contents page. Help commands enter through ApplicationHelp; formula help takes its own
 * path, from ResolveFormulaHelp to a URL or a message. The help folder and its context map change
 * together, while popup topics and the keyword patterns taken from them are loaded later, by an
 * initialization step that the viewer registers.
 */
#include "framework/controls/GenHelp.h"

#include "platform/DisplayText.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "framework/AdvMessageHook.h"
#include "framework/GenInit.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/GenHelpWindow.h"
#include "framework/controls/QtStrings.h"

namespace zv {
namespace {

QString DefaultHelpFolder() {
  const QString programFolder = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {programFolder + "/help", programFolder + "/../share/zarvex-orbita/help"}) {
    if (QFileInfo(candidate).isDir()) return QDir::cleanPath(candidate);
  }
  // Neither folder exists, but a path is still returned, so that the exception in ShowPage can
  // name the place where help was expected.
  return QDir::cleanPath(programFolder + "/help");
}

// Right and bottom lie one past the last pixel, unlike QRect's: left 100 and width 50 give right
// 150, where QRect::right() gives 149.
TScreenRect ToScreenRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// The help text pages give for context and keyword lookups; fixed, so the map file stays the one source.
constexpr const char* ContentsPage = "index.html";
constexpr const char* IndexPage = "helpindex.html";
constexpr const char* ContextMapFile = "helpmap.txt";

}  // namespace

QString HelpText(const std::string& bytes) {
  const std::string utf8 = DisplayTextToUtf8(bytes);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

THelpViewer::THelpViewer() {
  SetHelpFolder(DefaultHelpFolder());
  const QFileInfo program(QCoreApplication::applicationFilePath());
  // Only the last suffix is dropped: a program file "tool.x.bin" looks for "tool.x.pht" beside it.
  FPopupTopicsFile = program.absolutePath() + "/" + program.completeBaseName() + ".pht";
  FFormulaHelp.programFolder = ToStdString(QCoreApplication::applicationDirPath());
  // Popup topics wait for the initialization run. The captured pointer stays good because
  // HelpViewer() keeps its viewer until process exit.
  InitializationManager().Add([this](TInitializationManager&) { LoadPopupTopics(); });
}

// The viewer lives until process exit, after the application object and Qt's own state: its windows
// are left to the application, which closes them when it ends.
THelpViewer::~THelpViewer() {
  // Clears the hook only while it still points here, so another handler installed since then stays
  // in place and no pointer to a destroyed viewer remains.
  if (&ApplicationHelpEvent() == this) InstallApplicationHelp(nullptr);
}

void THelpViewer::SetHelpFolder(const QString& folder) {
  FHelpFolder = folder;
  FContextMap.LoadFromFile(ToStdString(folder + "/" + ContextMapFile));
}

THelpWindow* THelpViewer::HelpWindow() const { return FHelpWindow.data(); }
QFrame* THelpViewer::PopupWindow() const { return FPopup.data(); }

// Takes a page name relative to the help folder, optionally with an anchor: "filters.html#blur"
// opens filters.html at blur. The anchor is split off first because the file tests need the bare
// file name.
void THelpViewer::ShowPage(const QString& page) {
  const QString path = FHelpFolder + "/" + page;
  QString file = path, fragment;
  const qsizetype hash = path.indexOf('#');
  if (hash >= 0) {
    file = path.left(hash);
    fragment = path.mid(hash + 1);
  }
  // The contents page stands for the whole help: without it this throws, even if the requested
  // page exists. Testing it first also guarantees that the fallback below has a file to open.
  if (!QFileInfo(FHelpFolder + "/" + ContentsPage).isFile())
    throw Exception("Zarvex Orbita Help was not found in \"" + ToStdString(FHelpFolder) + "\"");
  if (!QFileInfo(file).isFile()) {
    // The anchor belonged to the missing page, so it goes too.
    file = FHelpFolder + "/" + ContentsPage;
    fragment.clear();
  }
  QUrl url = QUrl::fromLocalFile(file);
  // DecodedMode takes the anchor literally: a percent sign in it is not read as the start of an
  // escape.
  if (!fragment.isEmpty()) url.setFragment(fragment, QUrl::DecodedMode);
  if (!FHelpWindow) FHelpWindow = new THelpWindow(FHelpFolder);
  FHelpWindow->ShowPage(url);
  FHelpWindow->show();
  FHelpWindow->raise();
  FHelpWindow->activateWindow();
}

void THelpViewer::ShowContents() { ShowPage(ContentsPage); }

void THelpViewer::ShowIndex() {
  ShowPage(QFileInfo(FHelpFolder + "/" + IndexPage).isFile() ? IndexPage : ContentsPage);
}

// The path comes from the caller, not from the context map, so it is checked before ShowPage joins
// it to the help folder; a refused path opens the contents page.
void THelpViewer::ShowTopic(const QString& path) {
  if (!IsSafeHelpPage(ToStdString(path))) {
    ShowContents();
    return;
  }
  ShowPage(path);
}

void THelpViewer::ShowTopicInFile(const QString& file, const QString& /*path*/) {
  AdvMessageDlg("The help file \"" + ToStdString(file) +
                    "\" is a compiled Windows help file, which cannot be shown on this system.",
                mtInformation, MsgDlgButtons({mbOK}), 0);
}

// A keyword without a page leads to the index, where the reader can look further; an unknown
// context number leads to the contents instead.
void THelpViewer::ShowKeyword(const QString& keyword) {
  const std::string page = FContextMap.FindKeyword(ToStdString(keyword));
  if (page.empty())
    ShowIndex();
  else
    ShowPage(QString::fromStdString(page));
}

void THelpViewer::ShowContext(std::int32_t context) {
  const std::string page = FContextMap.FindContext(context);
  if (page.empty())
    ShowContents();
  else
    ShowPage(QString::fromStdString(page));
}

void THelpViewer::GetPopupText(std::int32_t id, std::string& text, std::string& link) const {
  // The namespace prefix is needed: the member hides the free function of the same name.
  zv::GetPopupText(FPopupTopics, FKeywords, id, text, link);
}

// A given text is shown as it is, without a link. Only an empty text makes the context number
// count: it is looked up for a popup text and a keyword, and the keyword becomes the link under
// the text.
void THelpViewer::ShowPopup(std::int32_t contextId, const QString& text) {
  QString shown = text;
  QString link;
  if (shown.isEmpty()) {
    std::string popup, keyword;
    GetPopupText(contextId, popup, keyword);
    // A context without a popup text opens its page, as the help on that context does.
    if (popup.empty()) {
      // Context 0 has no page to fall back on, so without a popup text nothing appears.
      if (contextId != 0) ShowContext(contextId);
      return;
    }
    shown = HelpText(popup);
    link = HelpText(keyword);
  }
  // Removes the previous popup, if there still is one, before its replacement is built.
  delete FPopup.data();
  // A popup closes itself on the next click anywhere, as a help popup should.
  auto* popup = new QFrame(nullptr, Qt::Popup);
  popup->setObjectName("HelpPopup");
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setFrameShape(QFrame::Box);
  popup->setPalette(QToolTip::palette());
  popup->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(popup);
  layout->setContentsMargins(10, 8, 10, 8);
  auto* label = new QLabel(shown);
  label->setObjectName("PopupText");
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setMaximumWidth(360);
  label->setFont(QToolTip::font());
  layout->addWidget(label);
  if (!link.isEmpty()) {
    auto* more = new QLabel;
    more->setObjectName("PopupLink");
    more->setTextFormat(Qt::RichText);
    // The label reads rich text, so the keyword is escaped to appear literally. The href is only a
    // placeholder: the handler uses the captured keyword.
    more->setText("<a href=\"keyword\">" + link.toHtmlEscaped() + "</a>");
    QObject::connect(more, &QLabel::linkActivated, popup, [this, link, popup] {
      // Closing only schedules the deletion, so the handler and its captured keyword outlive the
      // ShowKeyword call.
      popup->close();
      RunHandler([&] { ShowKeyword(link); });
    });
    layout->addWidget(more);
  }
  const QPoint cursor = QCursor::pos();
  popup->move(cursor);
  popup->show();
  // Placed once shown: only then are its final size and frame known.
  std::vector<TScreenRect> monitors;
  for (const QScreen* screen : QGuiApplication::screens()) monitors.push_back(ToScreenRect(screen->geometry()));
  const TScreenRect placed =
      PlacePopup(ToScreenRect(popup->frameGeometry()), monitors, cursor.x(), cursor.y());
  if (placed.left != popup->frameGeometry().left() || placed.top != popup->frameGeometry().top())
    popup->move(placed.left, placed.top);
  FPopup = popup;
}

void THelpViewer::CloseHelp() {
  if (FHelpWindow) FHelpWindow->close();
  // Forgetting the window makes the next ShowPage create a new one, with the help folder set by
  // then.
  FHelpWindow = nullptr;
}

// What data holds depends on the command: a number for the context commands, a pointer to
// zero-terminated text for the other two, where null is ignored. Unknown commands also return
// true.
bool THelpViewer::ApplicationHelp(std::uint16_t command, std::intptr_t data) {
  switch (command) {
    case HELP_CONTEXTPOPUP:
      ShowPopup(static_cast<std::int32_t>(data), QString());
      break;
    case HELP_TEXTPOPUP:
      if (data) ShowPopup(0, HelpText(reinterpret_cast<const char*>(data)));
      break;
    case HELP_CONTEXT:
      ShowContext(static_cast<std::int32_t>(data));
      break;
    case HELP_TOPIC:
      if (data) ShowTopic(QString::fromUtf8(reinterpret_cast<const char*>(data)));
      break;
    default:
      break;
  }
  return true;
}

void THelpViewer::LoadPopupTopics() {
  if (QFileInfo(FPopupTopicsFile).isFile())
    FPopupTopics.LoadFromFile(ToStdString(FPopupTopicsFile));
  else
    FPopupTopics.LoadFromBytes(HelpPopupTopicsResource());
  // Must follow the load, since the keyword patterns are themselves a topic in the loaded set.
  ParseKeywords();
}

void THelpViewer::ParseKeywords() { FKeywords.Parse(FPopupTopics.Find(PopupKeywordPatternsTopic)); }

// The viewer is built on the first call, and its constructor asks Qt for the program's path, so
// the application object must exist by then.
THelpViewer& HelpViewer() {
  static THelpViewer viewer;
  return viewer;
}

QUrl FormulaHelpUrl(const TFormulaHelpTarget& target) {
  QUrl url;
  switch (target.kind) {
    case TFormulaHelpKind::WebPage: {
      // Tolerant, as a browser's address bar is: blanks and the like become percent escapes.
      url = QUrl(QString::fromStdString(target.location), QUrl::TolerantMode);
      const QString scheme = url.scheme().toLower();
      // Only http and https addresses with a host pass. A bare "docs/page" has no scheme and
      // yields the empty URL, which OpenFormulaHelp does not open.
      if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return QUrl();
      break;
    }
    case TFormulaHelpKind::LocalPage:
    case TFormulaHelpKind::Document:
      url = QUrl::fromLocalFile(QFileInfo(QString::fromStdString(target.location)).absoluteFilePath());
      break;
    default:
      return QUrl();
  }
  // A topic replaces an anchor already in a web address, while an empty topic keeps it. Documents
  // get no anchor.
  if (target.kind != TFormulaHelpKind::Document && !target.topic.empty())
    url.setFragment(QString::fromStdString(target.topic), QUrl::DecodedMode);
  return url;
}

void OpenInBrowser(const QString& file, const QString& anchor) {
  TFormulaHelpTarget target;
  target.kind = TFormulaHelpKind::LocalPage;
  target.location = ToStdString(file);
  target.topic = ToStdString(anchor);
  QDesktopServices::openUrl(FormulaHelpUrl(target));
}

void ShowWinHelpTopic(const QString& file, const QString& /*topic*/) {
  AdvMessageDlg("The help file \"" + ToStdString(file) +
                    "\" is an old Windows help file, which cannot be shown on this system.",
                mtInformation, MsgDlgButtons({mbOK}), 0);
}

void OpenFormulaHelp(const QString& formulaFile, const QString& helpFileName, const QString& topic) {
  const TFormulaHelpTarget target =
      ResolveFormulaHelp(ToStdString(formulaFile), ToStdString(helpFileName), ToStdString(topic), HelpViewer().FormulaHelpEnvironment());
  switch (target.kind) {
    case TFormulaHelpKind::None:
      return;
    case TFormulaHelpKind::CompiledHelp:
      HelpViewer().ShowTopicInFile(QString::fromStdString(target.location), topic);
      return;
    case TFormulaHelpKind::WinHelp:
      ShowWinHelpTopic(QString::fromStdString(target.location), topic);
      return;
    case TFormulaHelpKind::WebPage:
    case TFormulaHelpKind::LocalPage:
    case TFormulaHelpKind::Document: {
      const QUrl url = FormulaHelpUrl(target);
      if (url.isValid()) QDesktopServices::openUrl(url);
      return;
    }
  }
}

}  // namespace zv
