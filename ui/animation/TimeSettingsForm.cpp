/*
 * Lets the user edit an animation's frame count, frame rate and key handling, and applies them to
 * the animation only when the dialog is accepted. FSettings is the working state: an edit's text
 * goes into it, and ShowValues writes its texts back to both edits and the time label. The lock
 * buttons feed FSettings as well, while the choice for existing keys is read only when done()
 * applies the result.
 */
#include "ui/animation/TimeSettingsForm.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "document/FracMain.h"
#include "foundation/anim/AnimController.h"

namespace zv {

TTimeSettingsForm::TTimeSettingsForm(TCustomFractal& document, QWidget* parent)
    : QDialog(parent),
      FDocument(document),
      FSettings(document.GetAnimationController().GetFrameCount(), document.GetAnimationController().GetFrameRate()) {
  setObjectName(QStringLiteral("TimeSettingsForm"));
  setWindowTitle(QStringLiteral("Time Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  FFramesEdit = new QLineEdit(this);
  FFramesEdit->setObjectName(QStringLiteral("FramesEdit"));
  FRateEdit = new QLineEdit(this);
  FRateEdit->setObjectName(QStringLiteral("RateEdit"));
  FTimeValue = new QLabel(QStringLiteral("0:00:00.00"), this);
  FTimeValue->setObjectName(QStringLiteral("TimeValue"));
  auto* framesLabel = new QLabel(QStringLiteral("&Frames:"), this);
  framesLabel->setBuddy(FFramesEdit);
  auto* rateLabel = new QLabel(QStringLiteral("Frame &Rate:"), this);
  rateLabel->setBuddy(FRateEdit);
  grid->addWidget(framesLabel, 0, 0);
  grid->addWidget(FFramesEdit, 0, 1);
  grid->addWidget(rateLabel, 1, 0);
  grid->addWidget(FRateEdit, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("fps"), this), 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Time:"), this), 2, 0);
  grid->addWidget(FTimeValue, 2, 1);
  layout->addLayout(grid);

  auto* rateGroup = new QGroupBox(QStringLiteral("When changing frame rate"), this);
  auto* rateLayout = new QVBoxLayout(rateGroup);
  // Radio buttons sharing a parent exclude each other, so each choice has its own group box as
  // parent; with the dialog as common parent, picking a lock would clear the choice for the keys.
  FLockFrames = new QRadioButton(QStringLiteral("Lock fr&ames"), rateGroup);
  FLockTime = new QRadioButton(QStringLiteral("Lock &time"), rateGroup);
  FLockFrames->setChecked(true);
  rateLayout->addWidget(FLockFrames);
  rateLayout->addWidget(FLockTime);
  layout->addWidget(rateGroup);

  auto* keysGroup = new QGroupBox(QStringLiteral("Existing keys"), this);
  auto* keysLayout = new QVBoxLayout(keysGroup);
  FScale = new QRadioButton(QStringLiteral("&Scale to new length"), keysGroup);
  FKeepFirst = new QRadioButton(QStringLiteral("&Keep at first frame"), keysGroup);
  FKeepLast = new QRadioButton(QStringLiteral("Keep at &last frame"), keysGroup);
  FScale->setChecked(true);
  for (QRadioButton* button : {FScale, FKeepFirst, FKeepLast}) keysLayout->addWidget(button);
  layout->addWidget(keysGroup);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(FFramesEdit, &QLineEdit::editingFinished, this, &TTimeSettingsForm::FramesEntered);
  connect(FRateEdit, &QLineEdit::editingFinished, this, &TTimeSettingsForm::RateEntered);
  // The buttons exclude each other, so picking Lock frames also toggles this one, and one
  // connection covers both.
  connect(FLockTime, &QRadioButton::toggled, this, [this](bool on) { FSettings.SetLockTime(on); });
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
  // toggled stays silent when the state does not change, so the button's state is copied once here
  // to make FSettings agree from the start.
  FSettings.SetLockTime(FLockTime->isChecked());
  ShowValues();
}

TTimeSettingsForm::~TTimeSettingsForm() = default;

void TTimeSettingsForm::SerializeSettings(TStructuredSerializer& serializer) {
  // 1 stands for lock time and 0 for lock frames. The chosen button is checked rather than the
  // other unchecked, because an exclusive group ignores unchecking its checked button.
  const bool lockTime = serializer.SerializeIntegerValue("LockTime", FLockTime->isChecked() ? 1 : 0, 0) != 0;
  (lockTime ? FLockTime : FLockFrames)->setChecked(true);
}

TKeepKeys TTimeSettingsForm::KeepKeys() const {
  if (FKeepFirst->isChecked()) return TKeepKeys::AtFirstFrame;
  if (FKeepLast->isChecked()) return TKeepKeys::AtLastFrame;
  return TKeepKeys::Scale;
}

void TTimeSettingsForm::FramesEntered() {
  FSettings.SetFramesText(FFramesEdit->text().toStdString());
  ShowValues();
}

void TTimeSettingsForm::RateEntered() {
  FSettings.SetRateText(FRateEdit->text().toStdString());
  ShowValues();
}

void TTimeSettingsForm::TakeInputs() {
  // Both texts first: showing the values after the frames would overwrite a rate not taken yet.
  const std::string frames = FFramesEdit->text().toStdString(), rate = FRateEdit->text().toStdString();
  FSettings.SetFramesText(frames);
  FSettings.SetRateText(rate);
  ShowValues();
}

// setText does not emit editingFinished, so refreshing the edits cannot start another round of
// input.
void TTimeSettingsForm::ShowValues() {
  FFramesEdit->setText(QString::fromStdString(FSettings.FramesText()));
  FRateEdit->setText(QString::fromStdString(FSettings.RateText()));
  FTimeValue->setText(QString::fromStdString(FSettings.TimeText()));
}

// accept() and reject() both end here, so the placement is saved on Cancel too, but only OK
// changes the document.
void TTimeSettingsForm::done(int result) {
  if (result == QDialog::Accepted) {
    // OK can be triggered without the focus leaving an edit, so its text may not have been taken
    // yet.
    TakeInputs();
    InsideFractalUpdate(FDocument, "Time Settings",
                        [&] { FSettings.Apply(FDocument.GetAnimationController(), KeepKeys()); });
  }
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

void EditTimeSettings(TCustomFractal& document, QWidget* parent) {
  // exec() returns after done() has applied or dropped the changes, so its result is not needed.
  TTimeSettingsForm form(document, parent);
  form.exec();
}

}  // namespace zv
