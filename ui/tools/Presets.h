#pragma once
// The preset section of a menu: fixed items, a separator, the preset items, a separator and
// "D&efine...". Menus that hold one bring it up to date before they pop up.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/tools/core/Presets.h"

class QListWidget;
class QMenu;
class QPushButton;

namespace zv {

struct TFileAge;

// Brings the preset section of the menu up to date with the kind's preset file in the System folder
// (ftLayerPreset .. ftOutsideColoringPreset). The caller keeps the file's age of the last build; a
// file that did not change leaves the menu as it is. Each item's click calls onClick with the entry's
// index in the file.
void BuildPresetMenu(QMenu& menu, int32_t kind, TFileAge& age, const std::function<void(int32_t tag)>& onClick);

// "Edit <kind> Presets": deletes, renames and reorders the kind's presets in memory; OK writes the
// preset file through a temporary file (a failed write shows its error and keeps the dialog open),
// Cancel leaves the file as it is.
class TPresetsForm : public QDialog {
  Q_OBJECT
public:
  explicit TPresetsForm(int32_t kind, QWidget* parent = nullptr);

  QListWidget* List() const { return FList; }
  const TPresetList& Presets() const { return FPresets; }
  void DeleteSelected();
  void RenameSelected(const std::string& caption);
  void MoveSelected(int delta);
  void done(int result) override;

private:
  void ShowList(int select);
  void UpdateButtons();

  std::string FFileName;
  TPresetList FPresets;
  QListWidget* FList;
  QPushButton* FDelete;
  QPushButton* FRename;
  QPushButton* FMoveUp;
  QPushButton* FMoveDown;
};

// Shows the presets dialog for the kind.
void EditPresets(int32_t kind, QWidget* parent);

}  // namespace zv
