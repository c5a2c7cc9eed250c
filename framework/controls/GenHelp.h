#pragma once
// The single entry point for help: the program's help window over its HTML help folder, popup help for
// controls and context ids, the application's help requests, and the help of formulas.
#include <QPointer>
#include <QString>
#include <cstdint>
#include <string>

#include "framework/GenHelpPopups.h"
#include "framework/GenHelpTopics.h"
#include "framework/controls/AdvDlgs.h"

class QFrame;
class QTextBrowser;
class QUrl;

namespace zv {

class THelpWindow;

class THelpViewer final : public IApplicationHelp {
public:
  // Registers the loading of the popup topics with the start-up callbacks. The program's start-up
  // function installs the viewer as the application's help event.
  THelpViewer();
  ~THelpViewer();
  THelpViewer(const THelpViewer&) = delete;
  THelpViewer& operator=(const THelpViewer&) = delete;

  // The HTML help folder: "help" beside the program, else the installed share folder.
  QString HelpFolder() const { return FHelpFolder; }
  void SetHelpFolder(const QString& folder);

  void ShowContents();
  void ShowIndex();
  void ShowTopic(const QString& path);  // a page of the help folder, may carry "#anchor"
  void ShowTopicInFile(const QString& file, const QString& path);
  void ShowKeyword(const QString& keyword);  // the index opens when no page has the keyword
  void ShowContext(std::int32_t context);    // the page mapped to a help context, else the contents
  // Shows a popup at the mouse: the given text, or when it is empty the popup topic of the id; an id
  // without a popup topic opens its page instead (ShowContext).
  void ShowPopup(std::int32_t contextId, const QString& text);
  void GetPopupText(std::int32_t id, std::string& text, std::string& link) const;
  void CloseHelp();
  // The application's help event: every command is consumed.
  bool ApplicationHelp(std::uint16_t command, std::intptr_t data) override;

  // Loads the popup topic file (the program's name with ".pht" beside it), else the built-in table.
  void LoadPopupTopics();
  QString PopupTopicsFile() const { return FPopupTopicsFile; }
  void SetPopupTopicsFile(const QString& file) { FPopupTopicsFile = file; }
  TPopupHelpTopics& PopupTopics() { return FPopupTopics; }

  TFormulaHelpEnvironment& FormulaHelpEnvironment() { return FFormulaHelp; }

  THelpWindow* HelpWindow() const;
  QFrame* PopupWindow() const;

private:
  void ShowPage(const QString& page);
  void ParseKeywords();

  QString FHelpFolder;
  QString FPopupTopicsFile;
  THelpContextMap FContextMap;
  THelpKeywords FKeywords;
  TPopupHelpTopics FPopupTopics;
  TFormulaHelpEnvironment FFormulaHelp;
  QPointer<THelpWindow> FHelpWindow;
  QPointer<QFrame> FPopup;
};

THelpViewer& HelpViewer();

// Opens a formula's help: pages and documents through the desktop's URL opener, with URLs built from
// their parts (nothing reaches a shell); compiled and old Windows help files get a message instead.
void OpenFormulaHelp(const QString& formulaFile, const QString& helpFileName, const QString& topic);
// A local page with the anchor as its URL fragment.
void OpenInBrowser(const QString& file, const QString& anchor);
void ShowWinHelpTopic(const QString& file, const QString& topic);

// The local-file or web URL that OpenFormulaHelp hands to the desktop, or an invalid URL for none.
QUrl FormulaHelpUrl(const TFormulaHelpTarget& target);

// Help folder text: valid UTF-8 as such, anything else as 8-bit text.
QString HelpText(const std::string& bytes);

}  // namespace zv
