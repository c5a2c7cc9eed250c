/*
 * Lays out the rows of controls around a browser list and turns their state into texts, save input
 * and callbacks. Each constructor parents its controls to the panel, so Qt deletes them along with
 * it, and routes clicks to std::function members that are looked up at click time; they can be set
 * after construction, and an unset one makes the click do nothing. The status row is passive: it
 * changes only when Show is called with the list. In the save panel, edits to the boxes drive the
 * save button's caption, while resizing drives the boxes' width.
 */
#include "ui/browser/BrowsePanels.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>
#include <sys/statvfs.h>

#include "framework/GenFileTypes.h"
#include "framework/controls/QtStrings.h"
#include "ui/browser/BrowseFormParts.h"

namespace zv {
using enum TFileTypeIndex;

namespace {

QPushButton* NewButton(const QString& caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QLabel* NewStatusPanel(const char* name, int width, QWidget* parent) {
  auto* panel = new QLabel(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setMinimumWidth(width);
  return panel;
}

}  // namespace

TBrowseStatusBar::TBrowseStatusBar(QWidget* parent)
    : QWidget(parent), FItems(NewStatusPanel("StatusItems", 160, this)), FSize(NewStatusPanel("StatusSize", 240, this)) {
  auto* status = new QHBoxLayout(this);
  status->setContentsMargins(0, 0, 0, 0);
  status->addWidget(FItems);
  status->addWidget(FSize);
  status->addStretch(1);
}

// Counts top-level items only. OnChanged fires on both ways out, so a listener also hears that the
// size text was cleared.
void TBrowseStatusBar::Show(const QTreeWidget& list, bool folderView, const std::string& folder) {
  const QList<QTreeWidgetItem*> selected = list.selectedItems();
  FItems->setText(ToQString(ItemCountText(list.topLevelItemCount(), static_cast<int>(selected.size()))));
  if (!folderView) {
    FSize->clear();
    if (OnChanged) OnChanged();
    return;
  }
  uint64_t bytes = 0;
  // With nothing selected the total covers the whole list, otherwise just the selection. An item
  // without a number under SizeRole adds 0.
  if (selected.isEmpty()) {
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      bytes += list.topLevelItem(i)->data(0, browseform::SizeRole).toULongLong();
  } else {
    for (QTreeWidgetItem* item : selected) bytes += item->data(0, browseform::SizeRole).toULongLong();
  }
  // Stays 0 when statvfs fails, for instance because the folder is gone. f_bavail counts blocks of
  // f_frsize bytes, so 1,000,000 blocks of 4096 give 4,096,000,000; the cast comes before the
  // multiplication to keep it in 64 bits.
  uint64_t freeBytes = 0;
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) == 0) freeBytes = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
  FSize->setText(ToQString(FolderSizeText(!selected.isEmpty(), bytes, freeBytes)));
  if (OnChanged) OnChanged();
}

TBrowseOpenPanel::TBrowseOpenPanel(QWidget* parent)
    : QWidget(parent), FOpenButton(NewButton(QStringLiteral("&Open"), "OpenButton", this)) {
  setObjectName(QStringLiteral("OpenPanel"));
  // Open 159 and Cancel 79 pixels from the form's right edge, the panel 4 pixels inside it.
  // Help stands at the left, out of their way.
  auto* open = new QHBoxLayout(this);
  open->setContentsMargins(0, 4, 0, 0);
  open->setSpacing(PanelButtonGap);
  auto* help = NewButton(QStringLiteral("&Help"), "HelpButton", this);
  open->addWidget(help);
  open->addStretch(1);
  FOpenButton->setDefault(true);
  auto* cancel = NewButton(QStringLiteral("Cancel"), "CancelButton", this);
  // Cancel starts 75 pixels from the panel's right edge and Open 75 + 5 + 75 = 155; the 4 pixels
  // outside the panel make that 79 and 159.
  for (QPushButton* button : {FOpenButton, cancel}) {
    button->setFixedWidth(PanelButtonWidth);
    open->addWidget(button);
  }
  connect(help, &QPushButton::clicked, this, [] { TBrowseForm::ShowHelp(); });
  connect(FOpenButton, &QPushButton::clicked, this, [this] {
    if (OnOpen) OnOpen();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (OnCancel) OnCancel();
  });
}

// The save button starts as "Open" because both boxes are still empty; UpdateSaveButton takes over
// from the first edit.
TBrowseSavePanel::TBrowseSavePanel(QWidget* parent)
    : QWidget(parent),
      FTitleInput(new QLineEdit(this)),
      FFileNameInput(new QLineEdit(this)),
      FSaveFormulasCheck(new QCheckBox(QStringLiteral("Save &Formulas"), this)),
      FSaveColorCheck(new QCheckBox(QStringLiteral("Save &Color"), this)),
      FSaveOpacityCheck(new QCheckBox(QStringLiteral("Save &Opacity"), this)),
      FSaveButton(NewButton(QStringLiteral("Open"), "SaveButton", this)) {
  setObjectName(QStringLiteral("SavePanel"));
  auto* save = new QGridLayout(this);
  save->setContentsMargins(0, 4, 0, 0);
  // Without spacing of its own, the grid leaves column 2's minimum width as the only gap between
  // the boxes and the buttons in column 3.
  save->setHorizontalSpacing(0);
  FTitleInput->setObjectName(QStringLiteral("TitleInput"));
  FFileNameInput->setObjectName(QStringLiteral("FileNameInput"));
  // The label is also kept in a member because resizeEvent measures it. As the box's buddy it
  // passes its Alt shortcut on to the box.
  auto* titleLabel = FTitleLabel = new QLabel(QStringLiteral("&Title:"), this);
  titleLabel->setBuddy(FTitleInput);
  auto* fileLabel = FFileLabel = new QLabel(QStringLiteral("File &name:"), this);
  fileLabel->setBuddy(FFileNameInput);
  FSaveFormulasCheck->setObjectName(QStringLiteral("SaveFormulasCheck"));
  FSaveColorCheck->setObjectName(QStringLiteral("SaveColorCheck"));
  FSaveColorCheck->setChecked(true);
  FSaveOpacityCheck->setObjectName(QStringLiteral("SaveOpacityCheck"));
  FSaveOpacityCheck->setChecked(true);
  FSaveButton->setDefault(true);
  auto* cancel = NewButton(QStringLiteral("Cancel"), "CancelButton", this);
  auto* help = NewButton(QStringLiteral("&Help"), "HelpButton", this);
  for (QPushButton* button : {FSaveButton, cancel, help}) button->setFixedWidth(PanelButtonWidth);
  auto* checks = new QHBoxLayout();
  checks->addWidget(FSaveFormulasCheck);
  checks->addWidget(FSaveColorCheck);
  checks->addWidget(FSaveOpacityCheck);
  checks->addStretch(1);
  // The labels' column is 64 pixels wide (wider only for labels that need it), the buttons' column
  // 5 pixels right of the boxes.
  save->setColumnMinimumWidth(0, BoxLeft);
  save->setColumnMinimumWidth(2, PanelButtonGap);
  save->addWidget(titleLabel, 0, 0);
  save->addWidget(FTitleInput, 0, 1, Qt::AlignLeft);
  save->addWidget(FSaveButton, 0, 3);
  save->addWidget(fileLabel, 1, 0);
  save->addWidget(FFileNameInput, 1, 1, Qt::AlignLeft);
  save->addWidget(cancel, 1, 3);
  save->addLayout(checks, 2, 1);
  save->addWidget(help, 2, 3);
  // The boxes' column takes the spare width, which keeps the buttons at the right edge.
  save->setColumnStretch(1, 1);

  // The boxes, then the check boxes and the buttons.
  QWidget::setTabOrder(FTitleInput, FFileNameInput);
  // Each call places its second widget after its first, so the pairs must be linked in this
  // running order; a changed order can break a link made before.
  QWidget::setTabOrder(FFileNameInput, FSaveFormulasCheck);
  QWidget::setTabOrder(FSaveFormulasCheck, FSaveColorCheck);
  QWidget::setTabOrder(FSaveColorCheck, FSaveOpacityCheck);
  QWidget::setTabOrder(FSaveOpacityCheck, FSaveButton);
  QWidget::setTabOrder(FSaveButton, cancel);
  QWidget::setTabOrder(cancel, help);
  connect(help, &QPushButton::clicked, this, [] { TBrowseForm::ShowHelp(); });
  connect(FSaveButton, &QPushButton::clicked, this, [this] {
    if (OnSave) OnSave();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (OnCancel) OnCancel();
  });
  // Enter in the boxes presses the default button, Save.
  connect(FTitleInput, &QLineEdit::textChanged, this, [this](const QString& text) {
    // textChanged also fires when code sets the text, so OnTitleChanged hears those titles as well
    // as typed ones.
    if (OnTitleChanged) OnTitleChanged(ToStdString(text));
    UpdateSaveButton();
  });
  connect(FFileNameInput, &QLineEdit::textChanged, this, [this] { UpdateSaveButton(); });
}

// The boxes have a fixed width, which the layout can't stretch, so each resize has to set it
// again.
void TBrowseSavePanel::resizeEvent(QResizeEvent* event) {
  // 152 pixels narrower than the form, the panel being 8 narrower, as far as the labels leave room.
  const int labels = std::max({BoxLeft, FTitleLabel->sizeHint().width() + 2, FFileLabel->sizeHint().width() + 2});
  const int room = width() - labels - PanelButtonGap - PanelButtonWidth;
  // With labels no wider than 64, both limits agree: a 400 pixel panel gives 400 + 8 - 152 = 256
  // and 400 - 64 - 5 - 75 = 256. Labels needing 80 lower the room to 240, which then wins. The
  // boxes never go below 40.
  const int boxes = std::max(40, std::min(width() + 8 - 152, room));
  FTitleInput->setFixedWidth(boxes);
  FFileNameInput->setFixedWidth(boxes);
  QWidget::resizeEvent(event);
}

// A null type hides all the choices. Hiding leaves the check marks alone, so ReadInto still
// reports a hidden box's state.
void TBrowseSavePanel::ShowChoicesFor(const TFileType* type) {
  FSaveFormulasCheck->setVisible(type && type->GetKind() == ftParameter);
  FSaveColorCheck->setVisible(type && type->GetKind() == ftGradient);
  FSaveOpacityCheck->setVisible(type && type->GetKind() == ftGradient);
}

void TBrowseSavePanel::SetChoices(bool saveFormulas, bool saveColor, bool saveOpacity) {
  FSaveFormulasCheck->setChecked(saveFormulas);
  FSaveColorCheck->setChecked(saveColor);
  FSaveOpacityCheck->setChecked(saveOpacity);
}

// Fills just these fields and leaves anything else in the input as the caller set it. The texts
// are passed on untrimmed.
void TBrowseSavePanel::ReadInto(TSaveInput& input) const {
  input.FileName = ToStdString(FFileNameInput->text());
  input.Title = ToStdString(FTitleInput->text());
  input.SaveFormulas = FSaveFormulasCheck->isChecked();
  input.SaveColor = FSaveColorCheck->isChecked();
  input.SaveOpacity = FSaveOpacityCheck->isChecked();
}

// Any other control value leaves the focus where it is.
void TBrowseSavePanel::Focus(TSaveControl control) {
  if (control == scFileName) FFileNameInput->setFocus();
  if (control == scTitle) FTitleInput->setFocus();
  if (control == scSaveColor) FSaveColorCheck->setFocus();
}

// Tests for empty text only, so a single space counts as filled in. The caption is all that
// changes: a click calls OnSave under either name.
void TBrowseSavePanel::UpdateSaveButton() {
  const bool save = !FFileNameInput->text().isEmpty() && !FTitleInput->text().isEmpty();
  FSaveButton->setText(save ? QStringLiteral("Save") : QStringLiteral("Open"));
}

}  // namespace zv
