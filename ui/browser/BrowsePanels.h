#pragma once
// The panels below the browser's panes in the dialogs: the open dialog's buttons, and the save dialog's
// Title and File name boxes with its choices and buttons. Each owns its controls; the form hears its
// buttons through the On* callbacks.
#include <QWidget>
#include <functional>
#include <string>

#include "ui/browser/core/SaveValidation.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace zv {

class TFileType;

// "Open", "Cancel" and "Help".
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

private:
  void UpdateSaveButton();

  QLineEdit* FTitleInput;
  QLineEdit* FFileNameInput;
  QCheckBox* FSaveFormulasCheck;
  QCheckBox* FSaveColorCheck;
  QCheckBox* FSaveOpacityCheck;
  QPushButton* FSaveButton;
};

}  // namespace zv
