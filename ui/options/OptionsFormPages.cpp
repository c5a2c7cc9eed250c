// The Options dialog's pages Editor, Syntax, Browser, Environment and Folders.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/GenUtils.h"
#include "foundation/ShellUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvColorBox.h"
#include "framework/controls/AdvGraphics.h"
#include "framework/controls/QtStrings.h"
#include "framework/controls/UiFormulaHighlighterQt.h"
#include "ui/base/Wallpaper.h"
#include "ui/options/OptionsForm.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

namespace {

// The order is that of the highlighter's attributes. A row index goes straight to GetAttribute(),
// and a token kind from the scanner goes straight to a row, so a caption moved here would label
// the wrong attribute.
const char* const SyntaxCaptions[HighlighterAttributeCount] = {
    "Comments", "Identifiers", "Keywords",           "Labels",    "Numbers",   "Whitespace",          "Strings",
    "Entry identifiers", "Symbols", "Predefined symbols", "Parameters", "Functions", "Compiler directives",
    "Invalid characters"};

// Keep this text plain ASCII: SelectSyntaxRowAtCaret() compares the scanner's byte positions with
// the editor's character columns, and the two agree only while each character takes one byte. The
// comment at the top spans several lines, which is why that method has to carry the scanner's
// state from line to line.
const char* const SyntaxSample =
    "comment {\n"
    "  Syntax highlighting example.\n"
    "  Click to select syntax element.\n"
    "}\n"
    "\n"
    "Mandelbrot {\n"
    "; Basic Mandelbrot formula.\n"
    "$define debug\n"
    "init:\n"
    "  z = (0, 0)\n"
    "loop:\n"
    "  z = sqr(z) + #pixel\n"
    "bailout:\n"
    "  |z| <= @bailout\n"
    "default:\n"
    "  title = \"Mandelbrot\"\n"
    "  param bailout\n"
    "    caption = \"Bail-out value\"\n"
    "    default = 4.0\n"
    "  endparam\n"
    "}";

// A caption's position is its row in the list. Rows 0 to 9 are also indexes into FFolders.Folders,
// and rows 0 to 2 have a flag in FFolders.Remember as well, so entries cannot be reordered on
// their own.
const char* const FolderCaptions[] = {"Open files in",     "Fractal files",     "Exported images", "System folder",
                                      "Parameter library", "Gradient library",  "Formula library", "Public formulas",
                                      "Help on formulas",  "Image library",     "Additional search paths"};
// The last row holds a list of paths in one string and has no entry in FFolders.Folders. Code that
// indexes the folders by row has to branch on this value first.
constexpr int SearchPathRow = 10;

// Width in pixels; the height is three quarters of it, 120.
constexpr int WallpaperPreviewSize = 160;

// Shortens a path for display only. The working copies keep the full path, and text typed by the
// user goes through ExpandFolder() before it is stored there.
QString FolderCell(const std::string& folder) { return QString::fromStdString(AbbreviateFolder(folder)); }

// Used for both reading and storing the editor font, so the two sides must keep the same fallback.
// The style hint lets Qt choose another fixed-width font where no family called "Monospace"
// exists.
QFont EditorFallbackFont() {
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(10);
  return font;
}

// Compares position by position, so the same templates in a different order count as different.
// Sort both lists beforehand, as ApplyEditorPage() does, when the order should not matter.
bool SameTemplates(const TEditorTemplateList& a, const TEditorTemplateList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    const TEditorTemplate& x = *a.GetItem(i);
    const TEditorTemplate& y = *b.GetItem(i);
    if (x.Pattern != y.Pattern || x.Description != y.Description || x.Template != y.Template) return false;
  }
  return true;
}

}  // namespace

// ---- Editor

