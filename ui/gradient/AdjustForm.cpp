/*
 * Builds a three-page dialog whose sliders hold the adjustment and applies it to the gradient at
 * each change. The number boxes and the gamma text box feed their sliders, a slider's change runs
 * Apply, and Apply passes on everything Settings reads from the widgets. FLoading holds Apply back
 * while the constructor fills the controls and while a page is reset. The gradient's edit opens at
 * the end of the constructor and is finished in done, for OK and Cancel alike.
 */
#include "ui/gradient/AdjustForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/FracGradient.h"
#include "framework/GenSetup.h"

namespace zv {

namespace {

// Three names a page, in tab order: ResetPage finds a page's sliders by index, and knows gamma by
// its place, 8. A slider moved or added here has to keep that grouping.
const char* const SliderNames[] = {"RedTrackBar", "GreenTrackBar", "BlueTrackBar", "HueTrackBar", "SatTrackBar",
                                   "LumTrackBar", "ContrastTrackBar", "BrightnessTrackBar", "GammaTrackBar"};

// "RedTrackBar" gives "RedEdit". AddSlider names the box this way and Input looks it up the same
// way, so a slider name needs the "TrackBar" part to keep the two object names apart.
QString InputName(const char* sliderName) {
  QString name = QString::fromLatin1(sliderName);
  name.replace(QStringLiteral("TrackBar"), QStringLiteral("Edit"));
  return name;
}

QString GammaText(int position) { return QString::asprintf("%.2f", GammaValue(position)); }

}  // namespace

TGradientAdjustForm::TGradientAdjustForm(TGradient& gradient, QWidget* parent)
    : QDialog(parent), FGradient(gradient) {
  setObjectName(QStringLiteral("GradientAdjustForm"));
  setWindowTitle(QStringLiteral("Adjust"));
  auto* layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName(QStringLiteral("PageControl"));
  layout->addWidget(FPages);

  // Each page gets a grid as its layout; the casts to QGridLayout in this constructor and in
  // AddSlider rely on that.
  auto page = [&](const char* caption) {
    auto* widget = new QWidget(FPages);
    new QGridLayout(widget);
    FPages->addTab(widget, QString::fromLatin1(caption));
    return widget;
  };
  // Column 3 is free because AddSlider fills columns 0 to 2 with label, slider and box.
  auto resetButton = [&](QWidget* widget, int pageIndex, int row) {
    auto* button = new QPushButton(QStringLiteral("R&eset"), widget);
    button->setObjectName(QStringLiteral("ResetButton%1").arg(pageIndex));
    connect(button, &QPushButton::clicked, this, [this, pageIndex] { ResetPage(pageIndex); });
    static_cast<QGridLayout*>(widget->layout())->addWidget(button, row, 3);
    return button;
  };

  QWidget* rgb = page("RGB");
  AddSlider(rgb, "RedTrackBar", "&Red:", AdjustSliderMin, AdjustSliderMax, 0);
  AddSlider(rgb, "GreenTrackBar", "&Green:", AdjustSliderMin, AdjustSliderMax, 0);
  AddSlider(rgb, "BlueTrackBar", "&Blue:", AdjustSliderMin, AdjustSliderMax, 0);
  resetButton(rgb, 0, 0);
  FPreserveLum = new QCheckBox(QStringLiteral("&Preserve luminosity"), rgb);
  FPreserveLum->setObjectName(QStringLiteral("PreserveLumCheckBox"));
  FPreserveLum->setChecked(true);
  static_cast<QGridLayout*>(rgb->layout())->addWidget(FPreserveLum, 3, 0, 1, 4);

  QWidget* hsl = page("HSL");
  AddSlider(hsl, "HueTrackBar", "&Hue:", AdjustHueMin, AdjustHueMax, 0);
  AddSlider(hsl, "SatTrackBar", "&Saturation:", AdjustSliderMin, AdjustSliderMax, 0);
  AddSlider(hsl, "LumTrackBar", "&Luminance:", AdjustSliderMin, AdjustSliderMax, 0);
  resetButton(hsl, 1, 0);

  QWidget* contrast = page("Contrast / Brightness");
  AddSlider(contrast, "ContrastTrackBar", "&Contrast:", AdjustSliderMin, AdjustSliderMax, 0);
  AddSlider(contrast, "BrightnessTrackBar", "&Brightness:", AdjustSliderMin, AdjustSliderMax, 0);
  AddSlider(contrast, "GammaTrackBar", "&Gamma:", GammaPositionMin, GammaPositionMax, GammaPositionNeutral);
  resetButton(contrast, 2, 0);
  // Gamma's input shows the value, not the position: a line edit takes the place of the spin box.
  QSpinBox* gammaSpin = Input("GammaTrackBar");
  FGammaEdit = new QLineEdit(GammaText(GammaPositionNeutral), contrast);
  FGammaEdit->setObjectName(QStringLiteral("GammaEdit"));
  auto* validator = new QDoubleValidator(FGammaEdit);
  validator->setBottom(0);
  validator->setNotation(QDoubleValidator::StandardNotation);
  FGammaEdit->setValidator(validator);
  // As wide as the other inputs, so the sliders of every page line up.
  FGammaEdit->setMaximumWidth(gammaSpin->sizeHint().width());
  // The layout hands back the spin box's item, which is the caller's to free.
  delete static_cast<QGridLayout*>(contrast->layout())->replaceWidget(gammaSpin, FGammaEdit);
  // "&Gamma:" and the tab order lead to the text box now.
  for (QLabel* label : contrast->findChildren<QLabel*>())
    if (label->buddy() == gammaSpin) label->setBuddy(FGammaEdit);
  QWidget::setTabOrder(Slider("GammaTrackBar"), FGammaEdit);
  // Only now, since the width, the layout swap and the buddy search above still needed the spin
  // box. Its connections to the slider go with it, and Input("GammaTrackBar") returns null from
  // here on: the object named "GammaEdit" is a line edit.
  delete gammaSpin;
  connect(FGammaEdit, &QLineEdit::editingFinished, this, &TGradientAdjustForm::GammaEntered);
  // Setting the text from code doesn't emit editingFinished, so this doesn't lead back into
  // GammaEntered.
  connect(Slider("GammaTrackBar"), &QSlider::valueChanged, this,
          [this](int position) { FGammaEdit->setText(GammaText(position)); });

  // One label column for every page: the sliders stand at one place and width on each.
  int labels = 0;
  for (const QLabel* label : FPages->findChildren<QLabel*>()) labels = std::max(labels, label->sizeHint().width());
  for (int index = 0; index < FPages->count(); ++index)
    static_cast<QGridLayout*>(FPages->widget(index)->layout())->setColumnMinimumWidth(0, labels);

  auto* bottom = new QHBoxLayout();
  FSelectionOnly = new QCheckBox(QStringLiteral("Selection &Only"), this);
  FSelectionOnly->setObjectName(QStringLiteral("SelectionOnlyCheckBox"));
  bottom->addWidget(FSelectionOnly);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  bottom->addWidget(buttons, 1);
  layout->addLayout(bottom);

  for (QCheckBox* box : {FPreserveLum, FSelectionOnly}) connect(box, &QCheckBox::toggled, this, &TGradientAdjustForm::Apply);
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
  // Opened after the placement call, so a check box toggled up to here finds no edit and leaves
  // the gradient alone.
  FEdit.emplace(gradient);
  FLoading = false;
}


QSlider* TGradientAdjustForm::AddSlider(QWidget* page, const char* name, const char* caption, int minimum,
                                        int maximum, int neutral) {
  auto* grid = static_cast<QGridLayout*>(page->layout());
  // An empty QGridLayout already reports one row, so the first slider needs the test for an item
  // at 0, 0. Three calls on a new page give rows 0, 1 and 2, which is why the luminosity box can
  // go in row 3.
  const int row = grid->rowCount() == 1 && !grid->itemAtPosition(0, 0) ? 0 : grid->rowCount();
  auto* slider = new QSlider(Qt::Horizontal, page);
  slider->setObjectName(QString::fromLatin1(name));
  slider->setRange(minimum, maximum);
  slider->setValue(neutral);
  slider->setMinimumWidth(130);
  auto* input = new QSpinBox(page);
  input->setObjectName(InputName(name));
  input->setRange(minimum, maximum);
  input->setValue(neutral);
  auto* label = new QLabel(QString::fromLatin1(caption), page);
  label->setBuddy(input);
  grid->addWidget(label, row, 0);
  grid->addWidget(slider, row, 1);
  grid->addWidget(input, row, 2);
  grid->setColumnStretch(1, 1);
  // The two-way link comes to rest because setValue emits valueChanged only for a different value.
  // Apply hangs on the slider alone, so a number typed in the box moves the slider and is applied
  // once. The starting values were set before connecting and cause no signal here.
  connect(slider, &QSlider::valueChanged, input, &QSpinBox::setValue);
  connect(input, &QSpinBox::valueChanged, slider, &QSlider::setValue);
  connect(slider, &QSlider::valueChanged, this, &TGradientAdjustForm::Apply);
  return slider;
}

QSlider* TGradientAdjustForm::Slider(const char* name) const { return findChild<QSlider*>(QString::fromLatin1(name)); }

QSpinBox* TGradientAdjustForm::Input(const char* name) const { return findChild<QSpinBox*>(InputName(name)); }

// Each widget's present state goes in and the returned value is set on it. A page number out of
// range is clamped, 7 to the last tab, 2. Slider positions aren't included, so the dialog opens
// with them neutral.
void TGradientAdjustForm::SerializeSettings(TStructuredSerializer& serializer) {
  FPages->setCurrentIndex(std::clamp(serializer.SerializeIntegerValue("ActivePage", FPages->currentIndex(), 0), 0, 2));
  FPreserveLum->setChecked(serializer.SerializeIntegerValue("PreserveLum", FPreserveLum->isChecked() ? 1 : 0, 1) != 0);
  FSelectionOnly->setChecked(serializer.SerializeIntegerValue("SelectionOnly", FSelectionOnly->isChecked() ? 1 : 0, 0) != 0);
}

TColorAdjustSettings TGradientAdjustForm::Settings() const {
  TColorAdjustSettings s;
  s.Red = Slider("RedTrackBar")->value();
  s.Green = Slider("GreenTrackBar")->value();
  s.Blue = Slider("BlueTrackBar")->value();
  s.PreserveLuminosity = FPreserveLum->isChecked();
  s.Hue = Slider("HueTrackBar")->value();
  s.Saturation = Slider("SatTrackBar")->value();
  s.Luminance = Slider("LumTrackBar")->value();
  s.Contrast = Slider("ContrastTrackBar")->value();
  s.Brightness = Slider("BrightnessTrackBar")->value();
  // The slider's position, not the gamma shown in the text box: typed text counts only once
  // GammaEntered has moved the slider.
  s.Gamma = Slider("GammaTrackBar")->value();
  return s;
}

void TGradientAdjustForm::ResetPage(int page) {
  // Page 2 covers names 6 to 8, where 8 is gamma, whose neutral position has its own constant. The
  // page must be 0 to 2, or the index leaves the table.
  const int first = page * 3;
  // Keeps Apply quiet during the three moves, so a reset adjusts the gradient once, at the end.
  // Signals still run, and the number boxes follow their sliders.
  FLoading = true;
  for (int i = first; i < first + 3; ++i)
    Slider(SliderNames[i])->setValue(i == 8 ? GammaPositionNeutral : 0);
  FLoading = false;
  Apply();
}

void TGradientAdjustForm::GammaEntered() {
  bool ok = false;
  const double gamma = FGammaEdit->text().toDouble(&ok);
  QSlider* slider = Slider("GammaTrackBar");
  // Text that is no number, zero or a negative value is dropped and the slider's present gamma
  // shown again; written as a negation, the test turns away NaN too.
  if (!ok || !(gamma > 0)) {
    FGammaEdit->setText(GammaText(slider->value()));
    return;
  }
  slider->setValue(GammaPosition(gamma));
}

void TGradientAdjustForm::Apply() {
  // The order matters: FEdit is empty until the constructor's end, so it is tested before IsOpen
  // is asked.
  if (FLoading || !FEdit || !FEdit->IsOpen()) return;
  ApplyColorAdjustment(FGradient, Settings(), FSelectionOnly->isChecked(), FEdit->Selection());
}


void TGradientAdjustForm::done(int result) {
  if (result == QDialog::Accepted && FEdit->IsOpen()) {
    // Takes over gamma text that has not yet reached the slider. The adjustment is then applied
    // outright, because an unchanged slider emits nothing, and both steps must come before Finish
    // ends the edit.
    GammaEntered();
    ApplyColorAdjustment(FGradient, Settings(), FSelectionOnly->isChecked(), FEdit->Selection());
  }
  FEdit->Finish(result == QDialog::Accepted, "Adjust colors");
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

// The dialog keeps a reference to the gradient, which must outlive the call; by the time exec
// returns, done has finished the edit.
bool AdjustGradient(TGradient& gradient, QWidget* parent) {
  TGradientAdjustForm form(gradient, parent);
  return form.exec() == QDialog::Accepted;
}

}  // namespace zv
