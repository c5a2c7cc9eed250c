#pragma once
// The Options dialog: nine pages over the program's settings. It copies the settings into its
// controls when it opens and, on OK, checks every page, applies them in page order and tells every
// listener that the settings changed. Cancel applies nothing.
#include <QDialog>
#include <QFont>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "framework/GenEditorTemplates.h"
#include "framework/UiFormulaHighlighter.h"
#include "framework/controls/GenFormConfig.h"
#include "ui/options/OptionsRules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace zv {

class TAdvColorBox;
class TFormulaSyntaxHighlighter;

// Page indexes in order.
enum TOptionsPage { opMouse, opFractal, opDefaults, opGradient, opEditor, opSyntax, opBrowser, opEnvironment,
                    opFolders, OptionsPageCount };

class TOptionsForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  explicit TOptionsForm(QWidget* parent = nullptr);
  ~TOptionsForm() override;

  QTabWidget* PageControl() const { return FPages; }
  // Checks every page, then applies them in order and notifies. An invalid value or a failed page
  // shows its error, selects its control and applies nothing; false then.
  bool Apply();

  void accept() override;
  void SerializeSettings(TStructuredSerializer& serializer) override;
  void done(int result) override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  struct TInvalid {
    int Page;
    QWidget* Control;
    std::string Message;
  };

  QWidget* NewPage(int index, const char* name, const QString& caption);
  void PageChanged(int index);

  // One creator, filler and applier per page (the last five in OptionsFormPages.cpp).
  void CreateMousePage();
  void CreateFractalPage();
  void CreateDefaultsPage();
  void CreateGradientPage();
  void CreateEditorPage();
  void CreateSyntaxPage();
  void CreateBrowserPage();
  void CreateEnvironmentPage();
  void CreateFoldersPage();
  void FillMousePage();
  void FillFractalPage();
  void FillDefaultsPage();
  void FillGradientPage();
  void FillEditorPage();
  void FillSyntaxPage();
  void FillBrowserPage();
  void FillEnvironmentPage();
  void FillFoldersPage();
  void CheckPages(std::vector<TInvalid>& invalid);
  void ApplyMousePage();
  void ApplyFractalPage();
  void ApplyDefaultsPage();
  void ApplyGradientPage();
  void ApplyEditorPage();
  void ApplySyntaxPage();
  void ApplyBrowserPage();
  void ApplyEnvironmentPage();
  void ApplyFoldersPage();

  void UpdateMouseControls();
  void UpdateFractalControls();
  void UpdateDefaultsControls();
  void MouseRowChanged();
  void TemplateRowChanged();
  void SyntaxRowChanged();
  void ShowSyntaxAttribute();
  void SyntaxAttributeEdited();
  void BrowserRowChanged();
  void UpdateCacheNote();
  void UpdateWallpaperPreview();
  void FolderRowChanged();
  void SelectSyntaxRowAtCaret();
  void PickColor(TAdvColorBox* box);

  QTabWidget* FPages = nullptr;
  std::array<QWidget*, OptionsPageCount> FPageWidgets{};
  bool FFilling = false;
  int FActivePage = 0;
  bool FPlaced = false;

  // Mouse page and its working copies.
  QTreeWidget* FMouseActionList = nullptr;
  QLabel* FMouseActionLabel = nullptr;
  QComboBox* FMouseActionInput = nullptr;
  std::array<int, 12> FMouseActions{};
  std::array<QRadioButton*, 3> FAnimationRadios{};
  QCheckBox* FLimitSizeCheck = nullptr;
  QLineEdit* FAnimationWidthEdit = nullptr;
  QLineEdit* FAnimationHeightEdit = nullptr;
  QLineEdit* FDurationEdit = nullptr;
  std::array<QRadioButton*, 2> FZoomDestinationRadios{};
  QComboBox* FZoomFactorCombo = nullptr;
  QComboBox* FZoomShiftFactorCombo = nullptr;
  std::array<QRadioButton*, 2> FSwitchRadios{};
  QCheckBox* FSwitchSizeCheck = nullptr;
  QCheckBox* FSwitchGradientCheck = nullptr;
  QCheckBox* FSwitchColoringCheck = nullptr;

  // Fractal page.
  QLineEdit* FMaxWidthEdit = nullptr;
  QLineEdit* FMaxHeightEdit = nullptr;
  TAdvColorBox* FBackgroundBox = nullptr;
  QCheckBox* FCrosshairCheck = nullptr;
  QCheckBox* FSaveWhenClosingCheck = nullptr;
  QCheckBox* FCompressCheck = nullptr;
  QLineEdit* FMinThreadsEdit = nullptr;
  QLineEdit* FMaxThreadsEdit = nullptr;
  QLineEdit* FPreviewSpeedEdit = nullptr;
  std::array<QCheckBox*, 2> FSoundChecks{};
  std::array<QPushButton*, 2> FSoundTestButtons{};
  std::array<QPushButton*, 2> FSoundSelectButtons{};
  std::array<std::string, 2> FSoundFiles;
  std::array<QRadioButton*, 3> FArbitraryRadios{};

  // Defaults page.
  std::array<QRadioButton*, 2> FNewActionRadios{};
  QLineEdit* FDefaultWidthEdit = nullptr;
  QLineEdit* FDefaultHeightEdit = nullptr;
  QCheckBox* FSizeOverrideCheck = nullptr;
  QCheckBox* FKeepAspectCheck = nullptr;
  QLineEdit* FResolutionEdit = nullptr;
  QCheckBox* FResolutionOverrideCheck = nullptr;
  QLineEdit* FGammaEdit = nullptr;
  QCheckBox* FGammaOverrideCheck = nullptr;
  QLineEdit* FDefaultFileEdit = nullptr;
  QLineEdit* FDefaultEntryEdit = nullptr;
  QPlainTextEdit* FCommentsMemo = nullptr;
  QLineEdit* FCopyrightEdit = nullptr;
  QLabel* FCopyrightSample = nullptr;

  // Gradient page.
  QLineEdit* FGradientFileEdit = nullptr;
  QLineEdit* FGradientEntryEdit = nullptr;

  // Editor page and its working copy of the templates.
  QLineEdit* FTabSizeEdit = nullptr;
  QCheckBox* FTabCharactersCheck = nullptr;
  QLabel* FEditorFontPanel = nullptr;
  QCheckBox* FAutoIndentCheck = nullptr;
  QCheckBox* FSmartTabCheck = nullptr;
  QCheckBox* FSmartHomeCheck = nullptr;
  QCheckBox* FLineNumbersCheck = nullptr;
  QTreeWidget* FTemplateList = nullptr;
  QPushButton* FAddTemplateButton = nullptr;
  QPushButton* FDeleteTemplateButton = nullptr;
  QLineEdit* FPatternEdit = nullptr;
  QLineEdit* FDescriptionEdit = nullptr;
  QPlainTextEdit* FTemplateMemo = nullptr;
  TEditorTemplateList FTemplates;
  QFont FEditorFont;

  // Syntax page and its working copy of the attributes.
  QTreeWidget* FSyntaxList = nullptr;
  QCheckBox* FBoldCheck = nullptr;
  QCheckBox* FItalicCheck = nullptr;
  QCheckBox* FUnderlineCheck = nullptr;
  TAdvColorBox* FForegroundBox = nullptr;
  TAdvColorBox* FBackgroundColorBox = nullptr;
  QCheckBox* FDefaultForegroundCheck = nullptr;
  QCheckBox* FDefaultBackgroundCheck = nullptr;
  QPlainTextEdit* FSyntaxEdit = nullptr;
  TFormulaSyntaxHighlighter* FSampleHighlighter = nullptr;
  TSynZarvexOrbitaAttributes FAttributes;

  // Browser page and its working copies.
  QTreeWidget* FBrowserParamList = nullptr;
  QLabel* FPreviewFileLabel = nullptr;
  QLabel* FPreviewEntryLabel = nullptr;
  QLineEdit* FPreviewFileEdit = nullptr;
  QLineEdit* FPreviewEntryEdit = nullptr;
  QPushButton* FPreviewBrowseButton = nullptr;
  QLabel* FEntryFontPanel = nullptr;
  QFont FEntryFont;
  QLineEdit* FPreviewWidthEdit = nullptr;
  QLineEdit* FPreviewHeightEdit = nullptr;
  QLineEdit* FCacheSizeEdit = nullptr;
  QComboBox* FCacheUsageCombo = nullptr;
  QLabel* FCacheNote = nullptr;
  std::vector<std::string> FPreviewFiles;  // expanded, by preview type position
  std::vector<std::string> FPreviewEntries;

  // Environment page.
  QLineEdit* FMessageLimitEdit = nullptr;
  QCheckBox* FWarningsCheck = nullptr;
  QCheckBox* FHideMessagesCheck = nullptr;
  QCheckBox* FMessagePositionCheck = nullptr;
  QComboBox* FStartupActionCombo = nullptr;
  QCheckBox* FCheckAssocCheck = nullptr;
  std::array<QRadioButton*, 3> FWallpaperRadios{};
  QCheckBox* FWallpaperColorsCheck = nullptr;
  QLabel* FWallpaperPreview = nullptr;
  QPushButton* FWallpaperSelectButton = nullptr;
  std::string FWallpaperFile;
  QComboBox* FInputDelayCombo = nullptr;
  QLineEdit* FHistorySizeEdit = nullptr;
  QLabel* FUIFontPanel = nullptr;
  QFont FUIFont;
  QLineEdit* FOwnerEdit = nullptr;

  // Folders page and its working copies.
  QTreeWidget* FFolderList = nullptr;
  QLabel* FFolderLabel = nullptr;
  QLineEdit* FFolderEdit = nullptr;
  QPushButton* FFolderSelectButton = nullptr;
  QCheckBox* FRememberCheck = nullptr;
  QLabel* FFolderNote = nullptr;
  TFolderPageValues FFolders;
};

// Runs the dialog modally over the parent; true when the user pressed OK and the settings were applied.
bool ShowOptionsDialog(QWidget* parent);

}  // namespace zv