void TOptionsForm::CreateEditorPage() {
  // Builds and connects the controls only; the values come from FillEditorPage(). The handlers
  // edit the working copies FEditorFont and FTemplates, and ApplyEditorPage() carries these into
  // the settings.
  QWidget* page = NewPage(opEditor, "EditorTab", QStringLiteral("Editor"));
  auto* grid = new QGridLayout(page);

  auto* editing = new QGroupBox(QStringLiteral("Editing"));
  auto* editingLayout = new QGridLayout(editing);
  FTabSizeEdit = NewNumberEdit("TabSizeEdit", 3);
  FTabCharactersCheck = NewCheck(QStringLiteral("&Use Tab characters"), "TabCharactersCheck");
  FEditorFontPanel = NewFontPanel("EditorFontPanel", QStringLiteral("AaBbXxZz"));
  FEditorFontPanel->installEventFilter(this);
  auto* fontButton = new QPushButton(QStringLiteral("Select F&ont..."));
  fontButton->setObjectName(QStringLiteral("EditorFontButton"));
  // The chosen font also goes to the template memo and to the sample on the Syntax page.
  // FSyntaxEdit is created by CreateSyntaxPage(), so that method must have run before the button
  // can be clicked.
  auto chooseFont = [this] {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, FEditorFont, this, QStringLiteral("Font"), QFontDialog::MonospacedFonts);
    // On Cancel getFont() still returns a font, so the flag decides whether anything is taken
    // over.
    if (!ok) return;
    FEditorFont = font;
    ShowFont(FEditorFontPanel, FEditorFont, QStringLiteral("AaBbXxZz"));
    FTemplateMemo->setFont(FEditorFont);
    FSyntaxEdit->setFont(FEditorFont);
  };
  connect(fontButton, &QPushButton::clicked, this, chooseFont);
  FAutoIndentCheck = NewCheck(QStringLiteral("&Auto indent"), "AutoIndentCheck");
  FSmartTabCheck = NewCheck(QStringLiteral("Smart &Tab key"), "SmartTabCheck");
  FSmartHomeCheck = NewCheck(QStringLiteral("Smart &Home key"), "SmartHomeCheck");
  FLineNumbersCheck = NewCheck(QStringLiteral("Display line &numbers"), "LineNumbersCheck");
  editingLayout->addWidget(NewBuddyLabel(QStringLiteral("Tab &size:"), FTabSizeEdit), 0, 0);
  editingLayout->addWidget(FTabSizeEdit, 0, 1);
  editingLayout->addWidget(FTabCharactersCheck, 0, 2);
  editingLayout->addWidget(NewBuddyLabel(QStringLiteral("&Font:"), fontButton), 1, 0);
  editingLayout->addWidget(FEditorFontPanel, 1, 1, 1, 2);
  editingLayout->addWidget(fontButton, 1, 3);
  editingLayout->addWidget(FAutoIndentCheck, 2, 0, 1, 2);
  editingLayout->addWidget(FSmartTabCheck, 2, 2, 1, 2);
  editingLayout->addWidget(FSmartHomeCheck, 3, 0, 1, 2);
  editingLayout->addWidget(FLineNumbersCheck, 3, 2, 1, 2);
  editingLayout->setColumnStretch(4, 1);

  auto* templates = new QGroupBox(QStringLiteral("Templates"));
  auto* templatesLayout = new QGridLayout(templates);
  FTemplateList = NewReportList("TemplateList", {QStringLiteral("Pattern"), QStringLiteral("Description")});
  FTemplateList->installEventFilter(this);
  FAddTemplateButton = new QPushButton(QStringLiteral("&Add Template"));
  FAddTemplateButton->setObjectName(QStringLiteral("AddTemplateButton"));
  FDeleteTemplateButton = new QPushButton(QStringLiteral("&Delete Template"));
  FDeleteTemplateButton->setObjectName(QStringLiteral("DeleteTemplateButton"));
  FPatternEdit = NewTextEdit("PatternEdit");
  FDescriptionEdit = NewTextEdit("DescriptionEdit");
  FTemplateMemo = new QPlainTextEdit;
  FTemplateMemo->setObjectName(QStringLiteral("TemplateMemo"));
  FTemplateMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(FAddTemplateButton);
  buttons->addWidget(FDeleteTemplateButton);
  buttons->addStretch(1);
  templatesLayout->addWidget(FTemplateList, 0, 0, 1, 2);
  templatesLayout->addLayout(buttons, 0, 2);
  templatesLayout->addWidget(NewBuddyLabel(QStringLiteral("&Pattern:"), FPatternEdit), 1, 0);
  templatesLayout->addWidget(FPatternEdit, 1, 1);
  templatesLayout->addWidget(NewBuddyLabel(QStringLiteral("D&escription:"), FDescriptionEdit), 2, 0);
  templatesLayout->addWidget(FDescriptionEdit, 2, 1);
  templatesLayout->addWidget(NewBuddyLabel(QStringLiteral("&Code:"), FTemplateMemo), 3, 0, Qt::AlignTop);
  templatesLayout->addWidget(FTemplateMemo, 3, 1, 1, 2);
  templatesLayout->setRowStretch(0, 1);
  templatesLayout->setRowStretch(3, 1);

  connect(FTemplateList, &QTreeWidget::currentItemChanged, this, [this] { TemplateRowChanged(); });
  // The item is added before its row becomes current, because setCurrentItem() leads to
  // TemplateRowChanged(), which looks the item up by row. That call also enables the pattern edit,
  // and a disabled edit could not take the focus. The row goes to the end of the list, so Add()
  // has to append too for the indexes to agree.
  connect(FAddTemplateButton, &QPushButton::clicked, this, [this] {
    FTemplates.Add("(pattern)", "", "");
    auto* row = new QTreeWidgetItem(FTemplateList, {QStringLiteral("(pattern)"), QString()});
    FTemplateList->setCurrentItem(row);
    FPatternEdit->setFocus();
    FPatternEdit->selectAll();
  });
  connect(FDeleteTemplateButton, &QPushButton::clicked, this, [this] {
    const int row = FTemplateList->indexOfTopLevelItem(FTemplateList->currentItem());
    if (row < 0) return;
    FTemplates.Delete(row);
    // takeTopLevelItem() hands the row's ownership to the caller, hence the delete.
    delete FTemplateList->takeTopLevelItem(row);
    // Refreshes once more after the row has gone, so the fields show the template now current, or
    // are emptied and disabled when no row is left.
    TemplateRowChanged();
  });
  // Gives the template being edited, or null when no row is current or the fields are just being
  // filled. The pointer is looked up anew for each edit, because adding or deleting templates may
  // make an earlier one stale.
  auto current = [this]() -> TEditorTemplate* {
    const int row = FTemplateList->indexOfTopLevelItem(FTemplateList->currentItem());
    return FFilling || row < 0 ? nullptr : FTemplates.GetItem(row);
  };
  // The textEdited signal is sent for typing and not for setText(), so moving to another row does
  // not come through here.
  connect(FPatternEdit, &QLineEdit::textEdited, this, [this, current](const QString& text) {
    TEditorTemplate* item = current();
    // An empty pattern would match nothing: the row keeps its last pattern.
    if (!item || text.trimmed().isEmpty()) return;
    item->Pattern = ToStdString(text);
    FTemplateList->currentItem()->setText(0, text);
  });
  connect(FDescriptionEdit, &QLineEdit::textEdited, this, [this, current](const QString& text) {
    if (TEditorTemplate* item = current()) {
      item->Description = ToStdString(text);
      FTemplateList->currentItem()->setText(1, text);
    }
  });
  // Unlike textEdited on the line edits, textChanged is also sent when TemplateRowChanged() sets
  // the text. The FFilling test inside current() is what stops a template from being rewritten
  // merely by being shown.
  connect(FTemplateMemo, &QPlainTextEdit::textChanged, this, [this, current] {
    if (TEditorTemplate* item = current()) {
      // Template lines are separated by a single CR.
      QString text = FTemplateMemo->toPlainText();
      // "a", newline, "b" in the memo is stored as "a", CR, "b"; TemplateRowChanged() turns it
      // back for display.
      text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
      item->Template = ToStdString(text);
    }
  });

  grid->addWidget(editing, 0, 0);
  grid->addWidget(templates, 1, 0);
  grid->setRowStretch(1, 1);
}

void TOptionsForm::FillEditorPage() {
  const TEditorConfiguration& editor = *ConfigManager().Editor;
  FTabSizeEdit->setText(QString::number(editor.TabSize));
  FTabCharactersCheck->setChecked(editor.TabCharacters);
  // FillSyntaxPage() takes its font from FEditorFont, so this page has to be filled before that
  // one.
  FEditorFont = FontFromSettings(editor.Font, EditorFallbackFont());
  ShowFont(FEditorFontPanel, FEditorFont, QStringLiteral("AaBbXxZz"));
  FTemplateMemo->setFont(FEditorFont);
  FAutoIndentCheck->setChecked(editor.AutoIndent);
  FSmartTabCheck->setChecked(editor.SmartTab);
  FSmartHomeCheck->setChecked(editor.SmartHome);
  FLineNumbersCheck->setChecked(editor.LineNumbers);
  // Sorting comes before the rows are made: row i must stand for item i, since the handlers use
  // the row index to find the template.
  FTemplates.Sort();
  FTemplateList->clear();
  for (int i = 0; i < FTemplates.Count(); ++i) {
    const TEditorTemplate& item = *FTemplates.GetItem(i);
    new QTreeWidgetItem(FTemplateList, {QString::fromStdString(DisplayText(item.Pattern)),
                                        QString::fromStdString(DisplayText(item.Description))});
  }
  FitReportList(FTemplateList, 6);
  // Called directly so that the fields are emptied and disabled even when clearing the list
  // brought no change of the current row.
  TemplateRowChanged();
}

// Loads the three fields from the current template, or empties them when there is none. The
// previous value of FFilling is put back at the end instead of false, so a call made during a
// larger filling does not lift the guard too early.
void TOptionsForm::TemplateRowChanged() {
  const int row = FTemplateList->indexOfTopLevelItem(FTemplateList->currentItem());
  const bool any = row >= 0;
  const bool filling = FFilling;
  FFilling = true;
  const TEditorTemplate* item = any ? FTemplates.GetItem(row) : nullptr;
  FPatternEdit->setText(item ? QString::fromStdString(DisplayText(item->Pattern)) : QString());
  FDescriptionEdit->setText(item ? QString::fromStdString(DisplayText(item->Description)) : QString());
  QString text = item ? QString::fromStdString(DisplayText(item->Template)) : QString();
  // CR+LF pairs must go first. Replacing single CRs first would turn each pair into two newlines
  // and show an empty line after each line of the template.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  FTemplateMemo->setPlainText(text);
  FFilling = filling;
  // The Add button is left out because it works without a current row.
  for (QWidget* control : std::initializer_list<QWidget*>{FPatternEdit, FDescriptionEdit, FTemplateMemo, FDeleteTemplateButton})
    control->setEnabled(any);
}

