/*
 * Builds and runs the search dialog for entries, which looks either through the files of a folder
 * (browser mode) or through a text held in memory (editor mode). Mode and type decide the visible
 * boxes, the result columns and the keys of the stored column widths, so each setter saves the
 * widths, changes its field and then rebuilds the layout. The search runs inside one call on the
 * GUI thread and handles waiting events between files and entries. Stopping or closing meanwhile
 * therefore only sets flags, which the search loop picks up. A result that becomes current is
 * passed to the owner through a callback.
 */
#include "ui/browser/FindEntriesForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "foundation/GenUtils.h"
#include "foundation/Serializers.h"
#include "foundation/entries/GenFormulaRatings.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvViews.h"
#include "framework/controls/QtStrings.h"
#include "platform/AsciiText.h"
#include "ui/browser/BrowsePreviews.h"
#include "ui/browser/core/FindEntries.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

// The searchable types in the order of the type box.
constexpr TFileTypeIndex SearchTypes[] = {ftParameter, ftGradient, ftTransformation, ftFormula, ftColoring, ftClassLibrary};

// Compares root types, so a type derived from a searchable one finds its root's position in the
// box. A type whose root is not in the table gives 0, the parameter sets. The bound 6 must follow
// the length of SearchTypes.
int TypePosition(TFileType* type) {
  const TFileTypeIndex root = type->RootType()->GetKind();
  for (int i = 0; i < 6; ++i)
    if (SearchTypes[i] == root) return i;
  return 0;
}

constexpr int FoundPanelWidth = 180;  // the status bar's panel of the count
// Both roles sit on column 0 of a result and hold what the visible texts cannot give back: the
// date as a number for sorting, and the full path behind the abbreviated Location.
constexpr int DateRole = Qt::UserRole;
constexpr int FileRole = Qt::UserRole + 1;

}  // namespace

