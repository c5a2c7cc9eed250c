#pragma once
// The browser window and the modal open and save dialogs, and the entry functions the rest of the
// program calls.
#include <QDialog>
#include <cstdint>
#include <string>

#include "framework/controls/GenFormConfig.h"
#include "ui/base/DocumentForm.h"

namespace zv {

class TBrowseForm;
class TFileType;

// The browser window: a document window over the browser's panes.
class TBrowserWindow : public TDocumentForm {
  Q_OBJECT
public:
  // Without a filter the window shows the file types stored under "VisibleFiles", unless storedFilter
  // is off: then it shows all files.
  explicit TBrowserWindow(TFileType* filter = nullptr, const std::string& startPath = {}, bool storedFilter = true);
  ~TBrowserWindow() override;
  TBrowseForm* Form() const { return FForm; }
  void Duplicate() override;
  QWidget* GetToolBar() override { return nullptr; }
  void ShowHelp() override;
  // The list's item count and sizes, 160 and 240 pixels wide, after the main window's own panels.
  void CreateStatusPanels(TTaskStatusBar& statusBar) override;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  TBrowseForm* FForm;
};

// The modal open (bmOpen) and save (bmSave) dialogs. They keep their view style and grouping with
// their placement, apart from the browser window's.
class TBrowseDialog : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  TBrowseDialog(int mode, TFileType* type, const std::string& startPath, const std::string& baseClass,
                QWidget* parent = nullptr);
  ~TBrowseDialog() override;
  TBrowseForm* Form() const { return FForm; }
  void done(int result) override;
  // "ViewStyleEx" and "GroupByRating".
  void SerializeSettings(TStructuredSerializer& serializer) override;

private:
  TBrowseForm* FForm;
};

TBrowserWindow* NewBrowserWindow();
// A browser window showing the path (a folder or a document file) with the entry selected.
TBrowserWindow* BrowseToFile(TFileType* type, const std::string& path, const std::string& entry);
// The open dialog. True on Open with the file and entry written back; false on Cancel with both
// unchanged. An empty file name starts in the type's last file and stores the chosen file as the new one.
bool BrowseForEntry(TFileType* type, std::string& fileName, std::string& entryName, const std::string& baseClass,
                    bool selectReplacement);
// The save dialog for a parameter set: an empty file name starts in the last parameter file.
bool BrowseForSaveParameters(std::string& fileName, std::string& entry, std::string& title, bool& saveFormulas);
// The save dialog for a gradient: an empty file name starts in the gradient folder.
bool BrowseForSaveGradient(std::string& fileName, std::string& entry, std::string& title, bool& saveColor,
                           bool& saveOpacity);

// BrowseForEntry for a caller that names its dialog: "Select replacement for ..." makes it the
// missing-file replacement dialog.
bool BrowseForEntryWithCaption(TFileTypeIndex fileType, std::string& fileName, std::string& entryName,
                               const std::string& caption, const std::string& baseClass);

// The window's default action on an entry (empty: the whole file): a parameter set or gradient in its
// window, a fractal file or MAP palette whole, anything else in the formula editor at the entry.
void OpenBrowsedItem(const std::string& fileName, const std::string& entry);

// Installs the browser in the hooks registry: File > Browse, the opener of parameter and gradient
// files, the open dialog for entries and the save dialogs of parameter sets and gradients.
void InstallBrowserWindows();

}  // namespace zv
