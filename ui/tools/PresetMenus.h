#pragma once
// The preset section of a menu: fixed items, a separator, the preset items, a separator and
// "D&efine...". Menus that hold one bring it up to date before they pop up.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/tools/core/PresetFiles.h"

class QListWidget;
class QMenu;
class QPushButton;

namespace zv {

class TCommandSet;
class TInteractiveParReader;
class TLayerEngine;
struct TFileAge;

// A preset item's click: the entry's index in the file and the item's caption ("Select Dark").
using TPresetClick = std::function<void(int32_t tag, const std::string& caption)>;

// The commands of the preset sections: per preset kind the list of its preset items
// ("Presets.Layer.Items") and its "D&efine..." ("Presets.Layer.Define"). Part of the tools family's install.
void RegisterPresetCommands();
std::string PresetItemsId(TFileTypeIndex kind);
std::string DefinePresetsId(TFileTypeIndex kind);

// Brings the preset section of the menu up to date with the kind's preset file in the System folder
// (a kind with IsPreset), its items made by the command set as items of the kind's list. The caller
// keeps the file's age of the last build; a file that did not change leaves the menu as it is. Each
// item's click calls onClick.
void BuildPresetMenu(TCommandSet& commands, QMenu& menu, TFileTypeIndex kind, TFileAge& age, const TPresetClick& onClick);

// Ends the menu in a preset section of the kind, brought up to date before each popup, and
// "D&efine...", which opens the presets dialog. The section's actions belong to a command set of the menu.
void AddPresetSection(QMenu& menu, TFileTypeIndex kind, const TPresetClick& onClick);

// A reader over the entry with that index in the kind's preset file; a missing formula is asked
// about as a load asks. "Could not open entry %d in '%s'" when there is none.
std::unique_ptr<TInteractiveParReader> OpenPresetReader(TFileTypeIndex kind, int32_t tag);

// Reads the preset into each layer: a transformation preset as a new transformation of the layer's
// mapping, the others into the layer's formula or colouring. The last reader shows its warnings.
void ApplyLayerPreset(const std::vector<TLayerEngine*>& layers, TFileTypeIndex kind, int32_t tag);

// The active layer of the active fractal window as a preset of the kind: its caption and the entry's
// body. False without an active window or layer.
bool CurrentPreset(TFileTypeIndex kind, std::string& caption, std::string& body);

// "Edit <kind> Presets": deletes, renames and reorders the kind's presets in memory; OK writes the
// preset file through a temporary file (a failed write shows its error and keeps the dialog open),
// Cancel leaves the file as it is.
class TPresetsForm : public QDialog {
  Q_OBJECT
public:
  explicit TPresetsForm(TFileTypeIndex kind, QWidget* parent = nullptr);

  QListWidget* List() const { return FList; }
  const TPresetList& Presets() const { return FPresets; }
  // The active layer's values as a new preset, selected and being renamed; nothing without an
  // active fractal window.
  void AddCurrent();
  void DeleteSelected();
  void RenameSelected(const std::string& caption);
  void MoveSelected(int delta);
  // A row dropped onto another: its preset takes that row's place.
  void MoveRow(int from, int to);
  void done(int result) override;

private:
  void ShowList(int select);
  // Opens the row's editor; its end renames the preset.
  void StartRename(int row);
  void UpdateButtons();

  TFileTypeIndex FKind;
  std::string FFileName;
  TPresetList FPresets;
  QListWidget* FList;
  QPushButton* FAddCurrent;
  QPushButton* FDelete;
  QPushButton* FRename;
  QPushButton* FMoveUp;
  QPushButton* FMoveDown;
};

// Shows the presets dialog for the kind.
void EditPresets(TFileTypeIndex kind, QWidget* parent);

}  // namespace zv
