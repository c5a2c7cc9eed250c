/*
 * Turns what is typed for size, resolution, portion and tiles into settings, and shows the
 * settings in the chosen units. Sizes are stored in pixels and the resolution per inch, whatever
 * the units, so changing a unit changes only the texts. A valid edit is stored at once and an
 * invalid one only tints its box. Where this code writes into a box itself it raises FFilling to
 * keep the guarded handlers quiet. LayoutChanged announces edits that affect panels or derived
 * texts, which UpdatePanels brings up to date, and CanClose makes the checks that involve several
 * values.
 */
#include "ui/main/render/RenderSizeGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "foundation/GenUtils.h"
#include "framework/controls/QtStrings.h"
#include "ui/main/render/RenderSettings.h"

namespace zv {

namespace {

// A negative amount means unknown and shows as an empty text.
std::string SpaceText(double megabytes) {
  return megabytes < 0 ? std::string() : QString::asprintf("%.1f MB", megabytes).toStdString();
}

}  // namespace

TRenderSizeGroup::TRenderSizeGroup(TRenderSettings& values, const TRenderSource& source, QWidget* parent)
    : TRenderGroup(QStringLiteral("Size"), values, source, parent) {
  auto* grid = new QGridLayout(this);
  FWidthInput = MakeCombo("WidthInput", {"320", "640", "800", "1024", "1280", "1600", "2048"}, true);
  FHeightInput = MakeCombo("HeightInput", {"200", "240", "480", "600", "768", "1024", "1200", "2048"}, true);
  FUnitInput = MakeCombo("UnitInput", {"pixels", "inch", "cm"}, false);
  FOriginalAspectCheck = new QCheckBox(QStringLiteral("&Use original aspect ratio"), this);
  FOriginalAspectCheck->setObjectName(QStringLiteral("OriginalAspectCheck"));
  FResolutionInput = MakeCombo("ResolutionInput", {"72", "150", "180", "300", "360", "600", "720"}, true);
  FResolutionUnitInput = MakeCombo("ResolutionUnitInput", {"pixels / inch", "pixels / cm"}, false);
  const auto label = [this](const char* text, QWidget* buddy) {
    auto* caption = new QLabel(QLatin1String(text), this);
    caption->setBuddy(buddy);
    return caption;
  };
  grid->addWidget(label("&Width:", FWidthInput), 0, 0);
  grid->addWidget(FWidthInput, 0, 1);
  grid->addWidget(label("&Height:", FHeightInput), 0, 2);
  grid->addWidget(FHeightInput, 0, 3);
  grid->addWidget(FUnitInput, 0, 4);
  grid->addWidget(FOriginalAspectCheck, 1, 1, 1, 4);
  grid->addWidget(label("&Resolution:", FResolutionInput), 2, 0);
  grid->addWidget(FResolutionInput, 2, 1);
  grid->addWidget(FResolutionUnitInput, 2, 2, 1, 2);
  FPortionCheck = new QCheckBox(QStringLiteral("Render portion"), this);
  FPortionCheck->setObjectName(QStringLiteral("PortionCheck"));
  grid->addWidget(FPortionCheck, 3, 0, 1, 5);
  FPortionPanel = new QWidget(this);
  auto* portion = new QHBoxLayout(FPortionPanel);
  portion->setContentsMargins(0, 0, 0, 0);
  const char* const portionNames[] = {"LeftInput", "TopInput", "RightInput", "BottomInput"};
  const char* const portionLabels[] = {"Left:", "Top:", "Right:", "Bottom:"};
  for (int i = 0; i < 4; ++i) {
    // The range equals the one Serialize clamps to, so a stored edge is shown unaltered. MakeSpin
    // gives the box the group as parent; adding it to the layout moves it into the panel, and so
    // it is hidden with the panel.
    FPortionInputs[i] = MakeSpin(portionNames[i], -MaxRenderSide, 2 * MaxRenderSide);
    portion->addWidget(new QLabel(QLatin1String(portionLabels[i]), FPortionPanel));
    portion->addWidget(FPortionInputs[i], 1);
  }
  grid->addWidget(FPortionPanel, 4, 0, 1, 5);
  FTilesCheck = new QCheckBox(QStringLiteral("Split i&nto tiles"), this);
  FTilesCheck->setObjectName(QStringLiteral("TilesCheck"));
  grid->addWidget(FTilesCheck, 5, 0, 1, 5);
  FTilesPanel = new QWidget(this);
  auto* tiles = new QHBoxLayout(FTilesPanel);
  tiles->setContentsMargins(0, 0, 0, 0);
  // Counts of 1 to 9 keep the divisions by them valid and the column letters within A to I.
  FHorTilesInput = MakeSpin("HorTilesInput", 1, 9);
  FVerTilesInput = MakeSpin("VerTilesInput", 1, 9);
  FTilesInfoLabel = new QLabel(FTilesPanel);
  FTilesInfoLabel->setObjectName(QStringLiteral("TilesInfoLabel"));
  tiles->addWidget(FHorTilesInput);
  tiles->addWidget(new QLabel(QStringLiteral("x"), FTilesPanel));
  tiles->addWidget(FVerTilesInput);
  tiles->addWidget(FTilesInfoLabel, 1);
  grid->addWidget(FTilesPanel, 6, 0, 1, 5);
  auto* space = new QFormLayout;
  FEstimateLabel = new QLabel(this);
  FEstimateLabel->setObjectName(QStringLiteral("EstimateValue"));
  FSystemSpaceLabel = new QLabel(this);
  FDestinationSpaceLabel = new QLabel(this);
  FWarningIcon = new QLabel(this);
  FWarningIcon->setObjectName(QStringLiteral("WarningIcon"));
  FWarningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  auto* estimate = new QHBoxLayout;
  estimate->addWidget(FEstimateLabel);
  estimate->addWidget(FWarningIcon);
  estimate->addStretch(1);
  space->addRow(QStringLiteral("Estimated space per folder:"), estimate);
  space->addRow(QStringLiteral("Available in system folder:"), FSystemSpaceLabel);
  space->addRow(QStringLiteral("Available in destination folder:"), FDestinationSpaceLabel);
  grid->addLayout(space, 7, 0, 1, 5);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  // The signals are connected after the boxes have their items and ranges. Setting a range of 1 to
  // 9 moves a new spin box from 0 to 1, and with the handlers in place that would overwrite the
  // stored tile counts.
  connect(FWidthInput, &QComboBox::editTextChanged, this, Guarded([this] { SizeEdited(true); }));
  connect(FHeightInput, &QComboBox::editTextChanged, this, Guarded([this] { SizeEdited(false); }));
  connect(FUnitInput, &QComboBox::currentIndexChanged, this, Guarded([this] { ShowUnits(); }));
  connect(FResolutionUnitInput, &QComboBox::currentIndexChanged, this, Guarded([this] { ShowUnits(); }));
  connect(FResolutionInput, &QComboBox::editTextChanged, this, Guarded([this] { ResolutionEdited(); }));
  connect(FOriginalAspectCheck, &QCheckBox::toggled, this, Guarded([this] { AspectToggled(); }));
  connect(FPortionCheck, &QCheckBox::toggled, this, Guarded([this] {
            FValues.PortionEnabled = FPortionCheck->isChecked();
            emit LayoutChanged();
          }));
  for (int i = 0; i < 4; ++i)
    connect(FPortionInputs[i], &QSpinBox::valueChanged, this, Guarded([this, i] {
              FValues.Portion[i] = FPortionInputs[i]->value();
              // An edge affects the space estimate but shows or hides nothing, so Changed is
              // enough here.
              emit Changed();
            }));
  connect(FTilesCheck, &QCheckBox::toggled, this, Guarded([this] {
            FValues.TilesEnabled = FTilesCheck->isChecked();
            emit LayoutChanged();
          }));
  for (QSpinBox* box : {FHorTilesInput, FVerTilesInput})
    connect(box, &QSpinBox::valueChanged, this, Guarded([this] {
              // One handler serves both boxes and reads both, as the text about the tiles depends
              // on the two counts together.
              FValues.HorTiles = FHorTilesInput->value();
              FValues.VerTiles = FVerTilesInput->value();
              emit LayoutChanged();
            }));
}

void TRenderSizeGroup::Fill() {
  // The values are settled before any control shows them. The height comes first, because the
  // reset portion takes its bottom edge from it.
  if (KeepsAspect()) FitHeight();
  if (!FValues.PortionEnabled) FValues.ResetPortion();
  FUnitInput->setCurrentIndex(FValues.ImageUnits);
  FResolutionUnitInput->setCurrentIndex(FValues.ResolutionUnits);
  FOriginalAspectCheck->setChecked(FValues.OriginalAspect);
  FPortionCheck->setChecked(FValues.PortionEnabled);
  for (int i = 0; i < 4; ++i) FPortionInputs[i]->setValue(FValues.Portion[i]);
  FTilesCheck->setChecked(FValues.TilesEnabled);
  FHorTilesInput->setValue(FValues.HorTiles);
  FVerTilesInput->setValue(FValues.VerTiles);
  // ShowUnits reads the unit boxes back into the settings, so it must run after both have been
  // set.
  ShowUnits();
}

void TRenderSizeGroup::FitHeight() {
  // AspectRatio is width over height and must not be zero. A width of 640 at a ratio of 1.5 gives
  // 426.67, so 427; a result that rounds to 0 is raised to 1.
  FValues.ImageHeight = std::clamp<int32_t>(static_cast<int32_t>(std::lround(FValues.ImageWidth / FSource.AspectRatio)),
                                            1, MaxRenderSide);
}

void TRenderSizeGroup::SizeEdited(bool width) {
  int32_t pixels = 0;
  QComboBox* box = width ? FWidthInput : FHeightInput;
  // The text is read with the stored unit and resolution. If it is invalid, the settings, the
  // other box and the portion all stay as they were.
  const bool valid = RenderSizeToPixels(box->currentText().toStdString(), FValues.ImageUnits, FValues.Resolution, pixels);
  MarkInvalid(box, !valid);
  if (!valid) return;
  (width ? FValues.ImageWidth : FValues.ImageHeight) = pixels;
  // A parameter file's sets each keep their own ratio inside the box: width and height stay apart.
  if (KeepsAspect()) {
    const double other = width ? pixels / FSource.AspectRatio : pixels * FSource.AspectRatio;
    (width ? FValues.ImageHeight : FValues.ImageWidth) =
        std::clamp<int32_t>(static_cast<int32_t>(std::lround(other)), 1, MaxRenderSide);
    // Without the flag the follower's own signal would calculate back and change the size just
    // typed: at a ratio of 1.5, a width of 100 gives a height of 67, and 67 gives a width of
    // 100.5, so 101.
    const QScopedValueRollback filling(FFilling, true);
    QComboBox* follower = width ? FHeightInput : FWidthInput;
    follower->setEditText(ToQString(RenderPixelsToText(width ? FValues.ImageHeight : FValues.ImageWidth,
                                                       FValues.ImageUnits, FValues.Resolution)));
    // The follower may still be tinted from an earlier wrong text, and its silenced handler cannot
    // clear that.
    MarkInvalid(follower, false);
  }
  // Edges chosen for the former size are dropped; the portion becomes the whole new image, and
  // UpdatePanels puts the new edges into the spin boxes.
  FValues.ResetPortion();
  emit LayoutChanged();
}

void TRenderSizeGroup::ResolutionEdited() {
  double perInch = 0;
  const bool valid =
      RenderResolutionToPerInch(FResolutionInput->currentText().toStdString(), FValues.ResolutionUnits, perInch);
  MarkInvalid(FResolutionInput, !valid);
  if (!valid) return;
  // The pixels stay the same, so no signal follows. In inches, 1500 pixels go from 5 at 300 per
  // inch to 10 at 150.
  FValues.Resolution = perInch;
  // Sizes typed in inch or cm keep their pixels; the boxes show them again in the new resolution.
  if (FValues.ImageUnits != ruPixels) ShowUnits();
}

// Shows the stored pixels and resolution in the units now selected, without changing either. It
// serves as the handler of both unit boxes and is also called after other code has changed the
// values.
void TRenderSizeGroup::ShowUnits() {
  FValues.ImageUnits = FUnitInput->currentIndex();
  FValues.ResolutionUnits = FResolutionUnitInput->currentIndex();
  // Otherwise each new text would reach SizeEdited or ResolutionEdited as if typed, and SizeEdited
  // would reset the portion. When Load is running, the rollback leaves the flag raised.
  const QScopedValueRollback filling(FFilling, true);
  // A box is rewritten only when its text does not already mean the stored value.
  const auto show = [this](QComboBox* box, int32_t pixels) {
    int32_t meant = 0;
    // With 750 pixels at 300 per inch, a switch to inch makes the old "750" mean 225000 pixels,
    // which is out of range, so the box is rewritten as 2.5. A typed "2.50" means the same 750
    // pixels and is left alone, so the user's typing is not disturbed.
    if (!RenderSizeToPixels(box->currentText().toStdString(), FValues.ImageUnits, FValues.Resolution, meant) ||
        meant != pixels) {
      box->setEditText(ToQString(RenderPixelsToText(pixels, FValues.ImageUnits, FValues.Resolution)));
      MarkInvalid(box, false);
    }
  };
  show(FWidthInput, FValues.ImageWidth);
  show(FHeightInput, FValues.ImageHeight);
  double meant = 0;
  // The small tolerance absorbs the rounding error of converting by 2.54, so a text that already
  // means the stored resolution is kept.
  if (!RenderResolutionToPerInch(FResolutionInput->currentText().toStdString(), FValues.ResolutionUnits, meant) ||
      std::abs(meant - FValues.Resolution) > 1e-9) {
    FResolutionInput->setEditText(ToQString(
        FloatToShortText(FValues.ResolutionUnits == ruPerCm ? FValues.Resolution / 2.54 : FValues.Resolution)));
    MarkInvalid(FResolutionInput, false);
  }
}

// In parameter-file mode the check box changes only the stored choice and never ties the two sizes
// together.
bool TRenderSizeGroup::KeepsAspect() const { return FValues.OriginalAspect && !FSource.ParameterFileMode; }

void TRenderSizeGroup::MarkInvalid(QComboBox* box, bool invalid) {
  // The box keeps what was typed, tinted, and says why; the value it had stays in force.
  if (box->property("invalid").toBool() == invalid) return;
  // The property remembers the state between calls; on a new box it is unset and reads as false.
  box->setProperty("invalid", invalid);
  QPalette palette = box->palette();
  if (invalid)
    palette.setColor(QPalette::Base, QColor(255, 205, 205));
  else
    palette = QPalette();
  // A default palette carries no colours of its own, so setting it removes the tint and the box
  // inherits its colours again.
  box->setPalette(palette);
  box->setToolTip(invalid ? QStringLiteral("Not a valid value: the last valid one is kept.") : QString());
}

void TRenderSizeGroup::AspectToggled() {
  FValues.OriginalAspect = FOriginalAspectCheck->isChecked();
  if (!KeepsAspect()) return;
  // The width leads: ticking the box recalculates the height from it, and clearing the box leaves
  // both as they are. The portion is reset afterwards because it needs the new height.
  FitHeight();
  FValues.ResetPortion();
  ShowUnits();
  emit LayoutChanged();
}

void TRenderSizeGroup::UpdatePanels() {
  const bool tiles = FValues.Tiled();
  FPortionPanel->setVisible(FValues.PortionRendered());
  FPortionCheck->setEnabled(!tiles);
  // This runs before the flag is raised below, so that outside a fill the toggle handler stores
  // PortionEnabled as false and emits LayoutChanged. Choosing tiles thus really switches the
  // portion off, and a further pass finds the box cleared and triggers nothing.
  if (tiles) FPortionCheck->setChecked(false);
  FTilesPanel->setVisible(tiles);
  FTilesInfoLabel->setText(ToQString(RenderTilesInfo(FValues.HorTiles, FValues.VerTiles)));
  FTilesCheck->setVisible(!FSource.ParameterFileMode);
  // The edges may have been reset by a size edit. Setting them unguarded would make each box emit
  // Changed.
  const QScopedValueRollback filling(FFilling, true);
  for (int i = 0; i < 4; ++i) FPortionInputs[i]->setValue(FValues.Portion[i]);
}

void TRenderSizeGroup::ShowSpace(const TRenderSpaceEstimate& space) {
  FEstimateLabel->setText(ToQString(SpaceText(space.Needed)));
  FSystemSpaceLabel->setText(ToQString(SpaceText(space.System)));
  FDestinationSpaceLabel->setText(ToQString(SpaceText(space.Destination)));
  FWarningIcon->setVisible(space.Short());
}

bool TRenderSizeGroup::CanClose() {
  const bool portion = FValues.PortionRendered();
  const int32_t* edges = FValues.Portion;
  // Right and bottom are exclusive, so edges 0 and 640 make a width of 640. The 64-bit type
  // carries on into the product in RenderSizeFits.
  const int64_t width = portion ? int64_t{edges[2]} - edges[0] : FValues.ImageWidth;
  const int64_t height = portion ? int64_t{edges[3]} - edges[1] : FValues.ImageHeight;
  const bool tiles = FValues.Tiled();
  // Tiles and a portion exclude each other, so the counts only ever divide the full image.
  if (!RenderSizeFits(width, height, tiles ? FValues.HorTiles : 1, tiles ? FValues.VerTiles : 1))
    return RefuseRender(FWidthInput, "The size of the image (or the size of individual tiles) exceeds 2 GB.\n"
                                     "Either decrease the size, or split the image into more tiles.");
  if (!portion) return true;
  // Reversed edges can get past the size test: left 100 and right 50 give a width of -50, and the
  // negative product lies below the limit.
  if (edges[0] >= edges[2])
    return RefuseRender(FPortionInputs[0],
                        "The left edge of the portion to be rendered must be smaller than the right edge.");
  // The image's own sides are limited when they are typed or read, but a portion's are not: edges
  // of -100000 and 200000 would make 300000 pixels.
  if (width > MaxRenderSide)
    return RefuseRender(FPortionInputs[0], "The width of the portion to be rendered must not exceed 100000 pixels.");
  if (edges[1] >= edges[3])
    return RefuseRender(FPortionInputs[1],
                        "The top edge of the portion to be rendered must be smaller than the bottom edge.");
  if (height > MaxRenderSide)
    return RefuseRender(FPortionInputs[1], "The height of the portion to be rendered must not exceed 100000 pixels.");
  return true;
}

}  // namespace zv
