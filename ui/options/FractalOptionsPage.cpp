/*
 * Builds the Fractal page and moves its values between the widgets and the configuration. Create
 * makes three groups, for windows, calculation and sounds, and connects their handlers; Fill loads
 * the values, Check tests the number fields and Apply stores them. The settings come from the
 * Fractal configuration, except the second sound, which belongs to the Render configuration. Sound
 * paths have no widget and are kept in FSoundFiles until Apply. UpdateControls ties the sound
 * buttons to their check boxes, and eventFilter lets a click on the color box open the color
 * choice.
 */
#include "ui/options/FractalOptionsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <climits>

#include "document/FracRenderManager.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvColorBox.h"
#include "framework/controls/AdvGraphics.h"
#include "ui/options/OptionsRules.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

// Nothing is read from the configuration here; the widgets stay empty until Fill. Handlers take
// the page as context object, so they are disconnected when the page is destroyed.
void TFractalOptionsPage::Create(QWidget* page) {
  auto* grid = new QGridLayout(page);

  auto* window = new QGroupBox(QStringLiteral("Fractal windows"));
  auto* windowLayout = new QGridLayout(window);
  FMaxWidthEdit = NewNumberEdit("MaxWidthEdit", 6);
  FMaxHeightEdit = NewNumberEdit("MaxHeightEdit", 6);
  windowLayout->addWidget(NewBuddyLabel(QStringLiteral("Maximum &width:"), FMaxWidthEdit), 0, 0);
  windowLayout->addWidget(FMaxWidthEdit, 0, 1);
  windowLayout->addWidget(NewBuddyLabel(QStringLiteral("Maximum &height:"), FMaxHeightEdit), 1, 0);
  windowLayout->addWidget(FMaxHeightEdit, 1, 1);
  FBackgroundBox = NewColorBox("BackgroundColorBox", this);
  auto* backgroundButton = new QPushButton(QStringLiteral("Se&lect..."));
  backgroundButton->setObjectName(QStringLiteral("BackgroundSelectButton"));
  connect(backgroundButton, &QPushButton::clicked, this, [this] { PickBoxColor(Dialog(), FBackgroundBox); });
  auto* backgroundLabel = NewBuddyLabel(QStringLiteral("Backgro&und color:"), backgroundButton);
  ClickPresses(backgroundLabel, backgroundButton);
  windowLayout->addWidget(backgroundLabel, 2, 0);
  windowLayout->addWidget(FBackgroundBox, 2, 1);
  windowLayout->addWidget(backgroundButton, 2, 2);
  FCrosshairCheck = NewCheck(QStringLiteral("Use crosshair &mouse cursor"), "CrosshairCheck");
  FSaveWhenClosingCheck = NewCheck(QStringLiteral("Ask to &save when closing"), "SaveWhenClosingCheck");
  FCompressCheck = NewCheck(QStringLiteral("C&ompress parameter sets larger than 2 KB"), "CompressCheck");
  windowLayout->addWidget(FCrosshairCheck, 3, 0, 1, 3);
  windowLayout->addWidget(FSaveWhenClosingCheck, 4, 0, 1, 3);
  windowLayout->addWidget(FCompressCheck, 5, 0, 1, 3);
  windowLayout->setColumnStretch(3, 1);

  auto* calculation = new QGroupBox(QStringLiteral("Calculation"));
  auto* calculationLayout = new QGridLayout(calculation);
  FMinThreadsEdit = NewNumberEdit("MinThreadsEdit", 4);
  FMaxThreadsEdit = NewNumberEdit("MaxThreadsEdit", 4);
  FPreviewSpeedEdit = NewNumberEdit("PreviewSpeedEdit", 4);
  calculationLayout->addWidget(NewBuddyLabel(QStringLiteral("Mi&nimum number of threads:"), FMinThreadsEdit), 0, 0);
  calculationLayout->addWidget(FMinThreadsEdit, 0, 1);
  calculationLayout->addWidget(NewBuddyLabel(QStringLiteral("Ma&ximum number of threads:"), FMaxThreadsEdit), 1, 0);
  calculationLayout->addWidget(FMaxThreadsEdit, 1, 1);
  calculationLayout->addWidget(NewBuddyLabel(QStringLiteral("Animation preview speed (fps):"), FPreviewSpeedEdit), 2, 0);
  calculationLayout->addWidget(FPreviewSpeedEdit, 2, 1);
  auto* arbitraryGroup = new QButtonGroup(this);
  const char* arbitraryCaptions[] = {"Ne&ver", "When nec&essary", "Alwa&ys"};
  auto* arbitraryBox = new QGroupBox(QStringLiteral("Use arbitrary precision"));
  auto* arbitraryLayout = new QHBoxLayout(arbitraryBox);
  // The button's index is the stored ArbitraryPrecision value: 0 for never, 1 for when necessary,
  // 2 for always. Reordering the captions would change the meaning of stored settings.
  for (int i = 0; i < 3; ++i) {
    FArbitraryRadios[static_cast<std::size_t>(i)] = NewRadio(QString::fromLatin1(arbitraryCaptions[i]), QStringLiteral("ArbitraryRadio%1").arg(i));
    arbitraryGroup->addButton(FArbitraryRadios[static_cast<std::size_t>(i)], i);
    arbitraryLayout->addWidget(FArbitraryRadios[static_cast<std::size_t>(i)]);
  }
  calculationLayout->addWidget(arbitraryBox, 3, 0, 1, 3);
  calculationLayout->setColumnStretch(2, 1);

  auto* sounds = new QGroupBox(QStringLiteral("Sounds"));
  auto* soundLayout = new QGridLayout(sounds);
  const QString soundCaptions[] = {QStringLiteral("When frac&tal window finishes"), QStringLiteral("When &render job finishes")};
  // Index 0 is the fractal window's sound and 1 the render job's, in all the sound arrays. The
  // object names are chosen by the same test.
  for (int i = 0; i < 2; ++i) {
    FSoundChecks[static_cast<std::size_t>(i)] = NewCheck(soundCaptions[i], i == 0 ? "FractalSoundCheck" : "RenderSoundCheck");
    FSoundTestButtons[static_cast<std::size_t>(i)] = new QPushButton(QStringLiteral("Test"));
    FSoundTestButtons[static_cast<std::size_t>(i)]->setObjectName(i == 0 ? "FractalSoundTestButton" : "RenderSoundTestButton");
    FSoundSelectButtons[static_cast<std::size_t>(i)] = new QPushButton(QStringLiteral("Select..."));
    FSoundSelectButtons[static_cast<std::size_t>(i)]->setObjectName(i == 0 ? "FractalSoundSelectButton" : "RenderSoundSelectButton");
    soundLayout->addWidget(FSoundChecks[static_cast<std::size_t>(i)], i, 0);
    soundLayout->addWidget(FSoundTestButtons[static_cast<std::size_t>(i)], i, 1);
    soundLayout->addWidget(FSoundSelectButtons[static_cast<std::size_t>(i)], i, 2);
    connect(FSoundChecks[static_cast<std::size_t>(i)], &QCheckBox::toggled, this, [this] { UpdateControls(); });
    // The index is captured by value, because the loop variable is gone when the button is
    // clicked. The file is looked up at that moment, so the test plays a newly selected sound
    // before it is applied.
    connect(FSoundTestButtons[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] {
      const std::string& file = FSoundFiles[static_cast<std::size_t>(i)];
      // Without a render manager, a sound handler or a file, the click does nothing.
      if (TRenderManager* manager = RenderManager(); manager && manager->OnPlaySound && !file.empty())
        manager->OnPlaySound(file);
    });
    connect(FSoundSelectButtons[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] {
      const QString chosen = QFileDialog::getOpenFileName(
          Dialog(), QStringLiteral("Select sound file"), QString::fromStdString(FSoundFiles[static_cast<std::size_t>(i)]),
          QStringLiteral("Sound files (*.wav);;All files (*)"));
      // A cancelled dialog gives an empty string and leaves the earlier file in place.
      if (!chosen.isEmpty()) FSoundFiles[static_cast<std::size_t>(i)] = chosen.toStdString();
    });
  }
  auto* soundNote = new QLabel(QStringLiteral("Use the buttons to select and test sound files. Sounds are played only if the "
                                              "calculation took more than one minute to finish."));
  soundNote->setWordWrap(true);
  soundLayout->addWidget(soundNote, 2, 0, 1, 4);
  soundLayout->setColumnStretch(3, 1);

  grid->addWidget(window, 0, 0);
  grid->addWidget(calculation, 0, 1);
  grid->addWidget(sounds, 1, 0, 1, 2);
  // The spare height goes to the empty row under the groups.
  grid->setRowStretch(2, 1);
}

