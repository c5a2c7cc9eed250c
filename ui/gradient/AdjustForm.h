#pragma once
// The "Adjust" dialog: red, green and blue balance, hue, saturation and luminance, contrast,
// brightness and gamma on a gradient's colour points, live on the gradient while it is open. OK keeps
// the result as one undo step "Adjust colors"; Cancel puts the gradient back as it was.
#include <QDialog>
#include <optional>

#include "framework/controls/GenFormConfig.h"
#include "ui/gradient/core/ColorAdjust.h"

class QCheckBox;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace zv {

class TGradient;

class TGradientAdjustForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  TGradientAdjustForm(TGradient& gradient, QWidget* parent = nullptr);

  void SerializeSettings(TStructuredSerializer& serializer) override;
  TColorAdjustSettings Settings() const;

  // "RedTrackBar" ... "GammaTrackBar".
  QSlider* Slider(const char* name) const;
  QSpinBox* Input(const char* name) const;
  QLineEdit* GammaEdit() const { return FGammaEdit; }
  QCheckBox* PreserveLumCheck() const { return FPreserveLum; }
  QCheckBox* SelectionOnlyCheck() const { return FSelectionOnly; }
  QTabWidget* PageControl() const { return FPages; }
  // The "R&eset" button of a page (0 RGB, 1 HSL, 2 contrast and brightness).
  void ResetPage(int page);

  void done(int result) override;

private:
  QSlider* AddSlider(QWidget* page, const char* name, const char* caption, int minimum, int maximum, int neutral);
  void GammaEntered();
  void Apply();
  // Ends the gradient's edit once: applied with OK, else restored.

  TGradient& FGradient;
  std::optional<TGradientEdit> FEdit;
  bool FLoading = true;
  QTabWidget* FPages;
  QLineEdit* FGammaEdit;
  QCheckBox* FPreserveLum;
  QCheckBox* FSelectionOnly;
};

// Shows the dialog for the gradient, modal; true with OK.
bool AdjustGradient(TGradient& gradient, QWidget* parent);

}  // namespace zv
