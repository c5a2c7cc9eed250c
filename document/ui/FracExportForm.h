#pragma once
// "Export Options": the compressor, key frames, quality and the transparency and layer options of
// an export, each panel shown only when the format has the capability.
#include <QDialog>
#include <cstdint>

#include "document/FracExport.h"
#include "framework/controls/GenFormConfig.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace zv {

class TExportForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  explicit TExportForm(QWidget* parent = nullptr);

  // The format's capability bits (ecQuality, ecTransparency, ecLayers, ecMovie); 7 by default.
  void SetCapabilities(int32_t capabilities);
  int32_t Capabilities() const { return FCapabilities; }
  void SetSettings(const TExportSettings& settings);
  // The compressor (with the movie bit), key frames, quality and both boxes into the settings.
  void StoreSettings(TExportSettings& settings) const;
  const TExportSettings& Settings() const { return FSettings; }

  // The last settings, kept with the form's placement under the keys of TExportSettings.
  void SerializeSettings(TStructuredSerializer& serializer) override;

  QComboBox* CompressorList() const { return FCompressorList; }
  QPushButton* ConfigureButton() const { return FConfigureButton; }
  QSpinBox* KeyFrameEdit() const { return FKeyFrameEdit; }
  QSlider* QualityBar() const { return FQualityBar; }
  QLabel* QualityLabel() const { return FQualityLabel; }
  QCheckBox* TransparencyBox() const { return FTransparencyBox; }
  QCheckBox* LayersBox() const { return FLayersBox; }
  QWidget* CompressorPanel() const { return FCompressorPanel; }
  QWidget* QualityPanel() const { return FQualityPanel; }
  QWidget* OptionsPanel() const { return FOptionsPanel; }

  void done(int result) override;

private:
  void UpdateBoxes();
  void ShowSettings();

  int32_t FCapabilities = ecQuality | ecTransparency | ecLayers;
  TExportSettings FSettings;
  QWidget* FCompressorPanel = nullptr;
  QComboBox* FCompressorList = nullptr;
  QPushButton* FConfigureButton = nullptr;
  QSpinBox* FKeyFrameEdit = nullptr;
  QWidget* FQualityPanel = nullptr;
  QSlider* FQualityBar = nullptr;
  QLabel* FQualityLabel = nullptr;
  QWidget* FOptionsPanel = nullptr;
  QCheckBox* FTransparencyBox = nullptr;
  QCheckBox* FLayersBox = nullptr;
};

// Shows the dialog for a format's capabilities over a copy of the settings. OK writes the chosen
// values back and returns true; Cancel returns false with the settings unchanged. Either way the
// dialog's values are kept for the next session.
bool ExecuteExportForm(int32_t capabilities, TExportSettings& settings, QWidget* parent = nullptr);
// The settings the dialog last closed with, or the defaults.
void LoadLastExportSettings(TExportSettings& settings);

}  // namespace zv
