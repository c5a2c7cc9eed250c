/*
 * Holds two dialogs of the formula editor. The first collects a title, a qualifier and two choices
 * for a new entry, which its caller reads through Options. The second lists the templates that
 * match a word, previews the selected one and keeps its text as the chosen one. Both load their
 * placement at the end of the constructor and save it in the destructor, and each has a
 * SerializeSettings method that reads and writes its own values.
 */
#include "ui/editor/NewFormulaForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "foundation/Serializers.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenEditorTemplates.h"
#include "framework/GenSetup.h"
#include "platform/AsciiText.h"

namespace zv {

namespace {

// The first item stands for no symmetry and is recognized by its index 0, so it must stay first.
// The others go into the entry as they are written here.
const char* const Symmetries[] = {"(No symmetry)", "XAXIS",  "XAXIS_NOREAL",  "XAXIS_NOIMAG", "XAXIS_NOPARM",
                                  "YAXIS",         "YAXIS_NOPARM", "XYAXIS", "XYAXIS_NOPARM", "ORIGIN",
                                  "ORIGIN_NOPARM", "PI_SYM", "PI_SYM_NOPARM"};

}  // namespace

// ---- New Formula

TNewFormulaForm::TNewFormulaForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("NewFormulaForm"));
  setWindowTitle(QStringLiteral("New Formula"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  FTitleInput = new QLineEdit(this);
  FTitleInput->setObjectName(QStringLiteral("TitleInput"));
  form->addRow(QStringLiteral("&Title:"), FTitleInput);
  FSymmetryInput = new QComboBox(this);
  FSymmetryInput->setObjectName(QStringLiteral("SymmetryInput"));
  for (const char* symmetry : Symmetries) FSymmetryInput->addItem(QString::fromLatin1(symmetry));
  form->addRow(QStringLiteral("&Symmetry:"), FSymmetryInput);
  layout->addLayout(form);
  auto* usage = new QGroupBox(QStringLiteral("Usage"), this);
  auto* usageLayout = new QVBoxLayout(usage);
  FInside = new QRadioButton(QStringLiteral("&Inside coloring"), usage);
  FOutside = new QRadioButton(QStringLiteral("&Outside coloring"), usage);
  FBoth = new QRadioButton(QStringLiteral("&Both inside and outside"), usage);
  FBoth->setChecked(true);
  for (QRadioButton* radio : {FInside, FOutside, FBoth}) usageLayout->addWidget(radio);
  layout->addWidget(usage);
  FGlobal = new QCheckBox(QStringLiteral("Insert glob&al section"), this);
  FComments = new QCheckBox(QStringLiteral("Insert &comments for each section"), this);
  layout->addWidget(FGlobal);
  layout->addWidget(FComments);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The defaults are set before the placement is loaded, so that they cannot overwrite anything
  // the loading restores.
  FComments->setChecked(true);
  FGlobal->setChecked(true);
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
  // Applies the current file type to the controls, so that they are enabled correctly even if the
  // caller sets no other type.
  SetFileType(FFileType);
  FTitleInput->setFocus();
}

TNewFormulaForm::~TNewFormulaForm() {
  // An exception must not leave a destructor, as it would end the program.
  try {
    ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  } catch (...) {
    // The choices are a convenience; a settings store that cannot be written loses only them.
  }
}

// One method serves both directions: the current state goes in, and the value that comes back is
// set on the check box. When saving, that should be the same value.
void TNewFormulaForm::SerializeSettings(TStructuredSerializer& serializer) {
  FComments->setChecked(SerializeBooleanDefault(serializer, "InsertComments", FComments->isChecked(), true));
  FGlobal->setChecked(SerializeBooleanDefault(serializer, "GlobalSection", FGlobal->isChecked(), true));
}

// Enables the usage choices for colorings only and the symmetry for formulas only. Disabled
// controls keep their values, which is why Options tests the file type as well.
void TNewFormulaForm::SetFileType(TFileTypeIndex fileType) {
  FFileType = fileType;
  for (QRadioButton* radio : {FInside, FOutside, FBoth}) radio->setEnabled(fileType == TFileTypeIndex::ftColoring);
  FSymmetryInput->setEnabled(fileType == TFileTypeIndex::ftFormula);
}

TNewEntryOptions TNewFormulaForm::Options() const {
  TNewEntryOptions options;
  options.Title = FTitleInput->text().toStdString();
  options.Comments = FComments->isChecked();
  options.GlobalSection = FGlobal->isChecked();
  // At most one branch sets the qualifier. A formula with the second item chosen gets XAXIS; one
  // with the first item, a coloring for both uses and other file types leave it as it was
  // constructed.
  if (FFileType == TFileTypeIndex::ftFormula && FSymmetryInput->currentIndex() > 0)
    options.Qualifier = FSymmetryInput->currentText().toStdString();
  else if (FFileType == TFileTypeIndex::ftColoring && FInside->isChecked())
    options.Qualifier = "INSIDE";
  else if (FFileType == TFileTypeIndex::ftColoring && FOutside->isChecked())
    options.Qualifier = "OUTSIDE";
  return options;
}

// OK and the Enter key end up here. An empty title gives a warning and returns without calling the
// base method, so the dialog stays open with the focus in the title.
void TNewFormulaForm::accept() {
  if (FTitleInput->text().isEmpty()) {
    AdvMessageDlg("Please enter a title first.", mtWarning, MsgDlgButtons({mbOK}), 0);
    FTitleInput->setFocus();
    return;
  }
  QDialog::accept();
}

// ---- Matching Templates

TTemplatesForm::TTemplatesForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TemplatesForm"));
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  FSplitter = splitter;
  // The upper panel holds the list with OK and Cancel at its right; the lower one the memo, as wide as
  // the list.
  auto* upper = new QWidget(splitter);
  auto* lower = new QWidget(splitter);
  auto* upperLayout = new QHBoxLayout(upper);
  upperLayout->setContentsMargins(0, 0, ButtonMargin, 4);
  upperLayout->setSpacing(ButtonGap);
  auto* lowerLayout = new QHBoxLayout(lower);
  // The right margin equals what the buttons take in the upper panel: the gap, the button width
  // and the outer margin. A change to the upper layout must be repeated here, or the memo and the
  // list no longer line up.
  lowerLayout->setContentsMargins(0, 0, ButtonGap + ButtonWidth + ButtonMargin, 4);
  FList = new QTreeWidget(upper);
  upperLayout->addWidget(FList, 1);
  FList->setObjectName(QStringLiteral("List"));
  FList->setHeaderLabels({QStringLiteral("Pattern"), QStringLiteral("Description")});
  FList->setRootIsDecorated(false);
  // The tree's own sorting stays off because Sort orders the rows; the clickable header set below
  // leads to SortBy.
  FList->setSortingEnabled(false);
  FList->header()->setSectionsClickable(true);
  FMemo = new QPlainTextEdit(lower);
  lowerLayout->addWidget(FMemo);
  FMemo->setObjectName(QStringLiteral("Memo"));
  FMemo->setReadOnly(true);
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  FMemo->setFont(font);
  layout->addWidget(splitter);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, upper);
  buttons->setFixedWidth(ButtonWidth);
  auto* buttonColumn = new QVBoxLayout();
  buttonColumn->addWidget(buttons);
  buttonColumn->addStretch(1);
  upperLayout->addLayout(buttonColumn);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
  connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  connect(FList->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });

  FList->setColumnWidth(0, 100);
  FList->setColumnWidth(1, 200);
  // The memo keeps its height when the dialog is resized; the list takes the rest.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setChildrenCollapsible(false);
  splitter->installEventFilter(this);
  // Remembers the height the user gives the memo by dragging; if the splitter reports no second
  // size, the old value stays.
  connect(splitter, &QSplitter::splitterMoved, this, [this] { FBottomHeight = FSplitter->sizes().value(1, FBottomHeight); });
  resize(420, 360);
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
}