void TOptionsForm::ApplyEditorPage() {
  TEditorConfiguration& editor = *ConfigManager().Editor;
  editor.Font = KeptFont(editor.Font, FEditorFont, EditorFallbackFont());
  editor.TabCharacters = FTabCharactersCheck->isChecked();
  // ParseWholeNumber() yields an empty optional for text that is not a number from 1 to 16, and
  // dereferencing that is undefined. The text must therefore have been checked before this method
  // runs.
  editor.TabSize = static_cast<std::int32_t>(*ParseWholeNumber(Text(FTabSizeEdit), 1, 16));
  editor.AutoIndent = FAutoIndentCheck->isChecked();
  editor.SmartTab = FSmartTabCheck->isChecked();
  editor.SmartHome = FSmartHomeCheck->isChecked();
  editor.LineNumbers = FLineNumbersCheck->isChecked();
  // The page shows the templates sorted: an order alone is no change to store.
  TEditorTemplateList stored;
  // A sorted copy is compared, so the stored list itself is not reordered. With B, A stored and A,
  // B on the page, both sort to A, B and the settings keep B, A; a changed pattern, description or
  // code replaces the whole list.
  stored.Assign(editor.Templates);
  stored.Sort();
  if (!SameTemplates(stored, FTemplates)) editor.Templates.Assign(FTemplates);
}

// ---- Syntax

void TOptionsForm::CreateSyntaxPage() {
  // The list chooses an attribute, the group box edits it and the sample shows the result. Edits
  // go to the working copy FAttributes and reach the settings in ApplySyntaxPage().
  QWidget* page = NewPage(opSyntax, "SyntaxTab", QStringLiteral("Syntax"));
  auto* grid = new QGridLayout(page);
  FSyntaxList = NewReportList("SyntaxList", {QStringLiteral("Element")});
  FSyntaxList->setHeaderHidden(true);
  for (const char* caption : SyntaxCaptions) new QTreeWidgetItem(FSyntaxList, {QString::fromLatin1(caption)});
  // This list has a hidden header and is not passed to FitReportList(), so its width is taken from
  // this caption plus 40 pixels.
  FSyntaxList->setMinimumWidth(FSyntaxList->fontMetrics().horizontalAdvance(QStringLiteral("Compiler directives")) + 40);

  auto* attribute = new QGroupBox(QStringLiteral("Attributes"));
  auto* attributeLayout = new QGridLayout(attribute);
  FBoldCheck = NewCheck(QStringLiteral("&Bold"), "BoldCheck");
  FItalicCheck = NewCheck(QStringLiteral("&Italic"), "ItalicCheck");
  FUnderlineCheck = NewCheck(QStringLiteral("&Underline"), "UnderlineCheck");
  FForegroundBox = NewColorBox("ForegroundColorBox", this);
  FBackgroundColorBox = NewColorBox("BackgroundColorBox", this);
  FDefaultForegroundCheck = NewCheck(QStringLiteral("&Default foreground color"), "DefaultForegroundCheck");
  FDefaultBackgroundCheck = NewCheck(QStringLiteral("D&efault background color"), "DefaultBackgroundCheck");
  attributeLayout->addWidget(FBoldCheck, 0, 0);
  attributeLayout->addWidget(FItalicCheck, 0, 1);
  attributeLayout->addWidget(FUnderlineCheck, 0, 2);
  attributeLayout->addWidget(new QLabel(QStringLiteral("Foreground:")), 1, 0);
  attributeLayout->addWidget(FForegroundBox, 1, 1);
  attributeLayout->addWidget(FDefaultForegroundCheck, 1, 2, 1, 2);
  attributeLayout->addWidget(new QLabel(QStringLiteral("Background:")), 2, 0);
  attributeLayout->addWidget(FBackgroundColorBox, 2, 1);
  attributeLayout->addWidget(FDefaultBackgroundCheck, 2, 2, 1, 2);
  attributeLayout->setColumnStretch(4, 1);

  FSyntaxEdit = new QPlainTextEdit;
  FSyntaxEdit->setObjectName(QStringLiteral("SyntaxEdit"));
  FSyntaxEdit->setReadOnly(true);
  // Set after setReadOnly(), which resets these flags to selection by mouse. Selection by keyboard
  // gives the read-only text a caret that the arrow keys can move.
  FSyntaxEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  FSyntaxEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  FSyntaxEdit->setPlainText(QString::fromLatin1(SyntaxSample));
  // Mouse events of a scrolling text widget arrive at its viewport, so a filter on the edit itself
  // would miss the clicks.
  FSyntaxEdit->viewport()->installEventFilter(this);
  FSampleHighlighter = new TFormulaSyntaxHighlighter(FSyntaxEdit);
  FSampleHighlighter->AssignAttributes(FAttributes);

  grid->addWidget(FSyntaxList, 0, 0, 2, 1);
  grid->addWidget(attribute, 0, 1);
  grid->addWidget(FSyntaxEdit, 1, 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(1, 1);

  connect(FSyntaxList, &QTreeWidget::currentItemChanged, this, [this] { SyntaxRowChanged(); });
  // The toggled signal is sent for setChecked() as well, so ShowSyntaxAttribute() sets FFilling
  // while it loads these boxes, and SyntaxAttributeEdited() returns at once.
  for (QCheckBox* check : {FBoldCheck, FItalicCheck, FUnderlineCheck})
    connect(check, &QCheckBox::toggled, this, [this] { SyntaxAttributeEdited(); });
  // Ticking the box first moves the colour to the system text colour, because
  // SyntaxAttributeEdited() stores the system colour only when the tick and the colour agree.
  // Clearing the tick changes nothing by itself; the next edit of the attribute then stores the
  // shown colour as a fixed one.
  connect(FDefaultForegroundCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (FFilling || !on) return;
    FForegroundBox->SetColor(ColorValueToQColor(clWindowText, FSyntaxEdit->palette()));
    SyntaxAttributeEdited();
  });
  // Works as the foreground box does, with the system window colour.
  connect(FDefaultBackgroundCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (FFilling || !on) return;
    FBackgroundColorBox->SetColor(ColorValueToQColor(clWindow, FSyntaxEdit->palette()));
    SyntaxAttributeEdited();
  });
}

void TOptionsForm::FillSyntaxPage() {
  // FEditorFont must already hold the font from the settings, which FillEditorPage() puts there.
  QFont font = FEditorFont;
  FSyntaxEdit->setFont(font);
  FSyntaxList->setCurrentItem(FSyntaxList->topLevelItem(0));
  // Selecting row 0 sends no signal if it is current already, so the attribute is shown
  // explicitly.
  ShowSyntaxAttribute();
}

void TOptionsForm::SyntaxRowChanged() { ShowSyntaxAttribute(); }

