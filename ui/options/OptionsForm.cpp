/*
 * Hosts the option pages in a tab control and carries their settings through one round of loading,
 * checking and applying. The constructor creates all pages, loads them, restores the placement and
 * only then selects the stored tab. A tab's index, FPageList and FPageWidgets run in step, so a
 * page number means the same in each. OK goes through accept() to Apply(), which checks all pages
 * before the first one writes. Both OK and Cancel end in done(), which saves the placement.
 */
#include "ui/options/OptionsForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "framework/GenSetup.h"
#include "ui/base/Hooks.h"
#include "ui/options/BrowserOptionsPage.h"
#include "ui/options/DefaultsOptionsPage.h"
#include "ui/options/EditorOptionsPage.h"
#include "ui/options/EnvironmentOptionsPage.h"
#include "ui/options/FoldersOptionsPage.h"
#include "ui/options/FractalOptionsPage.h"
#include "ui/options/GradientOptionsPage.h"
#include "ui/options/MouseOptionsPage.h"
#include "ui/options/OptionsWidgets.h"
#include "ui/options/SyntaxOptionsPage.h"

namespace zv {

namespace {

constexpr const char* FormName = "OptionsForm";

}  // namespace

TOptionsForm::TOptionsForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QLatin1String(FormName));
  setWindowTitle(QStringLiteral("Options"));
  auto* layout = new QVBoxLayout(this);
  FPages = new QTabWidget;
  FPages->setObjectName(QStringLiteral("PageControl"));
  layout->addWidget(FPages, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->setObjectName(QStringLiteral("Buttons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // In the order of TOptionsPageIndex.
  auto editor = std::make_unique<TEditorOptionsPage>(this);
  // These two are made ahead of the others because one listens to the other. Moving the unique_ptr
  // later does not move the page, so the captured pointer stays valid, and the connection ends
  // when the syntax page is destroyed.
  auto syntax = std::make_unique<TSyntaxOptionsPage>(this);
  connect(editor.get(), &TEditorOptionsPage::FontChosen, syntax.get(),
          [page = syntax.get()](const QFont& font) { page->SetSampleFont(font); });
  AddPage(std::make_unique<TMouseOptionsPage>(this));
  AddPage(std::make_unique<TFractalOptionsPage>(this));
  AddPage(std::make_unique<TDefaultsOptionsPage>(this));
  AddPage(std::make_unique<TGradientOptionsPage>(this));
  AddPage(std::move(editor));
  AddPage(std::move(syntax));
  AddPage(std::make_unique<TBrowserOptionsPage>(this));
  AddPage(std::make_unique<TEnvironmentOptionsPage>(this));
  AddPage(std::make_unique<TFoldersOptionsPage>(this));
  // Loading waits until all pages have their controls, so a signal from one page to another finds
  // them built.
  for (const auto& page : FPageList) page->Load();

  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
  // Connected only after the pages are added: the first addTab() already makes its tab current, at
  // a moment when FPageList is still empty.
  connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
    if (index >= 0) Page(index)->Entered();
  });
  FPages->setCurrentIndex(std::clamp(FActivePage, 0, OptionsPageCount - 1));
  // Needed for tab 0, which is current already and so sends no signal.
  Page(FPages->currentIndex())->Entered();
  // Ctrl+Tab turns the page whatever control has the keyboard: a list box that cannot be typed in
  // takes the key for its own search before the page control sees it.
  const auto turn = [this](QKeySequence keys, int step) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, step] {
      const int count = FPages->count();
      // Tries each tab at most once and skips disabled ones. Adding count keeps the remainder from
      // going negative: with nine tabs, a step of -1 from 0 gives (0 - 1 + 9) % 9 = 8.
      for (int page = FPages->currentIndex(), pass = 0; pass < count; ++pass) {
        page = (page + step + count) % count;
        if (FPages->isTabEnabled(page)) return FPages->setCurrentIndex(page);
      }
    });
  };
  turn(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
  // Shift+Tab may be reported as Backtab or as Tab with Shift, so both forms are registered.
  turn(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
  turn(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1);
}

// Defined here because the header only declares TOptionsPage, and unique_ptr needs the complete
// type to delete it.
TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::AddPage(std::unique_ptr<TOptionsPage> page) {
  // A page scrolls when the screen is smaller than the dialog, so no control is ever out of reach.
  auto* scroller = new QScrollArea;
  scroller->setObjectName(QLatin1String(page->Name()));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  auto* widget = new QWidget;
  scroller->setWidget(widget);
  FPages->addTab(scroller, page->Caption());
  page->Create(widget);
  FPageWidgets.push_back(widget);
  FPageList.push_back(std::move(page));
}

void TOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FPlaced) return;
  FPlaced = true;
  // As large as the pages ask, within the screen, and wholly on it.
  const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  // The window manager's frame is not known before the window is mapped: room is kept for it.
  const QSize frameRoom(16, 64);
  QSize pages = sizeHint();
  // The dialog's size minus that of the current tab is the space around a page. With 20 x 80
  // around it, a page asking for 700 x 600 needs a dialog of 720 x 680.
  for (QWidget* page : FPageWidgets) pages = pages.expandedTo(page->sizeHint() + (size() - FPages->currentWidget()->size()));
  // A page cut in height scrolls up and down: its scroll bar needs room beside it, or the page
  // would scroll sideways as well.
  if (pages.height() > available.height() - frameRoom.height())
    pages.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // The stored size, when larger, stays.
  const QSize wanted = pages.expandedTo(size()).boundedTo(available.size() - frameRoom);
  resize(wanted);
  const QRect placed = geometry();
  if (!available.adjusted(frameRoom.width() / 2, frameRoom.height() / 2, -frameRoom.width() / 2, -frameRoom.height() / 2)
           .contains(placed))
    move(available.center() - QPoint(wanted.width() / 2, wanted.height() / 2));
}

// The tab now shown is offered as the value, and what comes back is clamped: a stored 12 becomes
// 8, the last page.
void TOptionsForm::SerializeSettings(TStructuredSerializer& serializer) {
  if (FPages) FActivePage = FPages->currentIndex();
  FActivePage = std::clamp(serializer.SerializeIntegerValue("ActivePage", FActivePage, 0), 0, OptionsPageCount - 1);
}

// The page is turned first, since a control on a hidden tab cannot take the focus. The control may
// be null.
void TOptionsForm::ShowInvalid(int index, QWidget* control, const std::string& message) {
  FPages->setCurrentIndex(index);
  if (control) {
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
  }
  ShowOptionsError(message);
}

bool TOptionsForm::Apply() {
  for (std::size_t i = 0; i < FPageList.size(); ++i) {
    // A fresh object for each page, so the first refusal found belongs to page i.
    TOptionsChecks checks;
    FPageList[i]->Check(checks);
    if (const auto& invalid = checks.First()) {
      ShowInvalid(static_cast<int>(i), invalid->Control, invalid->Message);
      return false;
    }
  }
  try {
    for (const auto& page : FPageList) page->Apply();
  } catch (const std::exception& error) {
    ShowOptionsError(error.what());
    return false;
  }
  // Sent once, after the last page, so listeners see the complete new settings.
  ConfigManager().NotifyChanged();
  return true;
}

void TOptionsForm::accept() {
  if (Apply()) QDialog::accept();
}

void TOptionsForm::done(int result) {
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

bool ShowOptionsDialog(QWidget* parent) {
  TOptionsForm form(parent);
  return form.exec() == QDialog::Accepted;
}

}  // namespace zv