TFindEntriesForm::TFindEntriesForm(QWidget* owner)
    // The window that opened it is its parent: a modal dialog then lets it take input, and it goes
    // with that window.
    : QDialog(owner ? owner->window() : nullptr, Qt::Window | Qt::WindowStaysOnTopHint),
      FSearchType(FileTypeList().GetFileType(ftParameter)) {
  setObjectName(QStringLiteral("FindEntriesForm"));
  // Closing deletes the dialog, so the destructor is the place where the last column widths and
  // the placement are saved. An owner that keeps a pointer learns through OnClosed that it has
  // gone.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  // The status bar spans the bottom edge; everything else keeps the dialog's margins.
  auto* outer = new QVBoxLayout(this);
  const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* layout = new QVBoxLayout();
  layout->setContentsMargins(margin, margin, margin, 0);
  outer->addLayout(layout, 1);
  auto* criteria = new QGridLayout();
  // Adds one labelled input over the full width of the grid. The label is handed out only on
  // request: Author needs it because RebuildLayout hides and disables that label with its box.
  const auto box = [&](const char* caption, const char* name, int row, QLabel** label = nullptr) {
    auto* input = new QLineEdit(this);
    input->setObjectName(QString::fromLatin1(name));
    auto* text = new QLabel(QString::fromLatin1(caption), this);
    text->setBuddy(input);
    criteria->addWidget(text, row, 0);
    criteria->addWidget(input, row, 1, 1, 3);
    if (label) *label = text;
    return input;
  };
  FTitle = box("&Title:", "TitleInput", 0);
  FComments = box("&Comments:", "CommentsInput", 1);
  FIdentifier = box("&Identifier:", "IdentifierInput", 2);
  FAuthor = box("&Author:", "AuthorInput", 3, &FAuthorLabel);
  FFormulas = new QLineEdit(this);
  FFormulas->setObjectName(QStringLiteral("FormulasInput"));
  FFormulasLabel = new QLabel(QStringLiteral("For&mulas:"), this);
  FFormulasLabel->setBuddy(FFormulas);
  FInLabel = new QLabel(QStringLiteral("in"), this);
  FFormulaFile = new QLineEdit(this);
  FFormulaFile->setObjectName(QStringLiteral("FormulaFileInput"));
  criteria->addWidget(FFormulasLabel, 4, 0);
  criteria->addWidget(FFormulas, 4, 1);
  criteria->addWidget(FInLabel, 4, 2);
  criteria->addWidget(FFormulaFile, 4, 3);
  criteria->setColumnStretch(1, 1);
  criteria->setColumnStretch(3, 1);
  layout->addLayout(criteria);

  FLocationPanel = new QWidget(this);
  auto* location = new QGridLayout(FLocationPanel);
  location->setContentsMargins(0, 0, 0, 0);
  FFiles = new QLineEdit(FLocationPanel);
  FFiles->setObjectName(QStringLiteral("FilesInput"));
  FTypeBox = new QComboBox(FLocationPanel);
  FTypeBox->setObjectName(QStringLiteral("TypeBox"));
  // Filled in the order of SearchTypes, so a position in the box is also an index into that table.
  // The activated handler and TypePosition both rely on this.
  for (TFileTypeIndex type : SearchTypes) FTypeBox->addItem(ToQString(FileTypeList().GetFileType(type)->GetFilterText()));
  FLocatedIn = new QLineEdit(FLocationPanel);
  FLocatedIn->setObjectName(QStringLiteral("LocatedInInput"));
  FBrowse = new QPushButton(QStringLiteral("&Browse..."), FLocationPanel);
  FSubfolders = new QCheckBox(QStringLiteral("Include s&ubfolders"), FLocationPanel);
  FSubfolders->setObjectName(QStringLiteral("SubfoldersCheck"));
  FSubfolders->setChecked(true);
  const auto label = [&](const char* caption, QWidget* buddy) {
    auto* text = new QLabel(QString::fromLatin1(caption), FLocationPanel);
    text->setBuddy(buddy);
    return text;
  };
  location->addWidget(label("&Files:", FFiles), 0, 0);
  location->addWidget(FFiles, 0, 1, 1, 2);
  location->addWidget(label("&Of type:", FTypeBox), 1, 0);
  location->addWidget(FTypeBox, 1, 1, 1, 2);
  location->addWidget(label("&Located in:", FLocatedIn), 2, 0);
  location->addWidget(FLocatedIn, 2, 1);
  location->addWidget(FBrowse, 2, 2);
  location->addWidget(FSubfolders, 3, 1);
  location->setColumnStretch(1, 1);
  layout->addWidget(FLocationPanel);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  FFindButton = new QPushButton(QStringLiteral("Find &Now"), this);
  FFindButton->setObjectName(QStringLiteral("FindNowButton"));
  FFindButton->setDefault(true);
  FStopButton = new QPushButton(QStringLiteral("&Stop"), this);
  FStopButton->setObjectName(QStringLiteral("StopButton"));
  FStopButton->setEnabled(false);
  FCloseButton = new QPushButton(QStringLiteral("Close"), this);
  buttons->addWidget(FFindButton);
  buttons->addWidget(FStopButton);
  buttons->addWidget(FCloseButton);
  layout->addLayout(buttons);

  FResults = new QTreeWidget(this);
  FResults->setObjectName(QStringLiteral("Results"));
  FResults->setRootIsDecorated(false);
  FResults->setSelectionBehavior(QAbstractItemView::SelectRows);
  FResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FResults->header()->setSectionsClickable(true);
  // Every column keeps its own width, the last one too.
  FResults->header()->setStretchLastSection(false);
  layout->addWidget(FResults, 1);
  FStatusBar = new TAdvStatusBar(this);
  FStatusBar->setObjectName(QStringLiteral("StatusBar"));
  FStatusBar->setSizeGripEnabled(false);
  FStatusBar->AddPanel(FoundPanelWidth);
  FStatusBar->AddPanel(50);
  outer->addWidget(FStatusBar);
  resize(560, 480);

  connect(FFindButton, &QPushButton::clicked, this, [this] { FindNow(); });
  connect(FStopButton, &QPushButton::clicked, this, [this] { Stop(); });
  connect(FCloseButton, &QPushButton::clicked, this, [this] { reject(); });
  // The activated signal comes only from a choice by the user, so the setCurrentIndex in
  // RebuildLayout does not lead back into SetSearchType.
  connect(FTypeBox, qOverload<int>(&QComboBox::activated), this,
          [this](int position) { SetSearchType(FileTypeList().GetFileType(SearchTypes[position])); });
  connect(FBrowse, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Folder"),
                                                             ToQString(ExpandFolder(ToStdString(FLocatedIn->text()))));
    // A cancelled folder dialog returns an empty string, and the old location then stays.
    if (!folder.isEmpty()) FLocatedIn->setText(ToQString(AbbreviateFolder(ToStdString(folder))));
  });
  connect(FResults, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ResultSelected(item); });
  // The first click of the double click has already made the row current and reported it through
  // ResultSelected, so closing is all that is left to do.
  connect(FResults, &QTreeWidget::itemDoubleClicked, this, [this] { reject(); });
  connect(FResults->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
  // Needs all the widgets created above and the object name, under which the column widths are
  // stored. It also sets the minimum size before the stored placement is loaded.
  RebuildLayout();
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
}