// Loads the controls from the current row's attribute. The guard is essential: without it the
// first setChecked() would call SyntaxAttributeEdited(), which would read the other controls while
// they still show the previous row and write that mixture into this attribute.
void TOptionsForm::ShowSyntaxAttribute() {
  const int row = FSyntaxList->indexOfTopLevelItem(FSyntaxList->currentItem());
  // With no current row the index is -1, and the first attribute is shown instead.
  const TSynHighlighterAttributes* attribute = FAttributes.GetAttribute(std::max(row, 0));
  const bool filling = FFilling;
  FFilling = true;
  FBoldCheck->setChecked(attribute->Style & fsBold);
  FItalicCheck->setChecked(attribute->Style & fsItalic);
  FUnderlineCheck->setChecked(attribute->Style & fsUnderline);
  FForegroundBox->SetColor(ColorValueToQColor(attribute->Foreground, FSyntaxEdit->palette()));
  FBackgroundColorBox->SetColor(ColorValueToQColor(attribute->Background, FSyntaxEdit->palette()));
  // The tick tells whether the stored value is the system colour itself. A fixed colour that
  // merely looks the same on the present palette stays unticked.
  FDefaultForegroundCheck->setChecked(attribute->Foreground == clWindowText);
  FDefaultBackgroundCheck->setChecked(attribute->Background == clWindow);
  FFilling = filling;
}

// Writes the controls into the current row's attribute, brings the two default ticks into line
// with what was stored, and recolours the sample. It does nothing while the controls are being
// loaded or when no row is current.
void TOptionsForm::SyntaxAttributeEdited() {
  if (FFilling) return;
  const int row = FSyntaxList->indexOfTopLevelItem(FSyntaxList->currentItem());
  if (row < 0) return;
  TSynHighlighterAttributes& attribute = *FAttributes.GetAttribute(row);
  // Strike-out has no check box here, so its bit is carried over from the old style; the other
  // three are set from the boxes.
  attribute.Style = (attribute.Style & fsStrikeOut) | (FBoldCheck->isChecked() ? fsBold : 0) |
                    (FItalicCheck->isChecked() ? fsItalic : 0) | (FUnderlineCheck->isChecked() ? fsUnderline : 0);
  // Packs a colour with red in the lowest byte, then green, then blue. Red 255, green 128, blue 0
  // gives 255 + 128 * 256 = 33023.
  auto colorRef = [](const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
  };
  // A default colour stays the system colour, so it follows the desktop's palette.
  attribute.Foreground = FDefaultForegroundCheck->isChecked() &&
                                 FForegroundBox->Color() == ColorValueToQColor(clWindowText, FSyntaxEdit->palette())
                             ? clWindowText
                             : colorRef(FForegroundBox->Color());
  // Both conditions count: if another colour is picked while the box is still ticked, that colour
  // is stored and the tick is taken off below.
  attribute.Background = FDefaultBackgroundCheck->isChecked() &&
                                 FBackgroundColorBox->Color() == ColorValueToQColor(clWindow, FSyntaxEdit->palette())
                             ? clWindow
                             : colorRef(FBackgroundColorBox->Color());
  // Changing the ticks would call their handlers, and the guard keeps those from starting another
  // edit.
  const bool filling = FFilling;
  FFilling = true;
  FDefaultForegroundCheck->setChecked(attribute.Foreground == clWindowText);
  FDefaultBackgroundCheck->setChecked(attribute.Background == clWindow);
  FFilling = filling;
  FSampleHighlighter->AssignAttributes(FAttributes);
  // The text of the sample has not changed, so it is recoloured on request.
  FSampleHighlighter->rehighlight();
}

// Finds the token under the caret by running the scanner over the sample and selects the row of
// its kind. The scan starts at the first line because a line's meaning depends on those before it:
// the second line of the sample is a comment only because a brace was opened on the first.
void TOptionsForm::SelectSyntaxRowAtCaret() {
  const QTextCursor cursor = FSyntaxEdit->textCursor();
  const QTextBlock block = cursor.block();
  TSynZarvexOrbitaSyn scanner;
  int range = rsOutside;
  for (QTextBlock line = FSyntaxEdit->document()->firstBlock(); line.isValid(); line = line.next()) {
    const std::string text = line.text().toStdString();  // the sample is ASCII
    scanner.SetRange(range);
    for (scanner.SetLine(text, line.blockNumber()); !scanner.GetEol(); scanner.Next()) {
      // Lines above the caret are still scanned to their end, since GetRange() gives the state for
      // the next line only after the last token.
      if (line != block) continue;
      const int column = cursor.positionInBlock();
      // The end of a token is included, so a caret between two tokens picks the left one. A token
      // at position 2 with length 1 covers columns 2 and 3.
      if (column >= scanner.GetTokenPos() && column <= scanner.GetTokenPos() + scanner.GetTokenLength()) {
        // A kind without an attribute has no row in the list; the selection then stays as it is.
        if (scanner.GetTokenKind() < HighlighterAttributeCount)
          FSyntaxList->setCurrentItem(FSyntaxList->topLevelItem(scanner.GetTokenKind()));
        return;
      }
    }
    // Reached when the caret's line holds no matching token, as on the empty line of the sample.
    // The selection is kept and the remaining lines are not scanned.
    if (line == block) return;
    range = scanner.GetRange();
  }
}

// Stores the whole set at once; until then the edits have touched only the working copy and the
// sample.
void TOptionsForm::ApplySyntaxPage() { ConfigManager().Editor->Attributes.Assign(FAttributes); }

// ---- Browser

