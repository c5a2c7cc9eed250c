#pragma once
// The "Randomize" dialog: random positions for a gradient's points, colours from hue, saturation and
// luminance ranges, and opacities, live on the gradient while it is open. OK keeps the result as one
// undo step "Randomize"; Cancel puts the gradient back exactly.
#include <QDialog>
#include <optional>

#include "framework/controls/GenFormConfig.h"
#include "ui/gradient/core/ColorAdjust.h"
#include "ui/gradient/core/Randomizer.h"

class QCheckBox;
class QRadioButton;
class QSpinBox;

namespace zv {

class TGradient;

class TRandomizeForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  TRandomizeForm(TGradient& gradient, QWidget* parent = nullptr);

  void SerializeSettings(TStructuredSerializer& serializer) override;
  const TRandomizeSettings& Settings() const { return FSettings; }

  // By stored key: "Position", "Hue", ... and "MinCount", "MaxHue", ...
  QCheckBox* Check(const char* key) const;
  QSpinBox* Input(const char* key) const;
  QRadioButton* SpaceRandomlyButton() const { return FSpaceRandomly; }
  QRadioButton* SpaceEvenlyButton() const { return FSpaceEvenly; }
  void Generate();

  void done(int result) override;

private:
  void ShowSettings();
  void InputChanged(const QString& key, int value);

  TGradient& FGradient;
  TRandomizeSettings FSettings;
  std::optional<TGradientEdit> FEdit;
  bool FShowing = false;
  QRadioButton* FSpaceRandomly;
  QRadioButton* FSpaceEvenly;
};

// Shows the dialog for the gradient, modal; true with OK.
bool RandomizeGradient(TGradient& gradient, QWidget* parent);

}  // namespace zv
