/*
 * Makes the strip at the top of a slot page, with its title, buttons and More menu, and keeps them
 * in step with the selection. Clicks and menu items are passed on to the form, which does the
 * work. Refresh sets the title and enables the buttons and commands from the formulas it is given,
 * while Paste is switched separately. Browser entries dropped on the title or the Browse button
 * are caught by an event filter and opened in the target formulas. The Mapping tab is the
 * exception throughout, since several of its buttons are placed elsewhere by its page.
 */
#include "ui/tools/LayerSlotHeader.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "engine/FracFormula.h"
#include "foundation/GenUtils.h"
#include "framework/controls/Commands.h"
#include "framework/controls/QtStrings.h"
#include "ui/tools/LayerPages.h"
#include "ui/tools/LayerToolForm.h"
#include "ui/tools/LayerToolParts.h"

namespace zv {

TLayerSlotHeader::TLayerSlotHeader(TLayerPage& page) : QWidget(&page), FPage(page) {
  const QString& prefix = page.Prefix();
  // The handlers below capture the form through this reference, so they stay valid after the
  // constructor returns, provided the form outlives the header.
  TLayerToolForm& form = page.Form();
  setObjectName(prefix + QStringLiteral("HeaderPanel"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(1);
  auto button = [&](const char* name, const char* text, const char* hint) {
    auto* b = new QToolButton(this);
    b->setObjectName(prefix + QString::fromLatin1(name));
    b->setText(QString::fromLatin1(text));
    b->setToolTip(QString::fromLatin1(hint));
    b->setAutoRaise(true);
    return b;
  };
  FErrorButton = button("ErrorButton", "!", "Shows the compile error in the formula editor.");
  FTitle = new QLabel(this);
  FTitle->setObjectName(prefix + QStringLiteral("TitleLabel"));
  FTitle->setMinimumWidth(20);
  // A long title takes more lines rather than lose its end.
  FTitle->setWordWrap(true);
  FBrowseButton = button("BrowseButton", "...", "Selects another entry through the browser.");
  FReloadButton = button("ReloadButton", "R", "Reloads the formula from its file.");
  FEditButton = button("EditButton", "E", "Opens the formula in the formula editor.");
  FHelpButton = button("HelpButton", "?", "Shows help.");
  FMenuButton = button("MenuButton", ">", "More commands.");
  row->addWidget(FErrorButton);
  row->addWidget(FTitle, 1);
  // The Mapping tab's Reload, Edit and More buttons stand beside its list (the page places them), and
  // its Help is an item of the More menu alone.
  const bool mapping = page.Tab() == ltMapping;
  // On Mapping the other four buttons are still created, since Refresh and RefreshMoreMenu use
  // them, but they stay out of this layout.
  for (QToolButton* b : {FBrowseButton, FReloadButton, FEditButton, FHelpButton, FMenuButton})
    if (!mapping || b == FBrowseButton) row->addWidget(b);
  // Without a layout the button would otherwise appear at the header's top left corner, over the
  // other widgets.
  if (mapping) FHelpButton->hide();
  connect(FErrorButton, &QToolButton::clicked, this, [&form] { form.TraceError(); });
  connect(FBrowseButton, &QToolButton::clicked, this, [&form] { form.Browse(); });
  connect(FReloadButton, &QToolButton::clicked, this, [&form] { form.Reload(); });
  connect(FEditButton, &QToolButton::clicked, this, [&form] { form.Edit(); });
  connect(FHelpButton, &QToolButton::clicked, this, [&form] { form.ShowHelp(); });

  FMore = new QMenu(this);
  FMore->setObjectName(prefix + QStringLiteral("MoreMenu"));
  FMore->setToolTipsVisible(true);
  // The commands' hints name what the tab holds.
  TCommandSet& commands = *page.Commands();
  const std::string& commandPrefix = page.CommandPrefix();
  // Registers the command under the page's prefix plus its name. Refresh and SetPasteEnabled build
  // the same string to enable it, so a name changed here must change there too.
  auto item = [&](const char* command, const char* name, std::function<void()> handler) {
    return AddMenuCommand(commands, *FMore, commandPrefix + command, name, std::move(handler));
  };
  FReloadItem = item("Reload", "ReloadItem", [&form] { form.Reload(); });
  FEditItem = item("Edit", "EditItem", [&form] { form.Edit(); });
  FEditDivider = FMore->addSeparator();
  item("Copy", "CopyItem", [&form] { form.Copy(); });
  item("Paste", "PasteItem", [&form] { form.Paste(); });
  FMore->addSeparator();
  item("ResetParameters", "ResetItem", [&form] { form.ResetParameters(); });
  FHelpDivider = FMore->addSeparator();
  FHelpItem = item("Help", "HelpItem", [&form] { form.ShowHelp(); });
  // Refreshed again on opening, because the Reload and Edit buttons may have been hidden or shown
  // since the last Refresh.
  connect(FMore, &QMenu::aboutToShow, this, [this] { RefreshMoreMenu(); });
  // A formula or colouring tab's presets hang in the Browse button's menu; the Mapping tab's in its
  // Add button's (made with the list).
  if (page.Tab() != ltMapping) {
    auto* browse = new QMenu(this);
    browse->setObjectName(prefix + QStringLiteral("BrowseMenu"));
    AddMenuCommand(commands, *browse, commandPrefix + "Browse", "BrowseItem", [&form] { form.Browse(); });
    page.AddPresets(*browse);
    FBrowseButton->setMenu(browse);
    // In this mode only the arrow part opens the menu; the rest of the button still emits clicked
    // and browses.
    FBrowseButton->setPopupMode(QToolButton::MenuButtonPopup);
  }
  connect(FMenuButton, &QToolButton::clicked, this,
          [this] { FMore->popup(FMenuButton->mapToGlobal(QPoint(0, FMenuButton->height()))); });

  // Both widgets must accept drops themselves, or Qt sends them no drag events for the filter to
  // see.
  FTitle->setAcceptDrops(true);
  FBrowseButton->setAcceptDrops(true);
  FTitle->installEventFilter(this);
  FBrowseButton->installEventFilter(this);
}

// The title has three states: the first formula's title, "(Multiple selected)" when active without
// a first formula, and blank when inactive. The buttons for reload, edit and help follow first,
// whereas the menu commands follow targets, of which only the front one is tested for a file and
// for help.
void TLayerSlotHeader::Refresh(bool active, const TAbstractFormula* first, const std::vector<TAbstractFormula*>& targets) {
  if (active && first) {
    FTitle->setText(ToQString(first->Title()));
    FTitle->setToolTip(ToQString("'" + first->EntryName() + "' in '" + AbbreviateFolder(first->FileName()) + "'"));
  } else {
    FTitle->setText(active ? QStringLiteral("(Multiple selected)") : QString());
    FTitle->setToolTip(QString());
  }
  FErrorButton->setVisible(first && first->HasError());
  FBrowseButton->setEnabled(active);
  FMenuButton->setEnabled(active);
  FReloadButton->setEnabled(FromFile(first));
  FEditButton->setEnabled(FromFile(first));
  FHelpButton->setEnabled(first && first->HasHelp());
  const bool target = !targets.empty();
  const bool fromFile = target && FromFile(targets.front());
  const TCommandSet& commands = *FPage.Commands();
  const std::string& prefix = FPage.CommandPrefix();
  for (const char* command : {"Reload", "Edit"}) commands.SetEnabled(prefix + command, fromFile);
  commands.SetEnabled(prefix + "Help", target && targets.front()->HasHelp());
  // Paste is absent here because it depends on the clipboard and not on the targets.
  for (const char* command : {"Copy", "ResetParameters"}) commands.SetEnabled(prefix + command, target);
  RefreshMoreMenu();
}

void TLayerSlotHeader::SetPasteEnabled(bool enabled) {
  FPage.Commands()->SetEnabled(FPage.CommandPrefix() + "Paste", enabled);
}

void TLayerSlotHeader::RefreshMoreMenu() {
  // Only the Mapping tab's list may be too low for its Reload and Edit buttons, and only its menu offers
  // Help; the other tabs show those as buttons.
  const bool mapping = FPage.Tab() == ltMapping;
  // isHidden reports whether the button itself was hidden, even while its page is not on screen;
  // isVisible would be false for both buttons on a page in the background.
  FReloadItem->setVisible(mapping && FReloadButton->isHidden());
  FEditItem->setVisible(mapping && FEditButton->isHidden());
  // Must come after the two items are set, as it shows the divider when at least one of them
  // stands above it.
  FEditDivider->setVisible(FReloadItem->isVisible() || FEditItem->isVisible());
  FHelpDivider->setVisible(mapping);
  FHelpItem->setVisible(mapping);
}

bool TLayerSlotHeader::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
    return QWidget::eventFilter(watched, event);
  // The cast holds for all three types, since Qt derives the drag enter and drag move events from
  // QDropEvent.
  auto* drop = static_cast<QDropEvent*>(event);
  TLayerToolForm& form = FPage.Form();
  std::string file;
  std::vector<std::string> entries;
  // The active tab decides which kind of file fits. For other data, false lets the event go on to
  // the widget itself.
  if (!BrowsedEntries(drop->mimeData(), TLayerToolForm::FileKind(form.ActiveTab()), file, entries)) return false;
  // Needed on enter and move too, as a drag that is not accepted there never ends in a drop.
  drop->acceptProposedAction();
  if (type == QEvent::Drop) {
    const std::vector<TAbstractFormula*> targets = form.TargetFormulas(form.ActiveTab());
    form.Command(std::string(), [&] {
      // Every target opens the first entry only: with three entries dragged onto two formulas,
      // both get entry one. This relies on BrowsedEntries succeeding only with a non-empty list.
      for (TAbstractFormula* formula : targets) formula->OpenFormula(file, entries.front());
    });
  }
  // True ends the handling here, so the label or button does not process the event again.
  return true;
}

}  // namespace zv