void TFindEntriesForm::UpdateMinimumSize() {
  // The desktop's font may need more room than the dialog's own minimum: the boxes are never squeezed.
  layout()->invalidate();
  // Takes the larger value in each direction: a layout that needs 400 by 300 gives a minimum of
  // 400 by 336. The invalidate before it makes the layout measure again after widgets were shown
  // or hidden.
  setMinimumSize(layout()->totalMinimumSize().expandedTo(QSize(365, 336)));
}

// The child widgets still exist here, as QWidget's own destructor deletes them later, so the
// header can still be asked for its widths. OnClosed comes last, when everything has been saved.
TFindEntriesForm::~TFindEntriesForm() {
  WriteColumnWidths();
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  if (OnClosed) OnClosed();
}

// For an owner that goes away first. The callbacks are cleared before reject because a running
// search only notes the request and the dialog lives on for a while; neither it nor the destructor
// may then call into the owner.
void TFindEntriesForm::DetachOwner() {
  OnSelect = nullptr;
  OnClosed = nullptr;
  reject();
}

// The key depends on the present mode and type, so widths must be written before either changes
// and read after. Column 2 is "EditorColumn2" or "BrowserColumn2"; Location is "BrowserColumn5"
// with parameter sets and, through the mapping of 3 to 5, with the other types too.
std::string TFindEntriesForm::ColumnName(int column) const {
  // Location shares its width with the parameter layout's fourth column (its sixth).
  const bool parameters = FSearchType->RootType()->GetKind() == ftParameter;
  const int number = FBrowserMode && !parameters && column == 3 ? 5 : column;
  return std::string(FBrowserMode ? "Browser" : "Editor") + "Column" + std::to_string(number);
}

void TFindEntriesForm::ReadColumnWidths() {
  TSerializerRef reader = ConfigManager().OpenFormReader(ToStdString(objectName()));
  TStructuredSerializer& settings = *reader;
  for (int column = 0; column < FResults->columnCount(); ++column) {
    // The present width is the default, so a column with no stored value keeps what RebuildLayout
    // gave it. The clamp keeps a column visible and reachable: a stored 0 becomes 8, a stored 5000
    // becomes 2000.
    const int width = FResults->header()->sectionSize(column);
    FResults->setColumnWidth(column, std::clamp(settings.SerializeIntegerValue(ColumnName(column), width, width), 8, 2000));
  }
}

void TFindEntriesForm::WriteColumnWidths() {
  TSerializerRef writer = ConfigManager().OpenFormWriter(ToStdString(objectName()));
  TStructuredSerializer& settings = *writer;
  for (int column = 0; column < FResults->columnCount(); ++column)
    settings.SerializeIntegerValue(ColumnName(column), FResults->header()->sectionSize(column), -1);
  settings.Flush();
}

void TFindEntriesForm::SetBrowserMode(bool browserMode) {
  // An unchanged mode returns early, because rebuilding would empty the result list.
  if (browserMode == FBrowserMode) return;
  WriteColumnWidths();
  FBrowserMode = browserMode;
  RebuildLayout();
}

void TFindEntriesForm::SetSearchType(TFileType* type) {
  if (!type || type == FSearchType) return;
  // Must come before the assignment: ColumnName looks at FSearchType, and the old layout's widths
  // would otherwise be stored under the new layout's keys.
  WriteColumnWidths();
  FSearchType = type;
  RebuildLayout();
}

