#pragma once
// The panels below the browser's panes: the window's status bar, the open dialog's buttons, and the save
// dialog's Title and File name boxes with its choices and buttons. Each owns its controls; the form hears
// their buttons through the On* callbacks.
#include <QWidget>
#include <functional>
#include <string>

#include "ui/browser/core/SaveValidation.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace zv {

class TFileType;

// The browser window's two status panels: the list's item count, and in the Folder view the size of
// the selection, or of every file with the disk's free space.
class TBrowseStatusBar : public QWidget {
  Q_OBJECT
public:
  explicit TBrowseStatusBar(QWidget* parent);
  QLabel* Items() const { return FItems; }
  QLabel* Size() const { return FSize; }
  // What the list shows now; the sizes only for the files of a folder.
  void Show(const QTreeWidget& list, bool folderView, const std::string& folder);
  // Called when the texts change: the browser window shows them in the main window's status bar.
  std::function<void()> OnChanged;

private:
  QLabel* FItems;
  QLabel* FSize;
};

// The buttons of the dialogs' panels: their width and the gap between them and before the boxes, and
// where the Title and File name boxes start in the save panel.
constexpr int PanelButtonWidth = 75, PanelButtonGap = 5, BoxLeft = 64;

// "Open" and "Cancel", and "Help".
class TBrowseOpenPanel : public QWidget {
  Q_OBJECT
public:
  explicit TBrowseOpenPanel(QWidget* parent);
  QPushButton* OpenButton() const { return FOpenButton; }

  std::function<void()> OnOpen;
  std::function<void()> OnCancel;

private:
  QPushButton* FOpenButton;
};

// Title and File name, Save Formulas, Save Color and Save Opacity, and "Save" ("Open" while a box is
// empty), "Cancel" and "Help".
class TBrowseSavePanel : public QWidget {
  Q_OBJECT
public:
  explicit TBrowseSavePanel(QWidget* parent);
  QLineEdit* TitleInput() const { return FTitleInput; }
  QLineEdit* FileNameInput() const { return FFileNameInput; }
  QPushButton* SaveButton() const { return FSaveButton; }

  // Save Formulas for parameter sets, Save Color and Save Opacity for gradients.
  void ShowChoicesFor(const TFileType* type);
  void SetChoices(bool saveFormulas, bool saveColor, bool saveOpacity);
  // The boxes and the choices as the save checks read them.
  void ReadInto(TSaveInput& input) const;
  void Focus(TSaveControl control);

  std::function<void()> OnSave;
  std::function<void()> OnCancel;
  std::function<void(const std::string& title)> OnTitleChanged;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void UpdateSaveButton();

  QLineEdit* FTitleInput;
  QLineEdit* FFileNameInput;
  QLabel* FTitleLabel = nullptr;
  QLabel* FFileLabel = nullptr;
  QCheckBox* FSaveFormulasCheck;
  QCheckBox* FSaveColorCheck;
  QCheckBox* FSaveOpacityCheck;
  QPushButton* FSaveButton;
};

}  // namespace zv