TTemplatesForm::~TTemplatesForm() {
  try {
    ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  } catch (...) {
    // Only the layout is lost when the settings cannot be written.
  }
}

void TTemplatesForm::SerializeSettings(TStructuredSerializer& serializer) {
  FList->setColumnWidth(0, serializer.SerializeIntegerValue("PatternWidth", FList->columnWidth(0), 100));
  FList->setColumnWidth(1, serializer.SerializeIntegerValue("DescriptionWidth", FList->columnWidth(1), 200));
  // At least 1, so that a stored zero or negative height cannot hide the memo.
  FBottomHeight = std::max(serializer.SerializeIntegerValue("BottomHeight", FBottomHeight, DefaultBottomHeight), 1);
  // While the dialog is still hidden this has no effect; the event filter then applies the height
  // after the splitter has been resized.
  ApplyBottomHeight();
}

bool TTemplatesForm::eventFilter(QObject* watched, QEvent* event) {
  // The stored height is given once the splitter has its room (queued: the splitter divides it after
  // this filter); given before, it was scaled with that room, and the memo grew at every open.
  if (watched == FSplitter && event->type() == QEvent::Resize && !FBottomApplied)
    QMetaObject::invokeMethod(this, [this] { ApplyBottomHeight(); }, Qt::QueuedConnection);
  return QDialog::eventFilter(watched, event);
}

