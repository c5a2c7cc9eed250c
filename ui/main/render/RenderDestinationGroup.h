#pragma once
// "Destination" of the render dialog for one fractal: the destination file, and the format with its
// export options, which the Files group of parameter-file mode shows in its place.
#include <string>

#include "ui/main/render/RenderGroup.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zv {

class TRenderDestinationGroup : public TRenderGroup {
  Q_OBJECT
public:
  TRenderDestinationGroup(TRenderSettings& values, const TRenderSource& source, QWidget* parent);

  // The destination file, expanded.
  const std::string& Destination() const { return FDestination; }
  QComboBox* FormatInput() const { return FFormatInput; }
  QPushButton* OptionsButton() const { return FOptionsButton; }
  // Chooses the format in the list; a destination of another format takes the format's extension.
  void SetFormat(int32_t index);
  // The checks of OK for the destination file; it then carries the format's extension. False keeps the dialog.
  bool CanClose();

  void BrowseDestination();
  // The export options of the format, on a copy of the settings that OK takes.
  void ShowOptions();

signals:
  void FormatChanged();
  void DestinationChanged();

protected:
  void Fill() override;

private:
  void DestinationEdited();
  // The format in the box without its handler, and Options for it.
  void ShowFormat(int32_t index);

  std::string FDestination;
  QLineEdit* FDestinationInput = nullptr;
  QComboBox* FFormatInput = nullptr;
  QPushButton* FOptionsButton = nullptr;
};

}  // namespace zv