void TFractalOptionsPage::Fill() {
  const TFractalConfiguration& fractal = *ConfigManager().Fractal;
  FMaxWidthEdit->setText(QString::number(fractal.MaxWidth));
  FMaxHeightEdit->setText(QString::number(fractal.MaxHeight));
  // The mask keeps the low 24 bits, which hold the three color components, and drops the top byte:
  // 0x01102030 becomes 0x102030.
  FBackgroundBox->SetColor(ColorValueToQColor(static_cast<std::uint32_t>(fractal.BackgroundColor) & 0xFFFFFFu, Dialog()->palette()));
  FCrosshairCheck->setChecked(fractal.CrosshairCursor);
  FSaveWhenClosingCheck->setChecked(fractal.SaveWhenClosing);
  FCompressCheck->setChecked(fractal.CompressParameters);
  FMinThreadsEdit->setText(QString::number(fractal.MinThreads));
  FMaxThreadsEdit->setText(QString::number(fractal.MaxThreads));
  FPreviewSpeedEdit->setText(QString::number(fractal.PreviewFramesPerSecond));
  FSoundChecks[0]->setChecked(fractal.SoundEnabled);
  FSoundFiles[0] = fractal.SoundFile;
  // The render job's sound is stored with the Render settings, so Fill and Apply both have to
  // reach into that second configuration.
  FSoundChecks[1]->setChecked(ConfigManager().Render->SoundEnabled);
  FSoundFiles[1] = ConfigManager().Render->SoundFile;
  // A stored value outside 0 to 2 selects the nearest button, so 5 shows as "Always" and is stored
  // as 2 by Apply.
  FArbitraryRadios[static_cast<std::size_t>(std::clamp(fractal.ArbitraryPrecision, 0, 2))]->setChecked(true);
  // A check box that already had the loaded state emits no toggled signal, so the buttons are set
  // explicitly.
  UpdateControls();
}

