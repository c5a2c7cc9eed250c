#pragma once
// What the parts of the Layer Properties window share: how their inputs are made, how a command joins a
// menu, and what a drag of the browser carries.
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/entries/ClipboardKinds.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/GenFileTypes.h"

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QWidget;

namespace zv {

class TAbstractFormula;
class TCommandSet;
class TCustomFractal;
class TParWriter;
struct TLayerSlotKind;

// Between a caption and its control: the control's animation marker and a pixel either side.
constexpr int MarkerGap = AnimationIndicatorRoom + 2;

QStringList Items(std::initializer_list<const char*> items);
// A combo box or edit of a value, typed values going out after the configured input delay.
TAnimationComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items, bool editable);
TAnimationEdit* MakeEdit(QWidget* parent, const char* name);
QLabel* MakeLabel(QWidget* parent, const char* caption, QWidget* buddy);
// A colour selector whose label's mnemonic, focusing it, opens its Select Color as a click does.
TAnimationColorSelector* MakeColorSelector(QWidget* parent, const QString& name);

// Adds the command of the menu's set to the menu; the item keeps the name the window's tests and
// probes know it by.
QAction* AddMenuCommand(TCommandSet& commands, QMenu& menu, const std::string& id, const char* itemName,
                        std::function<void()> handler);

// The file and entries of a browser drag of entries of a file of the kind; false for any other drag.
bool BrowsedEntries(const QMimeData* data, TFileTypeIndex kind, std::string& file, std::vector<std::string>& entries);

// Whether the slot has a formula of a file (not a built-in or none).
bool FromFile(const TAbstractFormula* formula);

void ShowLayerError(QWidget* parent, const std::exception& error);

// Ctrl+Z in a text box of the window that has nothing of its own to undo goes on to the document's
// Undo instead of being spent on the box.
void PassUndoToDocument(QWidget& window);

// The commands of a tab's menus are named by what the tab holds: the Inside and Outside tabs share theirs.
std::string LayerCommandPrefix(int tab);
// What the tab's slot is; null on the Location tab.
const TLayerSlotKind* SlotKindOfTab(int tab);

// Writes what the work puts into a parameter writer (in the document's animation mode) to the clipboard
// as one entry of the kind.
void CopyToClipboard(TCustomFractal& document, const std::string& entry, TClipboardKind kind,
                     const std::function<void(TParWriter&)>& write);

}  // namespace zv
