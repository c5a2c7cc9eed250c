/*
 * Edits what a new fractal starts with, keeping its state in the controls alone: Fill copies the
 * fractal settings into them and Apply reads them back. Create has to run first, as it makes the
 * controls the other methods use. The three override boxes show the opposite of the UseParameter
 * settings they stand for, so both directions negate them. Apply takes the parsed numbers as
 * present and therefore needs Check to have passed with the same limits.
 */
#include "ui/options/DefaultsOptionsPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <climits>

#include "foundation/GenUtils.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "ui/options/OptionsRules.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

void TDefaultsOptionsPage::Create(QWidget* page) {
  auto* grid = new QGridLayout(page);

  auto* newFractal = new QGroupBox(QStringLiteral("On new fractal"));
  auto* newLayout = new QVBoxLayout(newFractal);
  // The index of each radio is the NewAction value it stands for. Both end up as children of the
  // same group box, where Qt lets only one be checked, so Fill need not uncheck the other.
  FNewActionRadios[0] = NewRadio(QStringLiteral("Select &formula"), QStringLiteral("NewSelectFormulaRadio"));
  FNewActionRadios[1] = NewRadio(QStringLiteral("Load default &parameter set"), QStringLiteral("NewDefaultSetRadio"));
  newLayout->addWidget(FNewActionRadios[0]);
  newLayout->addWidget(FNewActionRadios[1]);

  auto* image = new QGroupBox(QStringLiteral("Image"));
  auto* imageLayout = new QGridLayout(image);
  FDefaultWidthEdit = NewNumberEdit("DefaultWidthEdit", 6);
  FDefaultHeightEdit = NewNumberEdit("DefaultHeightEdit", 6);
  FSizeOverrideCheck = NewCheck(QStringLiteral("&Override parameter set"), "SizeOverrideCheck");
  FKeepAspectCheck = NewCheck(QStringLiteral("&Keep aspect ratio"), "KeepAspectCheck");
  FResolutionEdit = NewNumberEdit("ResolutionEdit", 6);
  FResolutionOverrideCheck = NewCheck(QStringLiteral("O&verride parameter set"), "ResolutionOverrideCheck");
  FGammaEdit = NewNumberEdit("GammaEdit", 6);
  FGammaOverrideCheck = NewCheck(QStringLiteral("Overri&de parameter set"), "GammaOverrideCheck");
  imageLayout->addWidget(NewBuddyLabel(QStringLiteral("&Width:"), FDefaultWidthEdit), 0, 0);
  imageLayout->addWidget(FDefaultWidthEdit, 0, 1);
  imageLayout->addWidget(FSizeOverrideCheck, 0, 2);
  imageLayout->addWidget(NewBuddyLabel(QStringLiteral("&Height:"), FDefaultHeightEdit), 1, 0);
  imageLayout->addWidget(FDefaultHeightEdit, 1, 1);
  imageLayout->addWidget(FKeepAspectCheck, 1, 2);
  imageLayout->addWidget(NewBuddyLabel(QStringLiteral("&Resolution:"), FResolutionEdit), 2, 0);
  imageLayout->addWidget(FResolutionEdit, 2, 1);
  imageLayout->addWidget(FResolutionOverrideCheck, 2, 2);
  imageLayout->addWidget(NewBuddyLabel(QStringLiteral("&Gamma:"), FGammaEdit), 3, 0);
  imageLayout->addWidget(FGammaEdit, 3, 1);
  imageLayout->addWidget(FGammaOverrideCheck, 3, 2);
  imageLayout->setColumnStretch(3, 1);
  connect(FSizeOverrideCheck, &QCheckBox::toggled, this, [this] { UpdateControls(); });

  auto* set = new QGroupBox(QStringLiteral("Default parameter set"));
  auto* setLayout = new QGridLayout(set);
  FDefaultFileEdit = NewTextEdit("DefaultFileEdit");
  FDefaultEntryEdit = NewTextEdit("DefaultEntryEdit");
  auto* browse = new QPushButton(QStringLiteral("&Browse..."));
  browse->setObjectName(QStringLiteral("DefaultSetBrowseButton"));
  connect(browse, &QPushButton::clicked, this, [this] { BrowseEntryInto(Dialog(), TFileTypeIndex::ftParameter, FDefaultFileEdit, FDefaultEntryEdit); });
  setLayout->addWidget(NewBuddyLabel(QStringLiteral("File &name:"), FDefaultFileEdit), 0, 0);
  setLayout->addWidget(FDefaultFileEdit, 0, 1);
  setLayout->addWidget(browse, 0, 2);
  setLayout->addWidget(NewBuddyLabel(QStringLiteral("&Entry:"), FDefaultEntryEdit), 1, 0);
  setLayout->addWidget(FDefaultEntryEdit, 1, 1);
  setLayout->setColumnStretch(1, 1);

  auto* credits = new QGroupBox(QStringLiteral("Comments"));
  auto* creditsLayout = new QGridLayout(credits);
  FCommentsMemo = new QPlainTextEdit;
  FCommentsMemo->setObjectName(QStringLiteral("CommentsMemo"));
  // Tab then moves on to the next control instead of putting a tab character into the comments.
  FCommentsMemo->setTabChangesFocus(true);
  FCopyrightEdit = NewTextEdit("CopyrightEdit");
  FCopyrightSample = new QLabel;
  FCopyrightSample->setObjectName(QStringLiteral("CopyrightSample"));
  creditsLayout->addWidget(NewBuddyLabel(QStringLiteral("&Comments:"), FCommentsMemo), 0, 0, Qt::AlignTop);
  creditsLayout->addWidget(FCommentsMemo, 0, 1);
  creditsLayout->addWidget(NewBuddyLabel(QStringLiteral("Copyrigh&t:"), FCopyrightEdit), 1, 0);
  creditsLayout->addWidget(FCopyrightEdit, 1, 1);
  creditsLayout->addWidget(new QLabel(QStringLiteral("Sample:")), 2, 0);
  creditsLayout->addWidget(FCopyrightSample, 2, 1);
  connect(FCopyrightEdit, &QLineEdit::textChanged, this, [this](const QString& word) {
    FCopyrightSample->setText(QString::fromStdString(
        DisplayText(FormatCopyrightNotice(word.toStdString(), ConfigManager().General->Owner))));
  });

  grid->addWidget(newFractal, 0, 0);
  grid->addWidget(image, 0, 1);
  grid->addWidget(set, 1, 0, 1, 2);
  grid->addWidget(credits, 2, 0, 1, 2);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(1, 1);
}

