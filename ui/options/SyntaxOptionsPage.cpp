/*
 * Edits the colours and font styles of the formula syntax elements and shows the result in a
 * sample text. Create builds the controls and loads a working copy of the attributes, so it has to
 * run before the rest; the configuration is written in Apply. A row chosen in the list, or by a
 * click in the sample, fills the controls, and edits made there go into the working copy and
 * recolour the sample. FFilling keeps these two directions apart: while it is set, changes to the
 * check boxes are not taken as edits.
 */
#include "ui/options/SyntaxOptionsPage.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTreeWidget>
#include <algorithm>

#include "framework/GenSetup.h"
#include "framework/controls/AdvColorBox.h"
#include "framework/controls/AdvGraphics.h"
#include "framework/controls/UiFormulaHighlighterQt.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

namespace {

// The order is a contract: a row's position is the index passed to GetAttribute and the token kind
// that SelectRowAtCaret selects.
const char* const SyntaxCaptions[HighlighterAttributeCount] = {
    "Comments", "Identifiers", "Keywords",           "Labels",    "Numbers",   "Whitespace",          "Strings",
    "Entry identifiers", "Symbols", "Predefined symbols", "Parameters", "Functions", "Compiler directives",
    "Invalid characters"};

// Kept to ASCII so that the scanner's byte columns agree with the caret's UTF-16 columns in
// SelectRowAtCaret.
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

}  // namespace

void TSyntaxOptionsPage::Create(QWidget* page) {
  auto* grid = new QGridLayout(page);
  FSyntaxList = NewReportList("SyntaxList", {QStringLiteral("Element")});
  FSyntaxList->setHeaderHidden(true);
  for (const char* caption : SyntaxCaptions) new QTreeWidgetItem(FSyntaxList, {QString::fromLatin1(caption)});
  FSyntaxList->setMinimumWidth(FSyntaxList->fontMetrics().horizontalAdvance(QStringLiteral("Compiler directives")) + 40);

  auto* attribute = new QGroupBox(QStringLiteral("Attributes"));
  auto* attributeLayout = new QGridLayout(attribute);
  FBoldCheck = NewCheck(QStringLiteral("&Bold"), "BoldCheck");
  FItalicCheck = NewCheck(QStringLiteral("&Italic"), "ItalicCheck");
  FUnderlineCheck = NewCheck(QStringLiteral("&Underline"), "UnderlineCheck");
  // The page itself is the click filter, so clicks on both colour boxes arrive in eventFilter.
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
  // Read-only text still needs a caret, as SelectRowAtCaret works from its position.
  FSyntaxEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  FSyntaxEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  FSyntaxEdit->setPlainText(QString::fromLatin1(SyntaxSample));
  // In a scroll area the viewport receives the mouse events, not the edit around it.
  FSyntaxEdit->viewport()->installEventFilter(this);
  // The working copy of the attributes, which the sample shows as they are edited.
  FAttributes.Assign(ConfigManager().Editor->Attributes);
  FSampleHighlighter = new TFormulaSyntaxHighlighter(FSyntaxEdit);
  FSampleHighlighter->AssignAttributes(FAttributes);

  grid->addWidget(FSyntaxList, 0, 0, 2, 1);
  grid->addWidget(attribute, 0, 1);
  grid->addWidget(FSyntaxEdit, 1, 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(1, 1);

  connect(FSyntaxList, &QTreeWidget::currentItemChanged, this, [this] { ShowAttribute(); });
  for (QCheckBox* check : {FBoldCheck, FItalicCheck, FUnderlineCheck})
    connect(check, &QCheckBox::toggled, this, [this] { AttributeEdited(); });
  connect(FDefaultForegroundCheck, &QCheckBox::toggled, this, [this](bool on) {
    // Ticking the box puts the system colour into the colour box first, because AttributeEdited
    // stores clWindowText only when the tick and the shown colour agree. Unticking alone writes
    // nothing.
    if (FFilling || !on) return;
    FForegroundBox->SetColor(ColorValueToQColor(clWindowText, FSyntaxEdit->palette()));
    AttributeEdited();
  });
  connect(FDefaultBackgroundCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (FFilling || !on) return;
    // The same order as for the foreground, with clWindow.
    FBackgroundColorBox->SetColor(ColorValueToQColor(clWindow, FSyntaxEdit->palette()));
    AttributeEdited();
  });
}

void TSyntaxOptionsPage::Fill() {
  FSyntaxList->setCurrentItem(FSyntaxList->topLevelItem(0));
  // Called outright because setCurrentItem emits no signal when the first row is already current.
  ShowAttribute();
}