void TOptionsForm::CreateBrowserPage() {
  // The list's row number is the index of the preview type and also the index into FPreviewFiles
  // and FPreviewEntries. Two edits below the list serve all its rows, with BrowserRowChanged()
  // loading them.
  QWidget* page = NewPage(opBrowser, "BrowserTab", QStringLiteral("Browser"));
  auto* grid = new QGridLayout(page);

  auto* sets = new QGroupBox(QStringLiteral("Preview parameter sets"));
  auto* setsLayout = new QGridLayout(sets);
  FBrowserParamList = NewReportList("BrowserParamList", {QStringLiteral("Type"), QStringLiteral("File name"), QStringLiteral("Entry")});
  for (int i = 0; i < TBrowserConfiguration::PreviewTypeCount; ++i)
    new QTreeWidgetItem(FBrowserParamList, {QString::fromStdString(TBrowserConfiguration::GetPreviewType(i)->GetName())});
  FitReportList(FBrowserParamList, TBrowserConfiguration::PreviewTypeCount);
  FPreviewFileEdit = NewTextEdit("PreviewFileEdit");
  FPreviewEntryEdit = NewTextEdit("PreviewEntryEdit");
  // Both labels start empty, since BrowserRowChanged() names the current type in them.
  FPreviewFileLabel = NewBuddyLabel(QString(), FPreviewFileEdit);
  FPreviewEntryLabel = NewBuddyLabel(QString(), FPreviewEntryEdit);
  FPreviewBrowseButton = new QPushButton(QStringLiteral("&Browse..."));
  FPreviewBrowseButton->setObjectName(QStringLiteral("PreviewBrowseButton"));
  auto* note = new QLabel(QStringLiteral("If you leave these values blank, Zarvex Orbita will use its own internal default parameter set."));
  note->setWordWrap(true);
  setsLayout->addWidget(FBrowserParamList, 0, 0, 1, 3);
  setsLayout->addWidget(FPreviewFileLabel, 1, 0);
  setsLayout->addWidget(FPreviewFileEdit, 1, 1);
  setsLayout->addWidget(FPreviewBrowseButton, 1, 2);
  setsLayout->addWidget(FPreviewEntryLabel, 2, 0);
  setsLayout->addWidget(FPreviewEntryEdit, 2, 1);
  setsLayout->addWidget(note, 3, 0, 1, 3);
  setsLayout->setColumnStretch(1, 1);
  connect(FBrowserParamList, &QTreeWidget::currentItemChanged, this, [this] { BrowserRowChanged(); });
  auto rowIndex = [this] { return FBrowserParamList->indexOfTopLevelItem(FBrowserParamList->currentItem()); };
  connect(FPreviewFileEdit, &QLineEdit::textEdited, this, [this, rowIndex](const QString& text) {
    if (const int row = rowIndex(); row >= 0) {
      // The working copy gets the expanded path while the cell shows the text just as typed.
      FPreviewFiles[static_cast<std::size_t>(row)] = ExpandFolder(ToStdString(text));
      FBrowserParamList->currentItem()->setText(1, text);
    }
  });
  connect(FPreviewEntryEdit, &QLineEdit::textEdited, this, [this, rowIndex](const QString& text) {
    if (const int row = rowIndex(); row >= 0) {
      FPreviewEntries[static_cast<std::size_t>(row)] = ToStdString(text);
      FBrowserParamList->currentItem()->setText(2, text);
    }
  });
  connect(FPreviewBrowseButton, &QPushButton::clicked, this, [this, rowIndex] {
    const int row = rowIndex();
    if (row < 0) return;
    // The chooser works on copies, so giving up in it leaves the row's file and entry untouched.
    std::string file = FPreviewFiles[static_cast<std::size_t>(row)], entry = FPreviewEntries[static_cast<std::size_t>(row)];
    if (!OptionsBrowseForEntry(this, ftParameter, file, entry)) return;
    FPreviewFiles[static_cast<std::size_t>(row)] = file;
    FPreviewEntries[static_cast<std::size_t>(row)] = entry;
    FBrowserParamList->currentItem()->setText(1, FolderCell(file));
    FBrowserParamList->currentItem()->setText(2, QString::fromStdString(entry));
    // The current row has not changed and sends no signal, so the edits are refreshed by hand.
    BrowserRowChanged();
  });

  auto* display = new QGroupBox(QStringLiteral("Display"));
  auto* displayLayout = new QGridLayout(display);
  FEntryFontPanel = NewFontPanel("EntryFontPanel");
  auto* fontButton = new QPushButton(QStringLiteral("Select Fo&nt..."));
  fontButton->setObjectName(QStringLiteral("EntryFontButton"));
  connect(fontButton, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, FEntryFont, this, QStringLiteral("Font"));
    if (!ok) return;
    FEntryFont = font;
    ShowFont(FEntryFontPanel, FEntryFont);
  });
  displayLayout->addWidget(NewBuddyLabel(QStringLiteral("F&ont:"), fontButton), 0, 0);
  displayLayout->addWidget(FEntryFontPanel, 0, 1);
  displayLayout->addWidget(fontButton, 0, 2);
  displayLayout->setColumnStretch(3, 1);

  auto* previews = new QGroupBox(QStringLiteral("Previews"));
  auto* previewsLayout = new QGridLayout(previews);
  FPreviewWidthEdit = NewNumberEdit("PreviewWidthEdit", 4);
  FPreviewHeightEdit = NewNumberEdit("PreviewHeightEdit", 4);
  FCacheSizeEdit = NewNumberEdit("CacheSizeEdit", 8);
  FCacheUsageCombo = new QComboBox;
  FCacheUsageCombo->setObjectName(QStringLiteral("CacheUsageCombo"));
  FCacheUsageCombo->addItems({QStringLiteral("Fractals and formulas"), QStringLiteral("Fractals only")});
  FCacheNote = new QLabel;
  FCacheNote->setObjectName(QStringLiteral("CacheNote"));
  FCacheNote->setWordWrap(true);
  auto* empty = new QPushButton(QStringLiteral("E&mpty Cache"));
  empty->setObjectName(QStringLiteral("EmptyCacheButton"));
  previewsLayout->addWidget(NewBuddyLabel(QStringLiteral("&Width:"), FPreviewWidthEdit), 0, 0);
  previewsLayout->addWidget(FPreviewWidthEdit, 0, 1);
  previewsLayout->addWidget(NewBuddyLabel(QStringLiteral("&Height:"), FPreviewHeightEdit), 1, 0);
  previewsLayout->addWidget(FPreviewHeightEdit, 1, 1);
  previewsLayout->addWidget(NewBuddyLabel(QStringLiteral("&Images in cache:"), FCacheSizeEdit), 2, 0);
  previewsLayout->addWidget(FCacheSizeEdit, 2, 1);
  previewsLayout->addWidget(NewBuddyLabel(QStringLiteral("&Store:"), FCacheUsageCombo), 3, 0);
  previewsLayout->addWidget(FCacheUsageCombo, 3, 1, 1, 2);
  previewsLayout->addWidget(FCacheNote, 4, 0, 1, 4);
  previewsLayout->addWidget(empty, 0, 3, Qt::AlignRight);
  previewsLayout->setColumnStretch(2, 1);
  // Here textChanged is wanted rather than textEdited: the note must also follow the values set by
  // FillBrowserPage().
  for (QLineEdit* edit : {FPreviewWidthEdit, FPreviewHeightEdit, FCacheSizeEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateCacheNote(); });
  connect(empty, &QPushButton::clicked, this, [] {
    // This acts at once and not on OK, so cancelling the dialog does not bring the images back.
    // That is why it asks first.
    if (AdvMessageDlg("Emptying the preview cache will remove all images from the cache. The cache will be rebuilt "
                      "automatically when looking at parameter sets in the browsers.\r\rDo you want to empty the cache?",
                      mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes)
      OptionsClearPreviewCache();
  });

  grid->addWidget(sets, 0, 0, 1, 2);
  grid->addWidget(display, 1, 0, 1, 2);
  grid->addWidget(previews, 2, 0, 1, 2);
  grid->setRowStretch(3, 1);
}

void TOptionsForm::FillBrowserPage() {
  const TBrowserConfiguration& browser = *ConfigManager().Browser;
  // The loop below appends, so the vectors are emptied first; otherwise a second filling would
  // leave the old values at the indexes that the rows use.
  FPreviewFiles.clear();
  FPreviewEntries.clear();
  for (int i = 0; i < TBrowserConfiguration::PreviewTypeCount; ++i) {
    TFileType* type = TBrowserConfiguration::GetPreviewType(i);
    FPreviewFiles.push_back(browser.GetPreviewFileName(type));
    FPreviewEntries.push_back(browser.GetPreviewEntry(type));
    QTreeWidgetItem* row = FBrowserParamList->topLevelItem(i);
    row->setText(1, FolderCell(FPreviewFiles.back()));
    row->setText(2, QString::fromStdString(FPreviewEntries.back()));
  }
  FEntryFont = FontFromSettings(browser.EntryFont, font());
  ShowFont(FEntryFontPanel, FEntryFont);
  FPreviewWidthEdit->setText(QString::number(browser.PreviewWidth));
  FPreviewHeightEdit->setText(QString::number(browser.PreviewHeight));
  FCacheSizeEdit->setText(QString::number(browser.PreviewCacheSize));
  // The combo box has two items, so the stored value is limited to 0 and 1.
  FCacheUsageCombo->setCurrentIndex(std::clamp(browser.PreviewCacheUsage, 0, 1));
  BrowserRowChanged();
  UpdateCacheNote();
}

