#pragma once
// Small makers of the Options dialog's controls and the dialogs it opens, so the pages read as
// lists of controls.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <string>

#include "framework/GenSetup.h"
// The pages show the settings' fonts.
#include "ui/base/SettingsFonts.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QObject;
class QRadioButton;
class QTreeWidget;
class QWidget;

namespace zv {

class TAdvColorBox;

QTreeWidget* NewReportList(const char* name, std::initializer_list<QString> columns);
// Tall enough for the rows, so the list shows them without scrolling where the page allows, and wide
// enough for the texts of its columns and the texts its last column may come to show; called once the
// rows are filled.
void FitReportList(QTreeWidget* list, int rows, const QStringList& lastColumnTexts = QStringList());
QRadioButton* NewRadio(const QString& caption, const QString& name);
QCheckBox* NewCheck(const QString& caption, const char* name);
// An edit for a number, as wide as the digits.
QLineEdit* NewNumberEdit(const char* name, int digits);
QLineEdit* NewTextEdit(const char* name);
QLabel* NewBuddyLabel(const QString& caption, QWidget* buddy);
// A left click on the widget presses the button, so a label or panel beside a button answers a click
// as the button does.
void ClickPresses(QWidget* widget, QAbstractButton* button);
// A colour box that opens the colour dialog when clicked (through the filter object).
TAdvColorBox* NewColorBox(const char* name, QObject* clickFilter);
// A sunken panel that shows a font by its name and size in that font.
QLabel* NewFontPanel(const char* name, const QString& sample = QString());
void ShowFont(QLabel* panel, const QFont& font, const QString& sample = QString());
// The font dialog, started at the face the font shows; true when another font was chosen, which the
// font then is as the settings keep it.
bool ChooseFont(QWidget* parent, QFont& font, bool monospacedOnly = false);
// A folder or file as a list cell shows it: abbreviated.
QString FolderCell(const std::string& folder);
// Browse for an entry of the file kind starting at the file and entry of the two edits; the choice
// goes into them.
void BrowseEntryInto(QWidget* parent, TFileTypeIndex fileKind, QLineEdit* fileEdit, QLineEdit* entryEdit);

// The text of an edit as the settings keep it, and back.
std::string Text(const QLineEdit* edit);
std::string DisplayText(const std::string& stored);

// The plain colour dialog; the given colour when cancelled.
QColor OptionsSelectSimpleColor(QWidget* parent, const QColor& color);
// The plain colour dialog for a colour box; true when the box took another colour.
bool PickBoxColor(QWidget* parent, TAdvColorBox* box);
// The browse dialog for an entry of the file kind; true with the chosen file and entry.
bool OptionsBrowseForEntry(QWidget* parent, TFileTypeIndex fileKind, std::string& fileName, std::string& entryName);
// Empties the browsers' preview cache; without a cache there is nothing to empty.
void OptionsClearPreviewCache();
// The error box of the program, ending with one full stop.
void ShowOptionsError(const std::string& message);

}  // namespace zv
