#pragma once
// "Size" of the render dialog: width and height in their unit, the resolution, the original aspect
// ratio, a portion of the image or a split into tiles, and the disk space the render needs.
#include "ui/main/render/RenderGroup.h"
#include "ui/main/render/RenderSpace.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace zv {

class TRenderSizeGroup : public TRenderGroup {
  Q_OBJECT
public:
  TRenderSizeGroup(TRenderSettings& values, const TRenderSource& source, QWidget* parent);

  // The portion and tile boxes shown while their check box is on; tiles only for one fractal.
  void UpdatePanels();
  // The estimate and the free space, and the warning when the render may run short.
  void ShowSpace(const TRenderSpaceEstimate& space);
  // The checks of OK for the size of the image, a tile or the portion; false keeps the dialog.
  bool CanClose();

signals:
  // A box was shown or hidden, or the size changed.
  void LayoutChanged();

protected:
  void Fill() override;

private:
  void SizeEdited(bool width);
  void ResolutionEdited();
  // The sizes and the resolution shown in their units.
  void ShowUnits();
  void AspectToggled();
  // Whether width and height follow each other: "Use original aspect ratio" of a single fractal.
  bool KeepsAspect() const;
  // The height of the width in the fractal's aspect ratio.
  void FitHeight();
  // Marks a box whose text is no valid value (and unmarks it).
  void MarkInvalid(QComboBox* box, bool invalid);

  QComboBox* FWidthInput = nullptr;
  QComboBox* FHeightInput = nullptr;
  QComboBox* FUnitInput = nullptr;
  QCheckBox* FOriginalAspectCheck = nullptr;
  QComboBox* FResolutionInput = nullptr;
  QComboBox* FResolutionUnitInput = nullptr;
  QCheckBox* FPortionCheck = nullptr;
  QWidget* FPortionPanel = nullptr;
  QSpinBox* FPortionInputs[4] = {};
  QCheckBox* FTilesCheck = nullptr;
  QWidget* FTilesPanel = nullptr;
  QSpinBox* FHorTilesInput = nullptr;
  QSpinBox* FVerTilesInput = nullptr;
  QLabel* FTilesInfoLabel = nullptr;
  QLabel* FEstimateLabel = nullptr;
  QLabel* FSystemSpaceLabel = nullptr;
  QLabel* FDestinationSpaceLabel = nullptr;
  QLabel* FWarningIcon = nullptr;
};

}  // namespace zv
