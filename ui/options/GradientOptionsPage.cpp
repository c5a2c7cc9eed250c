/*
 * Lets the user name the default gradient by file and entry, typed in or picked with Browse.
 * Create builds the two fields, Fill loads them from the Gradient configuration and Apply writes
 * them back.
 */
#include "ui/options/GradientOptionsPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/GenUtils.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

void TGradientOptionsPage::Create(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(QStringLiteral("Default gradient"));
  auto* grid = new QGridLayout(group);
  FGradientFileEdit = NewTextEdit("GradientFileEdit");
  FGradientEntryEdit = NewTextEdit("GradientEntryEdit");
  auto* browse = new QPushButton(QStringLiteral("&Browse..."));
  browse->setObjectName(QStringLiteral("GradientBrowseButton"));
  // Both fields are passed along, because a gradient is identified by its file and its entry
  // together.
  connect(browse, &QPushButton::clicked, this, [this] { BrowseEntryInto(Dialog(), TFileTypeIndex::ftGradient, FGradientFileEdit, FGradientEntryEdit); });
  grid->addWidget(NewBuddyLabel(QStringLiteral("File &name:"), FGradientFileEdit), 0, 0);
  grid->addWidget(FGradientFileEdit, 0, 1);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(NewBuddyLabel(QStringLiteral("&Entry:"), FGradientEntryEdit), 1, 0);
  grid->addWidget(FGradientEntryEdit, 1, 1);
  auto* note = new QLabel(QStringLiteral("If you leave these values blank, Zarvex Orbita will use its own internal default gradient."));
  note->setWordWrap(true);
  grid->addWidget(note, 2, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  layout->addWidget(group);
  layout->addStretch(1);
}

void TGradientOptionsPage::Fill() {
  const TGradientConfiguration& gradient = *ConfigManager().Gradient;
  // The file is shown through AbbreviateFolder, and Apply passes the text through ExpandFolder;
  // keep the two conversions paired so that the short form is not stored.
  FGradientFileEdit->setText(QString::fromStdString(AbbreviateFolder(gradient.DefaultFile)));
  FGradientEntryEdit->setText(QString::fromStdString(gradient.DefaultEntry));
}

// The texts are taken over without a test here, and blank fields are allowed, as the note on the
// page tells the user.
void TGradientOptionsPage::Apply() {
  TGradientConfiguration& gradient = *ConfigManager().Gradient;
  gradient.DefaultFile = ExpandFolder(Text(FGradientFileEdit));
  gradient.DefaultEntry = Text(FGradientEntryEdit);
}

}  // namespace zv