void TFindEntriesForm::SetTypeFixed(bool fixed) {
  if (fixed == FTypeFixed) return;
  // The columns stay the same here, but RebuildLayout resets them to their defaults and reads the
  // stored widths again. Without this write, widths the user has dragged since the last save would
  // be lost.
  WriteColumnWidths();
  FTypeFixed = fixed;
  RebuildLayout();
}

void TFindEntriesForm::SetLocation(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a folder counts as a folder. Anything else, a path that does
  // not exist included, is handled as a file name.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    FFiles->clear();
    FLocatedIn->setText(ToQString(AbbreviateFolder(path)));
    FSubfolders->setChecked(true);
  } else {
    // Limits the search to one file: "/art/sets/one.x" puts "one.x" into Files and "/art/sets"
    // into Located in. A path without a slash has no folder part and goes into Located in whole.
    const size_t slash = path.find_last_of('/');
    FFiles->setText(ToQString(ExtractFileName(path)));
    FLocatedIn->setText(ToQString(AbbreviateFolder(slash == std::string::npos ? path : path.substr(0, slash))));
    FSubfolders->setChecked(false);
  }
}

// Brings the whole dialog in line with mode, type and the fixed flag, and drops the results, since
// their columns may no longer fit. The setters call it after changing their field.
void TFindEntriesForm::RebuildLayout() {
  FResults->clear();
  const bool parameters = FSearchType->RootType()->GetKind() == ftParameter;
  QStringList columns = {QStringLiteral("Title"), QStringLiteral("Identifier"), QStringLiteral("Comments")};
  if (FBrowserMode) {
    FTypeWord = FSearchType->GetEntryNoun();
    FTypeBox->setCurrentIndex(TypePosition(FSearchType));
    FTypeBox->setEnabled(!FTypeFixed);
    for (QWidget* widget : std::initializer_list<QWidget*>{FAuthor, FAuthorLabel, FFormulas, FFormulasLabel, FInLabel,
                                                           FFormulaFile}) {
      widget->setVisible(true);
      // In browser mode these boxes stay visible for every type, which keeps the form steady, but
      // they take input only for parameter sets.
      widget->setEnabled(parameters);
    }
    FLocationPanel->setVisible(true);
    if (parameters) columns << QStringLiteral("Author") << QStringLiteral("Date");
    columns << QStringLiteral("Location");
  } else {
    FTypeWord = "Formula";
    for (QWidget* widget : std::initializer_list<QWidget*>{FAuthor, FAuthorLabel, FFormulas, FFormulasLabel, FInLabel,
                                                           FFormulaFile})
      widget->setVisible(false);
    FLocationPanel->setVisible(false);
  }
  // The columns of another layout go first: the header keeps columns beyond its labels.
  FResults->setColumnCount(static_cast<int>(columns.size()));
  FResults->setHeaderLabels(columns);
  const int widths[] = {160, 80, 200, 80, 80, 200};  // Location is 200 without Author and Date too
  for (int column = 0; column < columns.size(); ++column)
    FResults->setColumnWidth(column, column == columns.size() - 1 && FBrowserMode ? 200 : widths[column]);
  // "Find Parameter Sets", "Find Classes".
  setWindowTitle(ToQString("Find " + FTypeWord + (FTypeWord.ends_with('s') ? "es" : "s")));
  // The capitalised word was needed for the window title; from here on it serves the count in the
  // status bar, as in " 3 formula(s) found".
  FTypeWord = LowerAscii(FTypeWord);
  // Has to follow the loop above, whose widths are the defaults for columns that have none stored.
  ReadColumnWidths();
  UpdateMinimumSize();
}

void TFindEntriesForm::EnableControls(bool enabled) {
  const bool parameters = FSearchType->RootType()->GetKind() == ftParameter;
  for (QWidget* widget : std::initializer_list<QWidget*>{FTitle, FComments, FIdentifier, FFiles, FLocatedIn, FBrowse,
                                                         FSubfolders})
    widget->setEnabled(enabled);
  // Enabling again after a search must give the same state as RebuildLayout, so the mode and the
  // type count here too, as does FTypeFixed for the type box.
  for (QWidget* widget : std::initializer_list<QWidget*>{FAuthor, FFormulas, FFormulaFile})
    widget->setEnabled(enabled && FBrowserMode && parameters);
  FTypeBox->setEnabled(enabled && !FTypeFixed);
  FFindButton->setEnabled(enabled);
  FStopButton->setEnabled(!enabled);
}