void TDefaultsOptionsPage::Fill() {
  const TFractalConfiguration& fractal = *ConfigManager().Fractal;
  // A value other than 1 selects the first radio: 0 and 7 both give index 0, which also keeps the
  // index inside the array of two.
  FNewActionRadios[fractal.NewAction == 1 ? 1 : 0]->setChecked(true);
  FDefaultWidthEdit->setText(QString::number(fractal.DefaultWidth));
  FDefaultHeightEdit->setText(QString::number(fractal.DefaultHeight));
  FSizeOverrideCheck->setChecked(!fractal.UseParameterSize);
  // Unlike the override boxes this one is not negated: checked means that UseParameterAspect is
  // true.
  FKeepAspectCheck->setChecked(fractal.UseParameterAspect);
  FResolutionEdit->setText(QString::number(fractal.DefaultResolution));
  FResolutionOverrideCheck->setChecked(!fractal.UseParameterResolution);
  FGammaEdit->setText(QString::number(fractal.DefaultGamma));
  FGammaOverrideCheck->setChecked(!fractal.UseParameterGamma);
  // The edit shows the abbreviated path and Apply expands what it reads, so the two calls belong
  // together.
  FDefaultFileEdit->setText(QString::fromStdString(AbbreviateFolder(fractal.DefaultFile)));
  FDefaultEntryEdit->setText(QString::fromStdString(fractal.DefaultEntry));
  FCommentsMemo->setPlainText(QString::fromStdString(DisplayText(fractal.DefaultComments)));
  FCopyrightEdit->setText(QString::fromStdString(DisplayText(fractal.DefaultCopyright)));
  emit FCopyrightEdit->textChanged(FCopyrightEdit->text());
  // The toggled signal comes only with a change: if the override box was already unchecked and
  // stays so, this call is what disables the aspect box.
  UpdateControls();
}

// Disabling leaves the check mark as it is, so the choice is still there when the size override is
// checked again.
void TDefaultsOptionsPage::UpdateControls() { FKeepAspectCheck->setEnabled(FSizeOverrideCheck->isChecked()); }

void TDefaultsOptionsPage::Apply() {
  TFractalConfiguration& fractal = *ConfigManager().Fractal;
  fractal.NewAction = FNewActionRadios[1]->isChecked() ? 1 : 0;
  // INT32_MAX as the upper limit keeps the cast exact: 2147483647 passes, 2147483648 gives no
  // value. The dereference relies on Check having refused such text.
  fractal.DefaultWidth = static_cast<std::int32_t>(*ParseWholeNumber(Text(FDefaultWidthEdit), 1, INT32_MAX));
  fractal.DefaultHeight = static_cast<std::int32_t>(*ParseWholeNumber(Text(FDefaultHeightEdit), 1, INT32_MAX));
  fractal.UseParameterSize = !FSizeOverrideCheck->isChecked();
  // Written even while the box is disabled, so turning the size override off does not lose the
  // choice.
  fractal.UseParameterAspect = FKeepAspectCheck->isChecked();
  fractal.DefaultResolution = *ParseNumber(Text(FResolutionEdit), 1, 10000);
  fractal.UseParameterResolution = !FResolutionOverrideCheck->isChecked();
  fractal.DefaultGamma = *ParseNumber(Text(FGammaEdit), 0.1, 10);
  fractal.UseParameterGamma = !FGammaOverrideCheck->isChecked();
  fractal.DefaultFile = ExpandFolder(Text(FDefaultFileEdit));
  fractal.DefaultEntry = Text(FDefaultEntryEdit);
  fractal.DefaultComments = ToStdString(FCommentsMemo->toPlainText());
  fractal.DefaultCopyright = ToStdString(FCopyrightEdit->text());
}

void TDefaultsOptionsPage::Check(TOptionsChecks& checks) const {
  checks.WholeNumber(FDefaultWidthEdit, 1, INT32_MAX, "The width");
  checks.WholeNumber(FDefaultHeightEdit, 1, INT32_MAX, "The height");
  checks.Number(FResolutionEdit, 1, 10000, "The resolution", "1 to 10000");
  checks.Number(FGammaEdit, 0.1, 10, "The gamma", "0.1 to 10");
}

}  // namespace zv