void TSyntaxOptionsPage::ShowAttribute() {
  const int row = FSyntaxList->indexOfTopLevelItem(FSyntaxList->currentItem());
  // With no current item the row is -1, and the first element is shown.
  const TSynHighlighterAttributes* attribute = FAttributes.GetAttribute(std::max(row, 0));
  // Restored at the end instead of cleared, so a call made during another fill does not end that
  // fill early.
  const bool filling = FFilling;
  FFilling = true;
  // Without the flag, the first box to toggle would call AttributeEdited and write controls still
  // showing the previous element into the newly selected one.
  FBoldCheck->setChecked(attribute->Style & fsBold);
  FItalicCheck->setChecked(attribute->Style & fsItalic);
  FUnderlineCheck->setChecked(attribute->Style & fsUnderline);
  FForegroundBox->SetColor(ColorValueToQColor(attribute->Foreground, FSyntaxEdit->palette()));
  FBackgroundColorBox->SetColor(ColorValueToQColor(attribute->Background, FSyntaxEdit->palette()));
  // Compares the stored values, not the visible colours: a fixed black is not a default even where
  // the palette's text is black.
  FDefaultForegroundCheck->setChecked(attribute->Foreground == clWindowText);
  FDefaultBackgroundCheck->setChecked(attribute->Background == clWindow);
  FFilling = filling;
}

void TSyntaxOptionsPage::AttributeEdited() {
  if (FFilling) return;
  const int row = FSyntaxList->indexOfTopLevelItem(FSyntaxList->currentItem());
  // Unlike ShowAttribute, an edit without a current row is dropped and does not fall back to the
  // first element.
  if (row < 0) return;
  TSynHighlighterAttributes& attribute = *FAttributes.GetAttribute(row);
  // Strike-out has no check box here, so its bit is carried over while the other three are rebuilt
  // from the boxes.
  attribute.Style = (attribute.Style & fsStrikeOut) | (FBoldCheck->isChecked() ? fsBold : 0) |
                    (FItalicCheck->isChecked() ? fsItalic : 0) | (FUnderlineCheck->isChecked() ? fsUnderline : 0);
  // Red goes in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
  auto colorRef = [](const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
  };
  // A default colour stays the system colour, so it follows the desktop's palette.
  attribute.Foreground = FDefaultForegroundCheck->isChecked() &&
                                 FForegroundBox->Color() == ColorValueToQColor(clWindowText, FSyntaxEdit->palette())
                             ? clWindowText
                             : colorRef(FForegroundBox->Color());
  attribute.Background = FDefaultBackgroundCheck->isChecked() &&
                                 FBackgroundColorBox->Color() == ColorValueToQColor(clWindow, FSyntaxEdit->palette())
                             ? clWindow
                             : colorRef(FBackgroundColorBox->Color());
  const bool filling = FFilling;
  FFilling = true;
  // Picking another colour while a default box is ticked stores the plain colour, and the tick is
  // taken off here. The flag stops these changes from starting another edit.
  FDefaultForegroundCheck->setChecked(attribute.Foreground == clWindowText);
  FDefaultBackgroundCheck->setChecked(attribute.Background == clWindow);
  FFilling = filling;
  // The highlighter needs the new attributes before it colours the sample again.
  FSampleHighlighter->AssignAttributes(FAttributes);
  FSampleHighlighter->rehighlight();
}

// Selects the element of the token at the caret. Scanning starts at the first line, since a line
// inside the comment block can only be classified with the state left by the lines before it.
void TSyntaxOptionsPage::SelectRowAtCaret() {
  const QTextCursor cursor = FSyntaxEdit->textCursor();
  const QTextBlock block = cursor.block();
  TSynZarvexOrbitaSyn scanner;
  int range = rsOutside;
  for (QTextBlock line = FSyntaxEdit->document()->firstBlock(); line.isValid(); line = line.next()) {
    const std::string text = line.text().toStdString();  // the sample is ASCII
    scanner.SetRange(range);
    // Lines before the caret's are scanned to their end too, because GetRange is read afterwards
    // to start the next line.
    for (scanner.SetLine(text, line.blockNumber()); !scanner.GetEol(); scanner.Next()) {
      if (line != block) continue;
      const int column = cursor.positionInBlock();
      // Both ends count, so a caret between two tokens picks the left one: with tokens at 2 to 5
      // and 5 to 6, column 5 selects the first.
      if (column >= scanner.GetTokenPos() && column <= scanner.GetTokenPos() + scanner.GetTokenLength()) {
        // A kind beyond the attributes has no row, and the selection stays as it was.
        if (scanner.GetTokenKind() < HighlighterAttributeCount)
          FSyntaxList->setCurrentItem(FSyntaxList->topLevelItem(scanner.GetTokenKind()));
        return;
      }
    }
    // No token touched the caret, as on an empty line, so later lines need no scan.
    if (line == block) return;
    range = scanner.GetRange();
  }
}

void TSyntaxOptionsPage::SetSampleFont(const QFont& font) { FSyntaxEdit->setFont(font); }

void TSyntaxOptionsPage::Apply() { ConfigManager().Editor->Attributes.Assign(FAttributes); }

bool TSyntaxOptionsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    // A release on an enabled colour box is consumed even if the dialog is cancelled; only a
    // changed colour counts as an edit.
    if (auto* box = qobject_cast<TAdvColorBox*>(watched); box && box->isEnabled()) {
      if (PickBoxColor(Dialog(), box)) AttributeEdited();
      return true;
    }
    // The press has already moved the caret, so at release it stands where the click was. The
    // event is then passed on, which leaves text selection working.
    if (watched == FSyntaxEdit->viewport()) SelectRowAtCaret();
  }
  return TOptionsPage::eventFilter(watched, event);
}

}  // namespace zv
