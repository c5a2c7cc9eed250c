/*
 * Edits the editor settings and its code templates, the latter in FTemplates, a copy that Apply
 * stores only when it differs. Fill sorts the copy and builds the list from it, so row i and item
 * i are the same template, and adding or deleting must change both. RowChanged shows the current
 * template in the edits, whose slots write changes straight back into the copy. FFilling tells
 * those slots that a text was set by code and not by the user. Create must run first, and Check
 * before Apply, which takes the tab size as parsed.
 */
#include "ui/options/EditorOptionsPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "ui/options/OptionsRules.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

namespace {

// Serves as the fallback in both Fill and Apply, so the two work from the same font. The style
// hint lets Qt look for another fixed-width font where no family called Monospace is installed.
QFont EditorFallbackFont() {
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(10);
  return font;
}

// Compares position by position, so the same templates in another order count as different; Apply
// sorts the stored ones first for this reason. The count test makes sure that index i exists in
// both lists.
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

void TEditorOptionsPage::Create(QWidget* page) {
  auto* grid = new QGridLayout(page);

  auto* editing = new QGroupBox(QStringLiteral("Editing"));
  auto* editingLayout = new QGridLayout(editing);
  FTabSizeEdit = NewNumberEdit("TabSizeEdit", 3);
  FTabCharactersCheck = NewCheck(QStringLiteral("&Use Tab characters"), "TabCharactersCheck");
  FEditorFontPanel = NewFontPanel("EditorFontPanel", QStringLiteral("AaBbXxZz"));
  auto* fontButton = new QPushButton(QStringLiteral("Select F&ont..."));
  fontButton->setObjectName(QStringLiteral("EditorFontButton"));
  auto chooseFont = [this] {
    if (!ChooseFont(Dialog(), FEditorFont, true)) return;
    ShowFont(FEditorFontPanel, FEditorFont, QStringLiteral("AaBbXxZz"));
    FTemplateMemo->setFont(FEditorFont);
    emit FontChosen(FEditorFont);
  };
  connect(fontButton, &QPushButton::clicked, this, chooseFont);
  FAutoIndentCheck = NewCheck(QStringLiteral("&Auto indent"), "AutoIndentCheck");
  FSmartTabCheck = NewCheck(QStringLiteral("Smart &Tab key"), "SmartTabCheck");
  FSmartHomeCheck = NewCheck(QStringLiteral("Smart &Home key"), "SmartHomeCheck");
  FLineNumbersCheck = NewCheck(QStringLiteral("Display line &numbers"), "LineNumbersCheck");
  editingLayout->addWidget(NewBuddyLabel(QStringLiteral("Tab &size:"), FTabSizeEdit), 0, 0);
  editingLayout->addWidget(FTabSizeEdit, 0, 1);
  editingLayout->addWidget(FTabCharactersCheck, 0, 2);
  auto* fontLabel = NewBuddyLabel(QStringLiteral("&Font:"), fontButton);
  ClickPresses(fontLabel, fontButton);
  ClickPresses(FEditorFontPanel, fontButton);
  editingLayout->addWidget(fontLabel, 1, 0);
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
  // The filter gets the list's key presses before the list does; otherwise the tree would take
  // Ctrl+A as Select All.
  FTemplateList->installEventFilter(this);
  FAddTemplateButton = new QPushButton(QStringLiteral("Add Te&mplate"));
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

  connect(FTemplateList, &QTreeWidget::currentItemChanged, this, [this] { RowChanged(); });
  connect(FAddTemplateButton, &QPushButton::clicked, this, [this] {
    // The template is added before the row because setCurrentItem leads straight to RowChanged,
    // which looks up FTemplates at the new row's position. The pattern starts with a text, since
    // the edit slot accepts no empty one, and is selected so that typing replaces it.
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
    delete FTemplateList->takeTopLevelItem(row);
    RowChanged();
  });
  // Gives the template a slot may write to, or null when no row is current or RowChanged is
  // setting the texts. The slots use the pointer at once and do not keep it, as the list may
  // change afterwards.
  auto current = [this]() -> TEditorTemplate* {
    const int row = FTemplateList->indexOfTopLevelItem(FTemplateList->currentItem());
    return FFilling || row < 0 ? nullptr : FTemplates.GetItem(row);
  };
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
  // QPlainTextEdit has no signal for user edits alone: textChanged also fires on setPlainText.
  // Without the FFilling test in current, merely selecting a row would write the converted text
  // back and could make Apply see a change.
  connect(FTemplateMemo, &QPlainTextEdit::textChanged, this, [this, current] {
    if (TEditorTemplate* item = current()) {
      // Template lines are separated by a single CR.
      QString text = FTemplateMemo->toPlainText();
      text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
      item->Template = ToStdString(text);
    }
  });

  grid->addWidget(editing, 0, 0);
  grid->addWidget(templates, 1, 0);
  grid->setRowStretch(1, 1);
}

void TEditorOptionsPage::Fill() {
  const TEditorConfiguration& editor = *ConfigManager().Editor;
  FTemplates.Assign(editor.Templates);
  FTabSizeEdit->setText(QString::number(editor.TabSize));
  FTabCharactersCheck->setChecked(editor.TabCharacters);
  FEditorFont = FontFromSettings(editor.Font, EditorFallbackFont());
  ShowFont(FEditorFontPanel, FEditorFont, QStringLiteral("AaBbXxZz"));
  FTemplateMemo->setFont(FEditorFont);
  emit FontChosen(FEditorFont);
  FAutoIndentCheck->setChecked(editor.AutoIndent);
  FSmartTabCheck->setChecked(editor.SmartTab);
  FSmartHomeCheck->setChecked(editor.SmartHome);
  FLineNumbersCheck->setChecked(editor.LineNumbers);
  // Sorted before the rows are made, since rows are later matched to templates by position alone.
  FTemplates.Sort();
  FTemplateList->clear();
  for (int i = 0; i < FTemplates.Count(); ++i) {
    const TEditorTemplate& item = *FTemplates.GetItem(i);
    new QTreeWidgetItem(FTemplateList, {QString::fromStdString(DisplayText(item.Pattern)),
                                        QString::fromStdString(DisplayText(item.Description))});
  }
  FitReportList(FTemplateList, 6);
  // After the clear no row is current, so this empties and disables the edits. It is called
  // directly because no signal comes if none was current before.
  RowChanged();
}

void TEditorOptionsPage::RowChanged() {
  const int row = FTemplateList->indexOfTopLevelItem(FTemplateList->currentItem());
  const bool any = row >= 0;
  // The old value is put back afterwards instead of false, so a caller that had already set the
  // flag keeps it.
  const bool filling = FFilling;
  FFilling = true;
  const TEditorTemplate* item = any ? FTemplates.GetItem(row) : nullptr;
  FPatternEdit->setText(item ? QString::fromStdString(DisplayText(item->Pattern)) : QString());
  FDescriptionEdit->setText(item ? QString::fromStdString(DisplayText(item->Description)) : QString());
  QString text = item ? QString::fromStdString(DisplayText(item->Template)) : QString();
  // CR LF goes first: were single CRs replaced first, "a", CR, LF, "b" would get two line breaks
  // and show an empty line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  FTemplateMemo->setPlainText(text);
  FFilling = filling;
  for (QWidget* control : std::initializer_list<QWidget*>{FPatternEdit, FDescriptionEdit, FTemplateMemo, FDeleteTemplateButton})
    control->setEnabled(any);
}

void TEditorOptionsPage::Apply() {
  TEditorConfiguration& editor = *ConfigManager().Editor;
  editor.Font = KeptFont(editor.Font, FEditorFont, EditorFallbackFont());
  editor.TabCharacters = FTabCharactersCheck->isChecked();
  editor.TabSize = static_cast<std::int32_t>(*ParseWholeNumber(Text(FTabSizeEdit), 1, 16));
  editor.AutoIndent = FAutoIndentCheck->isChecked();
  editor.SmartTab = FSmartTabCheck->isChecked();
  editor.SmartHome = FSmartHomeCheck->isChecked();
  editor.LineNumbers = FLineNumbersCheck->isChecked();
  // The page shows the templates sorted: an order alone is no change to store.
  TEditorTemplateList stored;
  // Sorts a copy and leaves the settings alone. With B, A stored and A, B on the page, the copy
  // matches and the stored order stays; an edited description makes them differ, and the whole
  // list is replaced.
  stored.Assign(editor.Templates);
  stored.Sort();
  if (!SameTemplates(stored, FTemplates)) editor.Templates.Assign(FTemplates);
}

// isVisibleTo asks whether the list would show inside the dialog, so the keys are left alone while
// its page is hidden.
bool TEditorOptionsPage::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+A and Ctrl+D press Add Template and Delete Template while the page is shown.
  if (event->type() == QEvent::KeyPress && FTemplateList->isVisibleTo(Dialog())) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers must be Ctrl alone, so Ctrl+Shift+A passes by. click runs the same slot as the
    // mouse does, and returning true keeps the key from the list.
    if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_A && FAddTemplateButton->isEnabled()) {
      FAddTemplateButton->click();
      return true;
    }
    if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_D && FDeleteTemplateButton->isEnabled()) {
      FDeleteTemplateButton->click();
      return true;
    }
  }
  return TOptionsPage::eventFilter(watched, event);
}

// These are the limits Apply parses with, where a tab size of 17 would give no value to
// dereference.
void TEditorOptionsPage::Check(TOptionsChecks& checks) const { checks.WholeNumber(FTabSizeEdit, 1, 16, "The tab size"); }

void TEditorOptionsPage::Entered() { SelectFirstRow(FTemplateList); }

}  // namespace zv
