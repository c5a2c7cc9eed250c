/*
 * Runs a modal dialog that rewrites a gradient while its controls are used. One set of keys ties
 * everything together: they name the stored values, find the controls by object name and select
 * the fields of FSettings. A user's change goes into FSettings first, then ShowSettings brings the
 * controls in line with it where needed, and Generate rebuilds the gradient from it. FEdit holds
 * the gradient's open edit from the end of the constructor until done, which keeps or reverts the
 * result.
 */
#include "ui/gradient/RandomizeForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "engine/FracGradient.h"
#include "framework/GenSetup.h"

namespace zv {

namespace {

// The position in the table decides the layout: the constructor places the spacing buttons
// straight after the first entry.
const struct {
  const char* Key;
  const char* Caption;
} CheckBoxes[] = {{"Position", "&Randomize control points"}, {"Color", "Randomize &color and opacity"},
                  {"Hue", "&Hue"},
                  {"Saturation", "&Saturation"},
                  {"Luminance", "&Luminance"},
                  {"Opacity", "&Opacity"}};

struct TRangeRow {
  const char* Name;  // the key without "Min" or "Max"
  const char* Caption;
  int Highest;
  // A pointer to member, so that one loop can read or write any row's range as
  // settings.*row.Range.
  TRandomRange TRandomizeSettings::*Range;
};
// The order must match the enabled array in ShowSettings, which is indexed by row. The Count row
// is recognised by its Highest, and its null caption is never read because the constructor labels
// those inputs itself.
const TRangeRow RangeRows[] = {
    {"Count", nullptr, RandomizeCountMax, &TRandomizeSettings::Count},
    {"Hue", "Hue:", RandomizeHueMax, &TRandomizeSettings::HueRange},
    {"Sat", "Saturation:", RandomizeByteMax, &TRandomizeSettings::SatRange},
    {"EvenLum", "Luminance for even points:", RandomizeByteMax, &TRandomizeSettings::EvenLum},
    {"OddLum", "Luminance for odd points:", RandomizeByteMax, &TRandomizeSettings::OddLum},
    {"Opac", "Opacity:", RandomizeByteMax, &TRandomizeSettings::OpacRange},
};

// Gives a reference, so callers can both read and set the flag. A key that matches no test lands
// on Opacity, so a new check box needs a line of its own here.
bool& Flag(TRandomizeSettings& s, const QString& key) {
  if (key == QLatin1String("Position")) return s.Position;
  if (key == QLatin1String("Color")) return s.Color;
  if (key == QLatin1String("Hue")) return s.Hue;
  if (key == QLatin1String("Saturation")) return s.Saturation;
  if (key == QLatin1String("Luminance")) return s.Luminance;
  return s.Opacity;
}

}  // namespace

TRandomizeForm::TRandomizeForm(TGradient& gradient, QWidget* parent)
    : QDialog(parent), FGradient(gradient) {
  setObjectName(QStringLiteral("RandomizeForm"));
  setWindowTitle(QStringLiteral("Randomize"));
  auto* layout = new QVBoxLayout(this);

  auto* checks = new QGridLayout();
  int row = 0;
  for (const auto& box : CheckBoxes) {
    auto* check = new QCheckBox(QString::fromLatin1(box.Caption), this);
    check->setObjectName(QString::fromLatin1(box.Key) + QStringLiteral("CheckBox"));
    const QString key = QString::fromLatin1(box.Key);
    // Bound to clicked and not to toggled: the setChecked calls in ShowSettings emit toggled but
    // not clicked, so showing the settings doesn't generate again.
    connect(check, &QCheckBox::clicked, this, [this, key](bool on) {
      Flag(FSettings, key) = on;
      ShowSettings();
      Generate();
    });
    // The components stand indented under their group's box.
    const bool component = row >= 2;
    checks->addWidget(check, row, component ? 1 : 0, 1, component ? 1 : 2);
    if (row == 0) {
      FSpaceRandomly = new QRadioButton(QStringLiteral("Space r&andomly"), this);
      FSpaceRandomly->setObjectName(QStringLiteral("SpaceRandomlyButton"));
      FSpaceEvenly = new QRadioButton(QStringLiteral("Space e&venly"), this);
      FSpaceEvenly->setObjectName(QStringLiteral("SpaceEvenlyButton"));
      // The increment puts both buttons in row 1, and the one at the end of the loop moves the
      // next box to row 2.
      checks->addWidget(FSpaceRandomly, ++row, 1);
      checks->addWidget(FSpaceEvenly, row, 2);
      for (QRadioButton* button : {FSpaceRandomly, FSpaceEvenly})
        connect(button, &QRadioButton::clicked, this, [this] {
          // The two buttons share a parent and exclude each other, so reading one is enough.
          // ShowSettings isn't needed, as no control's enabled state depends on the spacing.
          FSettings.SpaceRandomly = FSpaceRandomly->isChecked();
          Generate();
        });
    }
    ++row;
  }
  // Extra width goes to the right, so the indentation stays small.
  checks->setColumnStretch(2, 1);
  layout->addLayout(checks);

  auto* ranges = new QGroupBox(QStringLiteral("Ranges"), this);
  auto* grid = new QGridLayout(ranges);
  grid->addWidget(new QLabel(QStringLiteral("Minimum"), ranges), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Maximum"), ranges), 0, 2);
  // The number of points has a labelled input each, with its own key.
  auto* counts = new QHBoxLayout();
  // Row 0 of this grid holds the column headings.
  row = 1;
  for (const TRangeRow& range : RangeRows) {
    const bool count = range.Highest == RandomizeCountMax;
    if (!count) grid->addWidget(new QLabel(QString::fromLatin1(range.Caption), ranges), row, 0);
    for (int column = 0; column < 2; ++column) {
      const QString key = QString::fromLatin1(column ? "Max" : "Min") + QString::fromLatin1(range.Name);
      // The count inputs stand outside the Ranges box, so the dialog is their parent. The cast
      // gives both branches of the conditional a common type.
      auto* input = new QSpinBox(count ? static_cast<QWidget*>(this) : ranges);
      input->setObjectName(key + QStringLiteral("Edit"));
      // Set before the signal is connected, because raising the minimum can change the input's
      // value and would otherwise reach InputChanged.
      input->setRange(count ? RandomizeCountMin : 0, range.Highest);
      connect(input, &QSpinBox::valueChanged, this, [this, key](int value) { InputChanged(key, value); });
      if (count) {
        auto* label = new QLabel(QLatin1String(column ? "Ma&ximum Number:" : "&Minimum Number:"), this);
        label->setBuddy(input);
        counts->addWidget(label);
        counts->addWidget(input);
        counts->addSpacing(column ? 0 : 12);
      } else {
        grid->addWidget(input, row, column + 1);
      }
    }
    if (!count) ++row;
  }
  counts->addStretch();
  layout->addLayout(counts);
  layout->addWidget(ranges);

  auto* bottom = new QHBoxLayout();
  auto* generate = new QPushButton(QStringLiteral("&Generate"), this);
  generate->setObjectName(QStringLiteral("GenerateButton"));
  // Keeps Enter on OK, the default button, even while Generate has the focus.
  generate->setAutoDefault(false);
  connect(generate, &QPushButton::clicked, this, &TRandomizeForm::Generate);
  bottom->addWidget(generate);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  bottom->addWidget(buttons, 1);
  layout->addLayout(bottom);

  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
  // Begun after the controls exist and before the first Generate, so the saved selection and the
  // state to go back to are those from before any random change. While FEdit is empty, Generate
  // does nothing.
  FEdit.emplace(gradient);
  ShowSettings();
  // The dialog opens with a random gradient already applied, so OK without any further input keeps
  // that one.
  Generate();
}


// Finds the box by its object name, "Hue" giving "HueCheckBox"; an unknown key gives null.
QCheckBox* TRandomizeForm::Check(const char* key) const {
  return findChild<QCheckBox*>(QString::fromLatin1(key) + QStringLiteral("CheckBox"));
}

// The key includes the end of the range: "MinHue" finds "MinHueEdit".
QSpinBox* TRandomizeForm::Input(const char* key) const {
  return findChild<QSpinBox*>(QString::fromLatin1(key) + QStringLiteral("Edit"));
}

// Each value is handed over with its default and replaced by what comes back, so one pass over the
// keys suits both storing and reading.
void TRandomizeForm::SerializeSettings(TStructuredSerializer& serializer) {
  TRandomizeSettings& s = FSettings;
  const TRandomizeSettings defaults;
  auto flag = [&](const char* key, bool& value, bool fallback) {
    value = serializer.SerializeIntegerValue(key, value ? 1 : 0, fallback ? 1 : 0) != 0;
  };
  flag("Position", s.Position, defaults.Position);
  flag("SpaceRandomly", s.SpaceRandomly, defaults.SpaceRandomly);
  flag("Color", s.Color, defaults.Color);
  flag("Hue", s.Hue, defaults.Hue);
  flag("Saturation", s.Saturation, defaults.Saturation);
  flag("Luminance", s.Luminance, defaults.Luminance);
  flag("Opacity", s.Opacity, defaults.Opacity);
  for (const TRangeRow& row : RangeRows) {
    TRandomRange& range = s.*row.Range;
    const TRandomRange& fallback = defaults.*row.Range;
    const int lowest = row.Highest == RandomizeCountMax ? RandomizeCountMin : 0;
    const std::string name = row.Name;
    // Both ends are read before either is judged, so they fall back as a pair: a stored minimum of
    // 80 with a maximum of 20 gives both defaults, not a mix of stored and default ends.
    int low = serializer.SerializeIntegerValue(("Min" + name).c_str(), range.Min, fallback.Min);
    int high = serializer.SerializeIntegerValue(("Max" + name).c_str(), range.Max, fallback.Max);
    // A stored range outside its limits or crossed takes the defaults.
    if (low < lowest || high > row.Highest || low > high) {
      low = fallback.Min;
      high = fallback.Max;
    }
    range = {low, high};
  }
}

// Copies FSettings into the controls and works out which of them can be used. FShowing is set
// meanwhile, since setValue emits valueChanged and InputChanged would take it for the user's
// input.
void TRandomizeForm::ShowSettings() {
  FShowing = true;
  const bool full = IsFullRebuild(FSettings, FGradient);
  const bool colors = FGradient.ColorNodes().IsActive(), opacities = FGradient.OpacityNodes().IsActive();
  for (const auto& box : CheckBoxes) Check(box.Key)->setChecked(Flag(FSettings, QString::fromLatin1(box.Key)));
  (FSettings.SpaceRandomly ? FSpaceRandomly : FSpaceEvenly)->setChecked(true);
  FSpaceRandomly->setEnabled(FSettings.Position);
  FSpaceEvenly->setEnabled(FSettings.Position);
  const bool colorComponents = FSettings.Color && colors;
  for (const char* key : {"Hue", "Saturation", "Luminance"}) Check(key)->setEnabled(colorComponents);
  Check("Opacity")->setEnabled(FSettings.Color && opacities);
  // One entry for each row of RangeRows, in the same order; both luminance rows follow the one
  // Luminance flag.
  const bool enabled[] = {full,
                          colorComponents && FSettings.Hue,
                          colorComponents && FSettings.Saturation,
                          colorComponents && FSettings.Luminance,
                          colorComponents && FSettings.Luminance,
                          FSettings.Color && opacities && FSettings.Opacity};
  int i = 0;
  for (const TRangeRow& row : RangeRows) {
    const TRandomRange& range = FSettings.*row.Range;
    for (const char* end : {"Min", "Max"}) {
      QSpinBox* input = Input((std::string(end) + row.Name).c_str());
      input->setValue(std::string(end) == "Min" ? range.Min : range.Max);
      input->setEnabled(enabled[i]);
    }
    ++i;
  }
  FShowing = false;
}

void TRandomizeForm::InputChanged(const QString& key, int value) {
  if (FShowing) return;
  // Enter reports an input's value once more: a value that changes nothing generates nothing, so
  // the OK it also presses keeps the gradient shown.
  const TRandomizeSettings before = FSettings;
  // A refused value ends here too, without generating. After an accepted one, ShowSettings writes
  // the stored ranges back, so the inputs show what SetRandomizeSetting made of them.
  if (!SetRandomizeSetting(FSettings, key.toStdString(), value) || FSettings == before) return;
  ShowSettings();
  Generate();
}

void TRandomizeForm::Generate() {
  // Works from the selection saved when the edit began, not from the current one, so repeated runs
  // treat the same points as selected.
  if (FEdit && FEdit->IsOpen()) GenerateRandomGradient(FGradient, FSettings, FEdit->Selection());
}


// OK, Cancel, Escape and the window's close button all end here through accept or reject, so the
// edit is finished once whichever way the dialog closes. The caption counts only when the result
// is applied.
void TRandomizeForm::done(int result) {
  FEdit->Finish(result == QDialog::Accepted, "Randomize");
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

bool RandomizeGradient(TGradient& gradient, QWidget* parent) {
  TRandomizeForm form(gradient, parent);
  // By the time exec returns, done has closed the edit, so the form's destruction leaves the
  // gradient as it is.
  return form.exec() == QDialog::Accepted;
}

}  // namespace zv