void TFindEntriesForm::FindNow() {
  // Events are handled while a search runs, so a second call can arrive before the first has
  // returned; it is dropped.
  if (FSearching) return;
  // The control the user searched from takes the keyboard again afterwards: Enter then searches again,
  // where the Close button, which alone stays enabled meanwhile, would close the dialog.
  QPointer<QWidget> focused = isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
  EnableControls(false);
  FStopRequested = false;
  FSearching = true;
  ShowFoundCount(0);
  FStatusBar->SetPanelText(1, QStringLiteral(" Searching..."));
  FResults->clear();
  // Each search shows the ratings as their files hold them now.
  FormulaRatings().Reload();
  // New results appear in the order they are found. With no sort column remembered, the next click
  // on any header sorts ascending.
  FSortColumn = -1;
  FResults->header()->setSortIndicatorShown(false);
  TFindCriteria criteria;
  criteria.Title = ToStdString(FTitle->text());
  criteria.Comments = ToStdString(FComments->text());
  criteria.Identifier = ToStdString(FIdentifier->text());
  // In editor mode these boxes are hidden but may still hold text from browser mode, which must
  // not narrow the search unseen.
  if (FBrowserMode) {
    criteria.Author = ToStdString(FAuthor->text());
    criteria.Formulas = ToStdString(FFormulas->text());
    criteria.FormulaFile = ToStdString(FFormulaFile->text());
    criteria.Files = ToStdString(FFiles->text());
  }
  criteria.IncludeSubfolders = FSubfolders->isChecked();
  criteria.BaseClass = FBaseClass;
  const bool parameters = FSearchType->RootType()->GetKind() == ftParameter;
  // An inside or outside colouring search from the browser keeps its side; the editor's text holds
  // entries of its whole kind.
  TEntrySearch search(FBrowserMode ? FSearchType : FSearchType->RootType(), criteria);
  search.SearchFolders = ConfigManager().Folder->GetSearchList();
  // Lets the window repaint and lets clicks on Stop or Close through, then passes their flags on
  // to the search. It runs for each file and each entry, so a long file can be interrupted as
  // well.
  const auto pump = [&] {
    QApplication::processEvents();
    if (FStopRequested || FCloseRequested) search.Stop();
  };
  search.OnFile = [&](const std::string& fileName) {
    FStatusBar->SetPanelText(1, ToQString(" Searching " + ExtractFileName(fileName) + "..."));
    pump();
  };
  search.OnEntry = pump;
  // The texts must be added in the same order as the column labels in RebuildLayout: Author and
  // Date only for parameter sets in browser mode, Location last.
  search.OnResult = [&](const TFindResult& result) {
    QStringList texts = {ToQString(result.Title), ToQString(result.Identifier), ToQString(result.Description)};
    if (FBrowserMode && parameters)
      texts << ToQString(result.Author) << (result.Date > 0 ? ToQString(FormatDateLong(result.Date)) : QString());
    if (FBrowserMode) texts << ToQString(AbbreviateFolder(result.File));
    auto* item = new QTreeWidgetItem(FResults, texts);
    // The number SortBy compares. Rounding makes close dates equal, so 1000.2 and 1000.4 both
    // become 1000; an entry without a date shows an empty text but still has its number here.
    item->setData(0, DateRole, std::round(result.Date));
    item->setData(0, FileRole, ToQString(result.File));
    SetRatedIcon(item, FileTypeImage(FileTypeImagePosition(FSearchType)), RatingGroup(result.Rating));
    ShowFoundCount(FResults->topLevelItemCount());
  };
  try {
    if (FBrowserMode) {
      // A location that expands to nothing searches from the root folder.
      const std::string folder = ExpandFolder(ToStdString(FLocatedIn->text()));
      search.SearchFolder(folder.empty() ? "/" : folder);
    } else {
      search.SearchText(FEditorText);
    }
  } catch (const std::exception& error) {
    // The error ends the search but not this function: results found so far stay in the list, and
    // the code below enables the controls again.
    AdvMessageDlg(error.what(), mtError, MsgDlgButtons({mbOK}), 0);
  }
  // Must be cleared before the close below, which closeEvent would otherwise refuse again.
  FSearching = false;
  FStatusBar->SetPanelText(1, FStopRequested ? QStringLiteral(" Interrupted") : QStringLiteral(" Finished"));
  EnableControls(true);
  // Carries out a close asked for during the search, now that the search no longer uses the
  // dialog. Nothing may follow it but the return, as closing also schedules the deletion.
  if (FCloseRequested) {
    close();
    return;
  }
  if (focused && focused->isEnabled() && focused->isVisible()) focused->setFocus(Qt::OtherFocusReason);
}