// Gives the memo its stored height and the list the rest. With 300 pixels in total and a stored
// 120 the sizes are 180 and 120; with a stored 500 they are 1 and 299, and FBottomHeight itself
// stays 500.
void TTemplatesForm::ApplyBottomHeight() {
  const QList<int> sizes = FSplitter->sizes();
  const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
  // Returning here leaves FBottomApplied false, so the next resize tries again.
  if (total <= 1 || !FSplitter->isVisible()) return;
  const int bottom = std::min(FBottomHeight, total - 1);
  FSplitter->setSizes({total - bottom, bottom});
  // From now on the event filter leaves resizes alone, and the stretch factors decide who gets the
  // room.
  FBottomApplied = true;
}

void TTemplatesForm::SetPattern(const std::string& word) {
  // The same word again keeps the list, and with it the user's selection. FPatternSet makes the
  // first call fill the list whatever the word is.
  if (FPatternSet && word == FPattern) return;
  FPattern = word;
  FPatternSet = true;
  ++FFillCount;
  setWindowTitle(QStringLiteral("Templates Matching '%1'").arg(QString::fromStdString(word)));
  FList->clear();
  const TEditorTemplateList& templates = ConfigManager().Editor->Templates;
  for (const int index : MatchingTemplates(templates, word)) {
    const TEditorTemplate* item = templates.GetItem(index);
    auto* row = new QTreeWidgetItem(FList, {QString::fromStdString(item->Pattern), QString::fromStdString(item->Description)});
    // The template's full text travels with the row, so SelectionChanged needs no index into the
    // template list and sorting cannot mix them up.
    row->setData(0, Qt::UserRole, QString::fromStdString(item->Template));
  }
  // Uses the column and direction chosen earlier, so a new word keeps the user's order. The first
  // row is selected afterwards, as it is known only then.
  Sort();
  if (FList->topLevelItemCount() > 0) FList->setCurrentItem(FList->topLevelItem(0));
}

// A click on the current sort column reverses the order; another column starts ascending.
void TTemplatesForm::SortBy(int column) {
  if (column == FSortColumn) {
    FDescending = !FDescending;
  } else {
    FSortColumn = column;
    FDescending = false;
  }
  Sort();
}

void TTemplatesForm::Sort() {
  // The chosen row stays chosen in its new place, with its text in the memo.
  QTreeWidgetItem* chosen = FList->currentItem();
  // Taking rows out changes the current item, which would run SelectionChanged for rows the user
  // never chose. The blocker keeps the list silent until the method returns.
  const QSignalBlocker quiet(FList);
  std::vector<QTreeWidgetItem*> rows;
  while (FList->topLevelItemCount() > 0) rows.push_back(FList->takeTopLevelItem(0));
  // Equal texts keep their previous order in both directions, since the comparison is strict
  // either way. Sorting by description and then by pattern thus leaves equal patterns ordered by
  // description.
  std::stable_sort(rows.begin(), rows.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    // Upper and lower case compare as equal for ASCII letters.
    const std::string x = LowerAscii(a->text(FSortColumn).toStdString()), y = LowerAscii(b->text(FSortColumn).toStdString());
    return FDescending ? y < x : x < y;
  });
  for (QTreeWidgetItem* row : rows) FList->addTopLevelItem(row);
  if (chosen) FList->setCurrentItem(chosen);
}

void TTemplatesForm::SelectionChanged() {
  QTreeWidgetItem* row = FList->currentItem();
  // FChosen keeps the template as stored, with its CRs; only the copy for the memo gets line
  // feeds. Without a current row it becomes empty.
  FChosen = row ? row->data(0, Qt::UserRole).toString().toStdString() : std::string();
  // The memo shows the template's lines; a single CR separates them.
  FMemo->setPlainText(QString::fromStdString(FChosen).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

}  // namespace zv
