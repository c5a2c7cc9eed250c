#pragma once
// "Options" of the render dialog: the linear drawing method, the log file, and opening the image when
// the job is done (one fractal only).
#include "ui/main/render/RenderGroup.h"

class QCheckBox;

namespace zv {

class TRenderOptionsGroup : public TRenderGroup {
  Q_OBJECT
public:
  TRenderOptionsGroup(TRenderSettings& values, const TRenderSource& source, QWidget* parent);
  void UpdatePanels();

protected:
  void Fill() override;

private:
  QCheckBox* FForceLinearCheck = nullptr;
  QCheckBox* FGenerateLogCheck = nullptr;
  QCheckBox* FOpenFinishedCheck = nullptr;
};

}  // namespace zv