void TOptionsForm::BrowserRowChanged() {
  const int row = FBrowserParamList->indexOfTopLevelItem(FBrowserParamList->currentItem());
  // The second test covers the time before FillBrowserPage(), when the rows exist but the vectors
  // are still empty.
  const bool any = row >= 0 && static_cast<std::size_t>(row) < FPreviewFiles.size();
  const QString caption = any ? FBrowserParamList->currentItem()->text(0).toLower() : QStringLiteral("previews");
  FPreviewFileLabel->setText(QStringLiteral("&File name for %1:").arg(caption));
  FPreviewEntryLabel->setText(QStringLiteral("&Entry for %1:").arg(caption));
  // The edit shows the shortened path. Because setText() does not send textEdited, this form is
  // not written back over the full path in FPreviewFiles.
  FPreviewFileEdit->setText(any ? FolderCell(FPreviewFiles[static_cast<std::size_t>(row)]) : QString());
  FPreviewEntryEdit->setText(any ? QString::fromStdString(FPreviewEntries[static_cast<std::size_t>(row)]) : QString());
  for (QWidget* control : std::initializer_list<QWidget*>{FPreviewFileEdit, FPreviewEntryEdit, FPreviewBrowseButton})
    control->setEnabled(any);
}

// Recalculates the note only when all three numbers are valid. While the user is halfway through
// typing, or has entered a width of 700, the last valid note stays. The ranges are the same as in
// ApplyBrowserPage().
void TOptionsForm::UpdateCacheNote() {
  const auto width = ParseWholeNumber(Text(FPreviewWidthEdit), 1, 640);
  const auto height = ParseWholeNumber(Text(FPreviewHeightEdit), 1, 480);
  const auto images = ParseWholeNumber(Text(FCacheSizeEdit), 0, 1000000);
  if (width && height && images) FCacheNote->setText(QString::fromStdString(PreviewCacheNote(*width, *height, *images)));
}

// Needs both vectors filled with one entry per preview type, and the three number edits checked
// beforehand, because the parsed values are dereferenced without a test.
void TOptionsForm::ApplyBrowserPage() {
  TBrowserConfiguration& browser = *ConfigManager().Browser;
  for (int i = 0; i < TBrowserConfiguration::PreviewTypeCount; ++i) {
    TFileType* type = TBrowserConfiguration::GetPreviewType(i);
    browser.SetPreviewFileName(type, FPreviewFiles[static_cast<std::size_t>(i)]);
    browser.SetPreviewEntry(type, FPreviewEntries[static_cast<std::size_t>(i)]);
  }
  browser.EntryFont = KeptFont(browser.EntryFont, FEntryFont, font());
  browser.PreviewWidth = static_cast<std::int32_t>(*ParseWholeNumber(Text(FPreviewWidthEdit), 1, 640));
  browser.PreviewHeight = static_cast<std::int32_t>(*ParseWholeNumber(Text(FPreviewHeightEdit), 1, 480));
  browser.PreviewCacheSize = static_cast<std::int32_t>(*ParseWholeNumber(Text(FCacheSizeEdit), 0, 1000000));
  browser.PreviewCacheUsage = FCacheUsageCombo->currentIndex();
}

// ---- Environment

void TOptionsForm::CreateEnvironmentPage() {
  // Builds four independent groups. Apart from the wallpaper's file and the interface font, which
  // are kept in FWallpaperFile and FUIFont, the values stay in the controls until
  // ApplyEnvironmentPage() reads them.
  QWidget* page = NewPage(opEnvironment, "EnvironmentTab", QStringLiteral("Environment"));
  auto* grid = new QGridLayout(page);

  auto* compiler = new QGroupBox(QStringLiteral("Compiler"));
  auto* compilerLayout = new QGridLayout(compiler);
  FMessageLimitEdit = NewNumberEdit("MessageLimitEdit", 8);
  FWarningsCheck = NewCheck(QStringLiteral("&Generate warnings"), "WarningsCheck");
  FHideMessagesCheck = NewCheck(QStringLiteral("&Hide messages upon success"), "HideMessagesCheck");
  FMessagePositionCheck = NewCheck(QStringLiteral("C&ursor position in run-time messages"), "MessagePositionCheck");
  compilerLayout->addWidget(NewBuddyLabel(QStringLiteral("&Run-time message limit:"), FMessageLimitEdit), 0, 0);
  compilerLayout->addWidget(FMessageLimitEdit, 0, 1);
  compilerLayout->addWidget(FWarningsCheck, 1, 0, 1, 3);
  compilerLayout->addWidget(FHideMessagesCheck, 2, 0, 1, 3);
  compilerLayout->addWidget(FMessagePositionCheck, 3, 0, 1, 3);
  compilerLayout->setColumnStretch(2, 1);

  auto* startup = new QGroupBox(QStringLiteral("On startup"));
  auto* startupLayout = new QGridLayout(startup);
  FStartupActionCombo = new QComboBox;
  FStartupActionCombo->setObjectName(QStringLiteral("StartupActionCombo"));
  FStartupActionCombo->addItems({QStringLiteral("Do nothing"), QStringLiteral("Select formula"),
                                 QStringLiteral("Select parameter set"), QStringLiteral("Load default parameter set")});
  FCheckAssocCheck = NewCheck(QStringLiteral("Chec&k file associations"), "CheckAssocCheck");
  startupLayout->addWidget(NewBuddyLabel(QStringLiteral("&Action:"), FStartupActionCombo), 0, 0);
  startupLayout->addWidget(FStartupActionCombo, 0, 1);
  startupLayout->addWidget(FCheckAssocCheck, 1, 0, 1, 2);
  startupLayout->setColumnStretch(2, 1);

  auto* wallpaper = new QGroupBox(QStringLiteral("Wallpaper"));
  auto* wallpaperLayout = new QGridLayout(wallpaper);
  // The position of a button, 0 to 2, is the stored wallpaper mode, so the captions must keep the
  // order off, tile, centre.
  auto* wallpaperGroup = new QButtonGroup(this);
  const char* modes[] = {"&Off", "&Tile", "&Center"};
  for (int i = 0; i < 3; ++i) {
    FWallpaperRadios[static_cast<std::size_t>(i)] = NewRadio(QString::fromLatin1(modes[i]), QStringLiteral("WallpaperRadio%1").arg(i));
    wallpaperGroup->addButton(FWallpaperRadios[static_cast<std::size_t>(i)], i);
    wallpaperLayout->addWidget(FWallpaperRadios[static_cast<std::size_t>(i)], i, 0);
  }
  FWallpaperColorsCheck = NewCheck(QStringLiteral("Match colors to &Windows scheme"), "WallpaperColorsCheck");
  FWallpaperSelectButton = new QPushButton(QStringLiteral("Se&lect..."));
  FWallpaperSelectButton->setObjectName(QStringLiteral("WallpaperSelectButton"));
  FWallpaperPreview = new QLabel;
  FWallpaperPreview->setObjectName(QStringLiteral("WallpaperPreview"));
  // 160 x 120 pixels. The size is fixed so that the layout does not shift with the shape of the
  // image.
  FWallpaperPreview->setFixedSize(WallpaperPreviewSize, WallpaperPreviewSize * 3 / 4);
  FWallpaperPreview->setAlignment(Qt::AlignCenter);
  FWallpaperPreview->setFrameShape(QFrame::StyledPanel);
  FWallpaperPreview->installEventFilter(this);
  wallpaperLayout->addWidget(FWallpaperColorsCheck, 3, 0, 1, 2);
  wallpaperLayout->addWidget(FWallpaperSelectButton, 4, 0, Qt::AlignLeft);
  wallpaperLayout->addWidget(FWallpaperPreview, 0, 1, 3, 1, Qt::AlignRight);
  connect(wallpaperGroup, &QButtonGroup::idToggled, this, [this](int, bool on) {
    // A change of mode toggles two buttons, one off and one on. Reacting only to the one switched
    // on avoids loading the image twice.
    if (on) UpdateWallpaperPreview();
  });
  connect(FWallpaperColorsCheck, &QCheckBox::toggled, this, [this] { UpdateWallpaperPreview(); });
  connect(FWallpaperSelectButton, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Select wallpaper image"),
                                                        QString::fromStdString(FWallpaperFile),
                                                        QStringLiteral("Bitmap files (*.bmp);;All files (*)"));
    // An empty name means that the file dialog was cancelled, and the previous wallpaper stays.
    if (chosen.isEmpty()) return;
    FWallpaperFile = chosen.toStdString();
    UpdateWallpaperPreview();
  });

  auto* general = new QGroupBox(QStringLiteral("General"));
  auto* generalLayout = new QGridLayout(general);
  FInputDelayCombo = new QComboBox;
  FInputDelayCombo->setObjectName(QStringLiteral("InputDelayCombo"));
  // The settings do not hold the index of this combo box: InputDelayIndex() and InputDelayValue()
  // convert between the two, so their order has to match these choices.
  for (const std::string& choice : InputDelayChoices()) FInputDelayCombo->addItem(QString::fromStdString(choice));
  FHistorySizeEdit = NewNumberEdit("HistorySizeEdit", 2);
  FUIFontPanel = NewFontPanel("UIFontPanel");
  auto* uiFontButton = new QPushButton(QStringLiteral("Select &Font..."));
  uiFontButton->setObjectName(QStringLiteral("UIFontButton"));
  connect(uiFontButton, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, FUIFont, this, QStringLiteral("Font"));
    if (!ok) return;
    FUIFont = font;
    ShowFont(FUIFontPanel, FUIFont);
  });
  FOwnerEdit = NewTextEdit("OwnerEdit");
  generalLayout->addWidget(NewBuddyLabel(QStringLiteral("&Input box delay:"), FInputDelayCombo), 0, 0);
  generalLayout->addWidget(FInputDelayCombo, 0, 1);
  generalLayout->addWidget(NewBuddyLabel(QStringLiteral("File &menu history size:"), FHistorySizeEdit), 1, 0);
  generalLayout->addWidget(FHistorySizeEdit, 1, 1);
  generalLayout->addWidget(NewBuddyLabel(QStringLiteral("User interface &font:"), uiFontButton), 2, 0);
  generalLayout->addWidget(FUIFontPanel, 2, 1, 1, 2);
  generalLayout->addWidget(uiFontButton, 2, 3);
  generalLayout->addWidget(new QLabel(QStringLiteral("(restart required)")), 3, 1, 1, 3);
  generalLayout->addWidget(NewBuddyLabel(QStringLiteral("Your &name:"), FOwnerEdit), 4, 0);
  generalLayout->addWidget(FOwnerEdit, 4, 1, 1, 3);
  auto* ownerNote = new QLabel(QStringLiteral("This is used to generate copyright information automatically."));
  ownerNote->setWordWrap(true);
  generalLayout->addWidget(ownerNote, 5, 1, 1, 3);
  generalLayout->setColumnStretch(2, 1);

  grid->addWidget(compiler, 0, 0);
  grid->addWidget(startup, 1, 0);
  grid->addWidget(wallpaper, 0, 1, 2, 1);
  grid->addWidget(general, 2, 0, 1, 2);
  grid->setRowStretch(3, 1);
}

