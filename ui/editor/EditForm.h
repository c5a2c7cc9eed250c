#pragma once
// The formula editor window: a document window in which the user writes formula files, class
// libraries, parameter files and gradient files as plain text, with the formula highlighter, its own
// tool bar, menus and four status panels. A file is written back in the encoding and line end it was
// read in. The functions below it are how other windows open editors and move their caret.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "compiler/CompErrors.h"
#include "framework/GenFileTypes.h"
#include "ui/base/DocumentForm.h"
#include "ui/editor/EditorControl.h"
#include "ui/editor/EditorWindows.h"  // the family's install, for hosts that open editor windows
#include "ui/editor/core/EditorText.h"
#include "ui/editor/core/TextFile.h"

class QPainter;
class QPaintDevice;
class QPrinter;
class QRectF;
class QTextDocument;

namespace zv {

class TAdvFindDialog;
class TAdvReplaceDialog;
class TFileType;
class TFormulaSyntaxHighlighter;

// What the save dialog is asked; the answer is the chosen file, empty when cancelled.
struct TEditorSaveRequest {
  std::string Title;
  std::string Folder;
  std::string DefaultSuffix;
  int FilterIndex = 7;  // 1-based in the filter
  std::string ProposedName;
};

// The "Active Formula" box: its list is filled when it drops down.
class TFormulaInput : public QComboBox {
  Q_OBJECT
public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  std::function<void()> OnCloseUp;
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
  // Also called as the box hides (another window's tool bar takes its place): only the list's own
  // closing counts.
  void hidePopup() override {
    const bool open = view()->isVisible();
    QComboBox::hidePopup();
    if (open && OnCloseUp) OnCloseUp();
  }
};

class TEditForm : public TDocumentForm {
  Q_OBJECT
public:
  explicit TEditForm(QWidget* parent = nullptr);
  ~TEditForm() override;

  // Every open editor window, in creation order.
  static std::vector<TEditForm*> EditForms();
  // The save dialog (empty: RunSaveDialog); tests put their own in its place.
  static std::function<std::string(const TEditorSaveRequest&)>& SaveDialog();

  TEditorControl* Edit() const { return FEdit; }
  TFormulaInput* FormulaInput() const { return FFormulaInput; }
  TFormulaSyntaxHighlighter* Highlighter() const { return FHighlighter; }
  const std::string& FileName() const { return FFileName; }
  // The root kind (a parameter, gradient, transformation, formula, colouring or class library file), or
  // ftNoType for plain text.
  TFileTypeIndex FileTypeIndex() const;
  TFileType* FileType() const { return FFileType; }
  bool Untitled() const { return FUntitled; }
  const TTextFileFormat& Format() const { return FFormat; }
  bool Modified() const;

  void SetFileType(TFileType* type);
  void SetFileName(const std::string& fileName);
  // Reads the file into the window (a read error raises, the window unchanged).
  void LoadFile(const std::string& fileName);
  // Copies text, type, insert mode and caret from another editor; the copy counts as modified.
  void Assign(const TEditForm& source);

  // ---- the document window
  void Duplicate() override;
  QWidget* GetToolBar() override;
  void CreateStatusPanels(TTaskStatusBar& statusBar) override;
  void AdjustToolBar() override;
  bool SaveDocument(int flags) override;
  bool HandleShortcut(QKeyEvent* event) override;
  void UpdateCommands() override;
  void ShowHelp() override;
  std::string DocumentName() const override { return windowTitle().toStdString(); }
  std::string DocumentFileName() const override { return FFileName; }
  bool DocumentModified() const override { return Modified(); }

  // ---- what the commands do
  void UpdateStatus();
  // The entry under the caret, as the tool bar's box shows it.
  void UpdateCurrentEntry();
  // Fills the box with all entries, the one at or above the caret selected.
  void FillFormulaList();
  void CommentLines(bool uncomment);
  void GoToSection(bool next);
  void InsertSnippet(const std::string& snippet);
  void CompleteTemplate();
  void NewEntry();
  // Runs a search of the find or replace dialog; false when nothing was found.
  bool FindNext(const std::string& text, const TSearchOptions& options, bool fromSelectionStart);
  int ReplaceAll(const std::string& text, const std::string& with, const TSearchOptions& options);
  bool ReplaceOne(const std::string& text, const std::string& with, const TSearchOptions& options);
  void CheckClassSyntax();
  // Shows the window's find entries dialog over its current text.
  void FindFormulas();
  QDialog* FindEntriesWindow() const { return FFindEntriesWindow; }
  // Printing lives in the print module (EditPrintModule.h), with Qt Print Support: the program opens
  // it at the first Printer Setup or Print.
  void Print(QPrinter& printer);
  // The window's printer: Printer Setup's choice of paper, orientation and margins holds for its
  // next Print.
  QPrinter& EditPrinter();
  // Paints page index (from 0) of count of the text laid out for the page rectangle: the caption in the
  // header, the page number in the footer.
  void PaintPrintPage(QPainter& painter, QTextDocument& text, const QRectF& page, int index, int count) const;
  // The text laid out on pages of that size, below the header and above the footer.
  std::unique_ptr<QTextDocument> PrintLayout(const QRectF& page, QPaintDevice* device) const;
  // A file dropped on the text.
  void DropFile(const std::string& fileName, const std::string& entry);

protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

private:
  void CreateMenus();
  void CreateToolBar();
  void ApplySettings(TObject* sender = nullptr);
  void ClipboardChanged(TObject* sender = nullptr);
  void EditChanged();
  void FindDialogFind();
  void ReplaceDialogReplace();
  void GoToLineNumber();

  TEditorControl* FEdit;
  // Made and freed by the print module (ui/editor/print), which alone links Qt Print Support.
  std::shared_ptr<QPrinter> FPrinter;
  TFormulaSyntaxHighlighter* FHighlighter = nullptr;
  QWidget* FToolBar = nullptr;
  TFormulaInput* FFormulaInput = nullptr;
  int FToolBarWidth = 0;
  std::string FFileName;
  TFileType* FFileType = nullptr;
  bool FUntitled = true;
  TTextFileFormat FFormat;
  TCurrentEntryTracker FTracker;
  QTimer FUpdateFormulaTimer;
  TAdvFindDialog* FFindDialog;
  TAdvReplaceDialog* FReplaceDialog;
  QPointer<QDialog> FFindEntriesWindow;
};

// ---- what other windows call

TEditForm* NewEditorDocument(TFileTypeIndex fileType);
TEditForm* FindEditorWindow(const std::string& fileName);
TEditForm* OpenEditorDocument(const std::string& fileName);
// Asks whether to revert when the file is open already, then opens it.
TEditForm* OpenTextDocument(const std::string& fileName);
// Moves the caret to the body of the entry (a leading "class " is dropped); false when there is none.
bool GoToEditorEntry(TEditForm* window, const std::string& entryName);
// Positions count from 0; the column counts bytes of the line in the file's encoding, as the
// compiler counts them.
void GoToEditorPosition(TEditForm* window, TSourcePosition position);
TSourcePosition GetEditorPosition(TEditForm* window);

// Reloads the formulas of the open fractal windows that use the file (as their Reload command does),
// each window's in one undo step; returns how many were reloaded.
int ReloadFormulasUsing(const std::string& fileName);

// The editor's save dialog: the chosen file, or empty on Cancel.
std::string RunSaveDialog(const TEditorSaveRequest& request);

}  // namespace zv