void TFindEntriesForm::ShowFoundCount(int count) {
  QLabel* panel = FStatusBar->Panel(0);
  panel->setText(ToQString(" " + std::to_string(count) + " " + FTypeWord + "(s) found"));
  // The panel keeps its 180 pixels unless the desktop's font needs more for the count: " 15 coloring
  // algorithm(s) found" or a count of four digits is never cut.
  const int width = std::max(FoundPanelWidth, panel->sizeHint().width());
  // Sets the width only when it differs, which spares a new layout for each result. A count that
  // needs 210 pixels widens the panel to 210, and a later short one brings it back to 180.
  if (panel->maximumWidth() != width) panel->setFixedWidth(width);
}

void TFindEntriesForm::ResultSelected(QTreeWidgetItem* item) {
  // Clearing the list reports a change to no current item.
  if (!item) return;
  const std::string file = ToStdString(item->data(0, FileRole).toString());
  const std::string entry = ToStdString(item->text(1));
  // The same file and entry, compared without regard to case, are not announced twice in a row.
  if (SameTextAscii(file, FResultFile) && SameTextAscii(entry, FResultEntry)) return;
  FResultFile = file;
  FResultEntry = entry;
  if (OnSelect) OnSelect(file, entry);
}

// A click on the sorted column turns the direction round; another column starts ascending. The
// rows are taken out of the tree, which hands their ownership to the list, and given back in their
// new order.
void TFindEntriesForm::SortBy(int column) {
  if (column == FSortColumn) {
    FSortAscending = !FSortAscending;
  } else {
    FSortColumn = column;
    FSortAscending = true;
  }
  const bool parameters = FBrowserMode && FSearchType->RootType()->GetKind() == ftParameter;
  QList<QTreeWidgetItem*> items;
  while (FResults->topLevelItemCount() > 0) items << FResults->takeTopLevelItem(0);
  std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    int order;
    // Dates are compared as numbers, since their formatted texts would not sort by time. Column 4
    // is the date only in the parameter layout.
    if (parameters && column == 4) {
      const double x = a->data(0, DateRole).toDouble(), y = b->data(0, DateRole).toDouble();
      order = x < y ? -1 : x > y ? 1 : 0;
    } else {
      order = QString::compare(a->text(column), b->text(column), Qt::CaseInsensitive);
    }
    // Equal rows give false in both directions, as the sort requires, and keep their earlier
    // order: sorting by Title and then by Author leaves each author's entries in title order.
    return FSortAscending ? order < 0 : order > 0;
  });
  FResults->addTopLevelItems(items);
  FResults->header()->setSortIndicatorShown(true);
  FResults->header()->setSortIndicator(column, FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TFindEntriesForm::closeEvent(QCloseEvent* event) {
  if (FSearching) {
    // The search stops first; the dialog closes when it has.
    FCloseRequested = true;
    FStopRequested = true;
    // Accepting the event would let the dialog be deleted while FindNow is still running on it.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Close, Escape, a double click on a result and the owner all close the dialog this way; the title
// bar's button comes here through the close event.
void TFindEntriesForm::reject() {
  // Hiding and deleting must wait for FindNow here too; it sees FCloseRequested at its end and
  // calls close, which comes back here with FSearching off.
  if (FSearching) {
    FCloseRequested = true;
    FStopRequested = true;
    return;
  }
  QDialog::reject();
}

}  // namespace zv