void TOptionsForm::FillEnvironmentPage() {
  const TGeneralConfiguration& general = *ConfigManager().General;
  FMessageLimitEdit->setText(QString::number(general.RunTimeMessageCount));
  FWarningsCheck->setChecked(general.GenerateWarnings);
  FHideMessagesCheck->setChecked(general.HideMsgUponSuccess);
  FMessagePositionCheck->setChecked(general.RunTimeMessagePosition);
  FStartupActionCombo->setCurrentIndex(StartupActionIndex(general.StartupAction));
  // Any value other than 0 counts as ticked, and ApplyEnvironmentPage() writes back 1 or 0.
  FCheckAssocCheck->setChecked(general.CheckAssocAtStartup != 0);
  // The file name is set before the colour box and the mode buttons, because changing those calls
  // UpdateWallpaperPreview(), which loads this file.
  FWallpaperFile = general.WallpaperFile;
  FWallpaperColorsCheck->setChecked(general.WallpaperColors == 1);
  FWallpaperRadios[static_cast<std::size_t>(std::clamp(general.WallpaperMode, 0, 2))]->setChecked(true);
  FInputDelayCombo->setCurrentIndex(InputDelayIndex(general.ToolInputDelay));
  FHistorySizeEdit->setText(QString::number(general.FileHistorySize));
  FUIFont = FontFromSettings(general.UIFont, font());
  ShowFont(FUIFontPanel, FUIFont);
  FOwnerEdit->setText(QString::fromStdString(DisplayText(general.Owner)));
  // Covers the case where neither the mode nor the colour box changed and so no signal refreshed
  // the preview.
  UpdateWallpaperPreview();
}

// With the wallpaper off, the other wallpaper controls are disabled, the preview is hidden and no
// file is read. Otherwise the image is loaded afresh on each call, so this should run only when
// the mode, the colours or the file may have changed.
void TOptionsForm::UpdateWallpaperPreview() {
  const bool off = FWallpaperRadios[0]->isChecked();
  FWallpaperSelectButton->setEnabled(!off);
  FWallpaperColorsCheck->setEnabled(!off);
  FWallpaperPreview->setVisible(!off);
  if (off) {
    FWallpaperPreview->clear();
    return;
  }
  // Override cursors are stacked, so each one set needs its restore before the method can return.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QImage image = LoadWallpaper(FWallpaperFile, FWallpaperColorsCheck->isChecked() ? 1 : 0);
  QApplication::restoreOverrideCursor();
  // An image that could not be loaded leaves the preview empty instead of showing the previous
  // one.
  if (image.isNull()) {
    FWallpaperPreview->clear();
    return;
  }
  // The 4 pixels taken off leave 156 x 116 inside the frame. The proportions are kept, so an image
  // of 1920 x 960 is shown at 156 x 78.
  FWallpaperPreview->setPixmap(QPixmap::fromImage(image.scaled(FWallpaperPreview->size() - QSize(4, 4), Qt::KeepAspectRatio,
                                                               Qt::SmoothTransformation)));
}

