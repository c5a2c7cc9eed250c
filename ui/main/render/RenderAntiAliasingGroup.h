#pragma once
// "Anti-aliasing" of the render dialog: a choice, and depth, threshold and subdivisions editable for Custom.
#include "ui/main/render/RenderGroup.h"

class QComboBox;
class QSpinBox;

namespace zv {

class TRenderAntiAliasingGroup : public TRenderGroup {
  Q_OBJECT
public:
  TRenderAntiAliasingGroup(TRenderSettings& values, const TRenderSource& source, QWidget* parent);

protected:
  void Fill() override;

private:
  // The values of the choice in the boxes (empty for Off); only Custom's can be edited.
  void ShowChoice();

  QComboBox* FAntiAliasingInput = nullptr;
  QSpinBox* FDepthInput = nullptr;
  QComboBox* FThresholdInput = nullptr;
  QComboBox* FSubdivisionsInput = nullptr;
};

}  // namespace zv