// Each sound's buttons follow its own check box. The path in FSoundFiles is not touched, so a
// sound that is switched off keeps its file and gets it back when switched on.
void TFractalOptionsPage::UpdateControls() {
  for (std::size_t i = 0; i < 2; ++i) {
    FSoundTestButtons[i]->setEnabled(FSoundChecks[i]->isChecked());
    FSoundSelectButtons[i]->setEnabled(FSoundChecks[i]->isChecked());
  }
}

void TFractalOptionsPage::Apply() {
  TFractalConfiguration& fractal = *ConfigManager().Fractal;
  // The upper limit INT32_MAX guarantees that the cast cannot lose digits. Parse results are
  // dereferenced untested here and below, so Check must have accepted the page, and its ranges
  // must match these.
  fractal.MaxWidth = static_cast<std::int32_t>(*ParseWholeNumber(Text(FMaxWidthEdit), 1, INT32_MAX));
  fractal.MaxHeight = static_cast<std::int32_t>(*ParseWholeNumber(Text(FMaxHeightEdit), 1, INT32_MAX));
  const QColor background = FBackgroundBox->Color();
  // Red goes into the low byte, green into the next and blue into the third, the shifts binding
  // tighter than the ors. Red 255, green 128 and blue 0 give 255 + 128 * 256 = 33023, or 0x0080FF.
  fractal.BackgroundColor = background.red() | background.green() << 8 | background.blue() << 16;
  fractal.CrosshairCursor = FCrosshairCheck->isChecked();
  fractal.SaveWhenClosing = FSaveWhenClosingCheck->isChecked();
  fractal.CompressParameters = FCompressCheck->isChecked();
  // Both counts are handed over together. Check looks at each one separately, so a minimum of 8
  // and a maximum of 4 reaches this call as entered.
  StoreThreads(fractal, static_cast<std::int32_t>(*ParseWholeNumber(Text(FMinThreadsEdit), 1, 32)),
               static_cast<std::int32_t>(*ParseWholeNumber(Text(FMaxThreadsEdit), 1, 32)));
  // The preview speed goes through ParseNumber and not ParseWholeNumber, matching the Number test
  // that Check applies to it.
  fractal.PreviewFramesPerSecond = *ParseNumber(Text(FPreviewSpeedEdit), 1, 50);
  fractal.SoundEnabled = FSoundChecks[0]->isChecked();
  fractal.SoundFile = FSoundFiles[0];
  ConfigManager().Render->SoundEnabled = FSoundChecks[1]->isChecked();
  ConfigManager().Render->SoundFile = FSoundFiles[1];
  // The buttons exclude one another, so the loop stores the index of the one that is checked.
  for (int i = 0; i < 3; ++i)
    if (FArbitraryRadios[static_cast<std::size_t>(i)]->isChecked()) fractal.ArbitraryPrecision = i;
}

// Returning true ends the handling of the release here, so the color box does not receive it as
// well. Events that do not match go to the base class.
bool TFractalOptionsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && watched == FBackgroundBox && FBackgroundBox->isEnabled()) {
    PickBoxColor(Dialog(), FBackgroundBox);
    return true;
  }
  return TOptionsPage::eventFilter(watched, event);
}

// The limits repeat those in Apply and must change with them. The thread counts share the range 1
// to 32, and the preview speed also supplies the range text.
void TFractalOptionsPage::Check(TOptionsChecks& checks) const {
  checks.WholeNumber(FMaxWidthEdit, 1, INT32_MAX, "The maximum width");
  checks.WholeNumber(FMaxHeightEdit, 1, INT32_MAX, "The maximum height");
  checks.WholeNumber(FMinThreadsEdit, 1, 32, "The minimum number of threads");
  checks.WholeNumber(FMaxThreadsEdit, 1, 32, "The maximum number of threads");
  checks.Number(FPreviewSpeedEdit, 1, 50, "The preview speed", "1 to 50");
}

}  // namespace zv