// The message limit and the history size must have been checked against the ranges used here, 10
// to 1000000 and 0 to 9, because an empty result is dereferenced without a test.
void TOptionsForm::ApplyEnvironmentPage() {
  TGeneralConfiguration& general = *ConfigManager().General;
  general.RunTimeMessageCount = static_cast<std::int32_t>(*ParseWholeNumber(Text(FMessageLimitEdit), 10, 1000000));
  general.GenerateWarnings = FWarningsCheck->isChecked();
  general.HideMsgUponSuccess = FHideMessagesCheck->isChecked();
  general.RunTimeMessagePosition = FMessagePositionCheck->isChecked();
  general.StartupAction = StartupActionValue(FStartupActionCombo->currentIndex());
  general.CheckAssocAtStartup = FCheckAssocCheck->isChecked() ? 1 : 0;
  // The checked button's index is the mode. If none were checked, the stored mode would stay.
  for (int i = 0; i < 3; ++i)
    if (FWallpaperRadios[static_cast<std::size_t>(i)]->isChecked()) general.WallpaperMode = i;
  general.WallpaperFile = FWallpaperFile;
  general.WallpaperColors = FWallpaperColorsCheck->isChecked() ? 1 : 0;
  general.ToolInputDelay = InputDelayValue(FInputDelayCombo->currentIndex());
  general.FileHistorySize = static_cast<std::int32_t>(*ParseWholeNumber(Text(FHistorySizeEdit), 0, 9));
  general.UIFont = KeptFont(general.UIFont, FUIFont, font());
  general.Owner = ToStdString(FOwnerEdit->text());
}

// ---- Folders

void TOptionsForm::CreateFoldersPage() {
  // One edit serves all eleven rows. FolderRowChanged() loads it from the working copy FFolders,
  // and the handlers below write the edits back there.
  QWidget* page = NewPage(opFolders, "FoldersTab", QStringLiteral("Folders"));
  auto* grid = new QGridLayout(page);
  FFolderList = NewReportList("FolderList", {QStringLiteral("Folder"), QStringLiteral("Location")});
  for (const char* caption : FolderCaptions) new QTreeWidgetItem(FFolderList, {QString::fromLatin1(caption)});
  FitReportList(FFolderList, 11);
  FFolderEdit = NewTextEdit("FolderEdit");
  FFolderLabel = NewBuddyLabel(QString(), FFolderEdit);
  FFolderSelectButton = new QPushButton(QStringLiteral("Select &Folder..."));
  FFolderSelectButton->setObjectName(QStringLiteral("FolderSelectButton"));
  FRememberCheck = NewCheck(QStringLiteral("&Remember last location"), "RememberCheck");
  FFolderNote = new QLabel;
  FFolderNote->setObjectName(QStringLiteral("FolderNote"));
  FFolderNote->setWordWrap(true);
  grid->addWidget(FFolderList, 0, 0, 1, 2);
  grid->addWidget(FFolderLabel, 1, 0, 1, 2);
  grid->addWidget(FFolderEdit, 2, 0);
  grid->addWidget(FFolderSelectButton, 2, 1);
  grid->addWidget(FRememberCheck, 3, 0, 1, 2);
  grid->addWidget(FFolderNote, 4, 0, 1, 2);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(0, 1);

  auto rowIndex = [this] { return FFolderList->indexOfTopLevelItem(FFolderList->currentItem()); };
  connect(FFolderList, &QTreeWidget::currentItemChanged, this, [this] { FolderRowChanged(); });
  connect(FFolderEdit, &QLineEdit::textEdited, this, [this, rowIndex](const QString& text) {
    const int row = rowIndex();
    if (row < 0) return;
    // The search paths are kept exactly as typed, separators included; expanding is done only for
    // rows that hold a single folder.
    if (row == SearchPathRow) {
      FFolders.SearchPaths = ToStdString(text);
    } else {
      // An emptied edit is ignored, so the row keeps its last folder both in the working copy and
      // in the list. The search paths, in contrast, may be empty.
      if (text.trimmed().isEmpty()) return;
      FFolders.Folders[static_cast<std::size_t>(row)] = ExpandFolder(ToStdString(text));
    }
    FFolderList->currentItem()->setText(1, text);
  });
  connect(FFolderSelectButton, &QPushButton::clicked, this, [this, rowIndex] {
    const int row = rowIndex();
    // The folder dialog returns one folder, which does not fit the row that holds a list of paths.
    if (row < 0 || row == SearchPathRow) return;
    const std::string current = FFolders.Folders[static_cast<std::size_t>(row)];
    const std::string chosen = BrowseForFolder(this, "Select " + std::string(FolderCaptions[row]), current);
    // Nothing is done if no folder was chosen or the same one was picked again.
    if (chosen.empty() || chosen == current) return;
    FFolders.Folders[static_cast<std::size_t>(row)] = chosen;
    FFolderList->currentItem()->setText(1, FolderCell(chosen));
    FolderRowChanged();
  });
  connect(FRememberCheck, &QCheckBox::toggled, this, [this, rowIndex](bool on) {
    // Only the first three rows have a flag, so the row is tested before it is used as an index.
    // FFilling keeps the tick set by FolderRowChanged() from being taken for an edit.
    if (const int row = rowIndex(); !FFilling && row >= 0 && row < 3) FFolders.Remember[row] = on;
  });
}

void TOptionsForm::FillFoldersPage() {
  // Takes a working copy of the folder settings; nothing on this page writes to the settings
  // before ApplyFoldersPage().
  FFolders = ReadFolderPage(*ConfigManager().Folder);
  for (int row = 0; row < SearchPathRow; ++row)
    FFolderList->topLevelItem(row)->setText(1, FolderCell(FFolders.Folders[static_cast<std::size_t>(row)]));
  FFolderList->topLevelItem(SearchPathRow)->setText(1, QString::fromStdString(FFolders.SearchPaths));
  // The current row may be the same as before, in which case only this call brings the new values
  // into the edit.
  FolderRowChanged();
}

// Shows the current row in the edit, the label, the check box and the note. With no current row
// the index is -1, so each use of it as an index sits behind a test.
void TOptionsForm::FolderRowChanged() {
  const int row = FFolderList->indexOfTopLevelItem(FFolderList->currentItem());
  const bool filling = FFilling;
  FFilling = true;
  FFolderLabel->setText(row < 0 ? QString() : QStringLiteral("&%1:").arg(QString::fromLatin1(FolderCaptions[row])));
  FFolderEdit->setEnabled(row >= 0);
  FFolderSelectButton->setEnabled(row >= 0 && row != SearchPathRow);
  FFolderEdit->setText(row < 0 ? QString()
                       : row == SearchPathRow ? QString::fromStdString(FFolders.SearchPaths)
                                              : FolderCell(FFolders.Folders[static_cast<std::size_t>(row)]));
  FRememberCheck->setEnabled(row >= 0 && row < 3);
  // The range test comes first in the condition, so Remember is not read for a row without a flag;
  // such rows show the box unticked and disabled.
  FRememberCheck->setChecked(row >= 0 && row < 3 && FFolders.Remember[row]);
  FFolderNote->setText(row == SearchPathRow
                           ? QStringLiteral("The search paths apply to all formula types. Specify multiple paths by "
                                            "separating them with semicolons (;).")
                           : QStringLiteral("Changes to the system folder will take effect the next time you start "
                                            "Zarvex Orbita."));
  FFilling = filling;
}

// Hands over the whole working copy, including rows the user did not touch.
void TOptionsForm::ApplyFoldersPage() { ApplyFolderPage(*ConfigManager().Folder, FFolders); }

}  // namespace zv
