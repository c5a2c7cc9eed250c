/*
 * Edits a private copy of the export settings in a dialog whose panels follow the format's
 * capability bits. ShowSettings carries the copy into the controls, StoreSettings reads the
 * controls back, and UpdateBoxes keeps the two check boxes consistent with the capabilities and
 * with each other. Closing the dialog by any button stores the controls into the copy;
 * ExecuteExportForm then hands the copy to its caller only after OK.
 */
#include "document/ui/FracExportForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "document/FracExportMovie.h"
#include "foundation/Serializers.h"
#include "framework/GenSetup.h"

namespace zv {

namespace {

// Names the dialog object and also the stored settings that LoadLastExportSettings opens, so the
// one constant keeps both alike.
constexpr const char* FormName = "ExportForm";

// The panel starts without a parent; adding it to the dialog's installed layout makes the dialog
// its parent and so its owner.
QWidget* NewPanel(QVBoxLayout* layout) {
  auto* panel = new QWidget;
  layout->addWidget(panel);
  return panel;
}

}  // namespace

TExportForm::TExportForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QLatin1String(FormName));
  setWindowTitle(QStringLiteral("Export Options"));
  auto* layout = new QVBoxLayout(this);
  // The dialog is as tall as its visible panels.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  FCompressorPanel = NewPanel(layout);
  auto* compressor = new QGridLayout(FCompressorPanel);
  compressor->setContentsMargins(0, 0, 0, 0);
  auto* compressorLabel = new QLabel(QStringLiteral("&Compressor:"));
  FCompressorList = new QComboBox;
  // The code travels as item data: ShowSettings finds the entry by it and StoreSettings reads it
  // back, so the order of the list does not matter.
  for (const TVideoCompressor& item : VideoCompressors())
    FCompressorList->addItem(QString::fromStdString(item.Description), item.Code);
  compressorLabel->setBuddy(FCompressorList);
  // Our encoders have no dialog of their own; their options travel as the configuration text.
  FConfigureButton = new QPushButton(QStringLiteral("C&onfigure..."));
  FConfigureButton->setEnabled(false);
  auto* keyLabel = new QLabel(QStringLiteral("&Key frame every:"));
  FKeyFrameEdit = new QSpinBox;
  FKeyFrameEdit->setRange(1, 100000);
  keyLabel->setBuddy(FKeyFrameEdit);
  compressor->addWidget(compressorLabel, 0, 0);
  compressor->addWidget(FCompressorList, 0, 1, 1, 2);
  compressor->addWidget(FConfigureButton, 0, 3);
  compressor->addWidget(keyLabel, 1, 0);
  compressor->addWidget(FKeyFrameEdit, 1, 1);
  compressor->addWidget(new QLabel(QStringLiteral("frames")), 1, 2);

  FQualityPanel = NewPanel(layout);
  auto* quality = new QHBoxLayout(FQualityPanel);
  quality->setContentsMargins(0, 0, 0, 0);
  auto* qualityLabel = new QLabel(QStringLiteral("&Quality:"));
  FQualityBar = new QSlider(Qt::Horizontal);
  FQualityBar->setRange(1, 100);
  FQualityBar->setMinimumWidth(200);
  qualityLabel->setBuddy(FQualityBar);
  FQualityLabel = new QLabel;
  // Room for the widest text keeps the slider from changing length as the number gains or loses
  // digits.
  FQualityLabel->setMinimumWidth(FQualityLabel->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
  FQualityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  quality->addWidget(qualityLabel);
  quality->addWidget(FQualityBar, 1);
  quality->addWidget(FQualityLabel);
  connect(FQualityBar, &QSlider::valueChanged, this,
          [this](int value) { FQualityLabel->setText(QStringLiteral("%1%").arg(value)); });

  FOptionsPanel = NewPanel(layout);
  auto* options = new QVBoxLayout(FOptionsPanel);
  options->setContentsMargins(0, 0, 0, 0);
  FTransparencyBox = new QCheckBox(QStringLiteral("Export &transparency information"));
  FLayersBox = new QCheckBox(QStringLiteral("Export &layers individually"));
  options->addWidget(FTransparencyBox);
  options->addWidget(FLayersBox);
  connect(FLayersBox, &QCheckBox::toggled, this, [this] { UpdateBoxes(); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Both calls reach UpdateBoxes, so they must come after every panel and box exists. They leave
  // the form consistent even if no caller sets anything.
  SetCapabilities(FCapabilities);
  ShowSettings();
}

void TExportForm::SetCapabilities(int32_t capabilities) {
  FCapabilities = capabilities;
  FCompressorPanel->setVisible(capabilities & ecMovie);
  FQualityPanel->setVisible(capabilities & ecQuality);
  FOptionsPanel->setVisible(capabilities & (ecTransparency | ecLayers));
  UpdateBoxes();
}

void TExportForm::SetSettings(const TExportSettings& settings) {
  FSettings.Assign(settings);
  ShowSettings();
}

void TExportForm::ShowSettings() {
  const int index = FCompressorList->findData(FSettings.FCompressor);
  // A compressor code that is not in the list shows the first entry, and for a movie format that
  // entry's code is what gets stored on closing.
  FCompressorList->setCurrentIndex(index < 0 ? 0 : index);
  FKeyFrameEdit->setValue(FSettings.FKeyFrames);
  FQualityBar->setValue(FSettings.FQuality);
  // The slider signals only changes. Its range already put it at 1, so a first quality of 1 emits
  // nothing and the label would stay empty without this line.
  FQualityLabel->setText(QStringLiteral("%1%").arg(FQualityBar->value()));
  FLayersBox->setChecked(FSettings.FSaveLayers);
  // Comes after the layers box, whose signal may tick this one. With layers saved and transparency
  // not, the tick is set, removed here, and set again by the closing UpdateBoxes.
  FTransparencyBox->setChecked(FSettings.FSaveTransparency);
  UpdateBoxes();
}

void TExportForm::UpdateBoxes() {
  const bool transparency = FCapabilities & ecTransparency;
  const bool layers = FCapabilities & ecLayers;
  FLayersBox->setEnabled(layers);
  // Clearing a ticked box signals and enters this method once more; the nested call finds it
  // already clear, so the recursion ends there.
  if (!layers) FLayersBox->setChecked(false);
  if (!transparency) {
    FTransparencyBox->setEnabled(false);
    FTransparencyBox->setChecked(false);
  } else if (FLayersBox->isChecked()) {
    // Layers are written with their transparency: the box is ticked for the user to see.
    FTransparencyBox->setEnabled(false);
    // The user's own choice is not remembered: after layers are unticked, this box becomes
    // available again but stays ticked.
    FTransparencyBox->setChecked(true);
  } else {
    FTransparencyBox->setEnabled(true);
  }
}

void TExportForm::StoreSettings(TExportSettings& settings) const {
  // Without the movie bit the compressor panel is hidden, so the compressor and key frames already
  // in the settings are left alone.
  if (FCapabilities & ecMovie) {
    settings.SetCompressor(FCompressorList->currentData().toInt());
    settings.FKeyFrames = FKeyFrameEdit->value();
  }
  settings.FQuality = FQualityBar->value();
  settings.FSaveTransparency = FTransparencyBox->isChecked();
  settings.FSaveLayers = FLayersBox->isChecked();
}

// Moves the stored copy, not the controls: values read here appear only after ShowSettings, and
// edits must pass through StoreSettings before they can be written.
void TExportForm::SerializeSettings(TStructuredSerializer& serializer) { FSettings.Serialize(serializer); }

// Accept and reject both end here, so the copy takes the controls' values even on Cancel.
void TExportForm::done(int result) {
  StoreSettings(FSettings);
  QDialog::done(result);
}

bool ExecuteExportForm(int32_t capabilities, TExportSettings& settings, QWidget* parent) {
  TExportForm form(parent);
  ConfigManager().LoadFormPlacement(&form);
  // Capabilities go first. If layers were saved but the format lacks them, showing the settings
  // under the default bits would tick transparency, and the tick would outlast the removal of
  // layers.
  form.SetCapabilities(capabilities);
  form.SetSettings(settings);
  const bool accepted = form.exec() == QDialog::Accepted;
  // Must follow exec, since closing the dialog is what brings the copy up to date.
  ConfigManager().SaveFormPlacement(&form);
  if (accepted) settings.Assign(form.Settings());
  return accepted;
}

void LoadLastExportSettings(TExportSettings& settings) {
  TSerializerRef reader = ConfigManager().OpenFormReader(FormName);
  settings.Serialize(*reader);
}

}  // namespace zv
