/*
 * Lets the user pick a colour and an opacity with seven pairs of slider and spin box that follow
 * each other. An edit arrives in SetRgb, SetHsl, SetColor or SetOpacity; the colour setters fill
 * the red, green and blue bytes and the packed HSL value together, and ColorChanged then joins the
 * bytes into FColor, updates the numbers and calls the preview handler. While the dialog is
 * visible, the six colour bars follow a little later, through a timer. FShowing is set while code
 * writes to the controls, so their signals are not taken for edits.
 */
#include "ui/base/ColorForm.h"

#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>

#include "foundation/GenUtils.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvColorBox.h"
#include "framework/controls/AdvGraphics.h"
#include "framework/controls/Commands.h"
#include "ui/base/ClipboardManager.h"

namespace zv {

// Red is in the lowest byte: 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF.
QColor ColorRefToQColor(uint32_t color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// The alpha of the QColor is dropped; opacity travels separately in this dialog.
uint32_t QColorToColorRef(const QColor& color) {
  return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
         static_cast<uint32_t>(color.blue()) << 16;
}

namespace {

// QRgb has red and blue the other way round from the packed colour, so the value cannot be passed
// on as it is.
QRgb ToRgb(uint32_t color) { return ColorRefToQColor(color).rgb(); }

// Hue takes the low 16 bits, saturation the next 8 and luminance the top 8: hue 200, saturation
// 128 and luminance 64 are 0x408000C8.
int HueOf(TPackedHsl hsl) { return static_cast<int>(hsl & 0xFFFF); }
int SaturationOf(TPackedHsl hsl) { return static_cast<int>((hsl >> 16) & 0xFF); }
int LuminanceOf(TPackedHsl hsl) { return static_cast<int>(hsl >> 24); }

// These index FBars and FInputs, and the name, caption and value arrays follow the same order; a
// change here has to be made in all of them.
enum { bRed, bGreen, bBlue, bHue, bSaturation, bLuminance, bOpacity };

}  // namespace

// ---- TColorTrackBar

TColorTrackBar::TColorTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setMinimumHeight(22); }

void TColorTrackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The side margins of 6 leave room for half the thumb, which reaches 5 pixels to each side, and
  // the 9 below hold its height.
  const QRect interior = rect().adjusted(6, 3, -6, -9);
  if (Background && interior.width() > 0)
    for (int x = 0; x < interior.width(); ++x) {
      painter.setPen(QColor::fromRgb(Background(x, interior.width())));
      painter.drawLine(interior.left() + x, interior.top(), interior.left() + x, interior.bottom());
    }
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(interior.adjusted(-1, -1, 0, 0));
  // The thumb: a small triangle under the position.
  const int span = maximum() - minimum();
  // Scaled to width - 1 so that the maximum lands on the last column: with 101 columns and a range
  // of 0 to 255, value 51 stands at 51 * 100 / 255 = 20. An empty range would divide by zero,
  // hence the test.
  const int x = interior.left() + (span > 0 ? (value() - minimum()) * (interior.width() - 1) / span : 0);
  const QPoint points[3] = {{x, interior.bottom() + 1}, {x - 5, height() - 1}, {x + 5, height() - 1}};
  painter.setBrush(palette().color(isEnabled() ? QPalette::WindowText : QPalette::Mid));
  painter.setPen(Qt::NoPen);
  painter.drawPolygon(points, 3);
}

// ---- TColorForm

TColorForm::TColorForm(QWidget* parent) : QDialog(parent), FCommands(new TCommandSet(this)) {
  setObjectName(QStringLiteral("ColorForm"));
  setWindowTitle(QStringLiteral("Select Color"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FBox = new TAdvCustomColorBox(this);
  FBox->setObjectName(QStringLiteral("ColorBox"));
  FBox->SetCheckerSize(7);
  FBox->SetDualView(true);
  FBox->setMinimumSize(ScaleForDpi(64), ScaleForDpi(40));
  // A click on the box chooses, as the Choose button does.
  FBox->installEventFilter(this);
  top->addWidget(FBox, 1);
  auto makeTool = [&](const char* text, const char* hint) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromLatin1(text));
    button->setToolTip(QString::fromLatin1(hint));
    top->addWidget(button);
    return button;
  };
  QToolButton* choose = makeTool("Choose", "Choose (Ctrl+Enter)");
  choose->setObjectName(QStringLiteral("ChooseButton"));
  QToolButton* randomize = makeTool("Randomize", "Randomize (Ctrl+R)");
  randomize->setObjectName(QStringLiteral("RandomizeButton"));
  FPreviewButton = makeTool("Preview", "Preview (Ctrl+P)");
  FPreviewButton->setObjectName(QStringLiteral("PreviewButton"));
  FPreviewButton->setCheckable(true);
  FPreviewButton->setChecked(true);
  layout->addLayout(top);

  auto* grid = new QGridLayout;
  static const char* const names[7] = {"Red", "Green", "Blue", "Hue", "Sat", "Lum", "Opacity"};
  static const char* const captions[7] = {"&Red:", "&Green:", "&Blue:", "&Hue:", "&Saturation:", "&Luminance:", "&Opacity:"};
  for (int i = 0; i < 7; ++i) {
    auto* label = new QLabel(QString::fromLatin1(captions[i]), this);
    FBars[i] = new TColorTrackBar(this);
    FBars[i]->setObjectName(QStringLiteral("%1TrackBar").arg(QLatin1String(names[i])));
    // Hue is in degrees, where 360 would be 0 again; the other channels are bytes.
    FBars[i]->setRange(0, i == bHue ? 359 : 255);
    FInputs[i] = new QSpinBox(this);
    FInputs[i]->setObjectName(QStringLiteral("%1Input").arg(QLatin1String(names[i])));
    FInputs[i]->setRange(0, i == bHue ? 359 : 255);
    // The dialog's keys (Revert, Copy, Paste) outrank the input's own Ctrl+E, Ctrl+C and Ctrl+V.
    FInputs[i]->installEventFilter(this);
    label->setBuddy(FInputs[i]);
    grid->addWidget(label, i, 0);
    grid->addWidget(FBars[i], i, 1);
    grid->addWidget(FInputs[i], i, 2);
    if (i == bOpacity) {
      FOpacityWidgets[0] = label;
      FOpacityWidgets[1] = FBars[i];
    }
  }
  // Set before the signals are connected below, so this does not count as an edit.
  FBars[bOpacity]->setValue(255);
  FInputs[bOpacity]->setValue(255);
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Backgrounds: each bar shows what its positions would give with the other channels as they are.
  FBars[bRed]->Background = [this](int x, int w) { return ToRgb((FColor & 0xFFFF00) | (x * 255 / w)); };
  // x stays below w, so the scaled value never spills into the next channel: at w = 100 the last
  // column gives 99 * 255 / 100 = 252.
  FBars[bGreen]->Background = [this](int x, int w) { return ToRgb((FColor & 0xFF00FF) | (x * 255 / w) << 8); };
  FBars[bBlue]->Background = [this](int x, int w) { return ToRgb((FColor & 0x00FFFF) | (x * 255 / w) << 16); };
  // The HSL bars start from FHsl rather than FColor, so they keep the hue even when the colour is
  // a grey.
  FBars[bHue]->Background = [this](int x, int w) {
    return ToRgb(HslToPacked(MakePackedHsl(x * 360 / w, SaturationOf(FHsl), LuminanceOf(FHsl))));
  };
  FBars[bSaturation]->Background = [this](int x, int w) {
    return ToRgb(HslToPacked(MakePackedHsl(HueOf(FHsl), x * 255 / w, LuminanceOf(FHsl))));
  };
  FBars[bLuminance]->Background = [this](int x, int w) {
    return ToRgb(HslToPacked(MakePackedHsl(HueOf(FHsl), SaturationOf(FHsl), x * 255 / w)));
  };
  FBars[bOpacity]->Background = [this](int x, int w) {
    // Stripes of eight columns stand behind the colour, 0 to 7 grey and 8 to 15 white, so that the
    // growing opacity can be seen against them.
    const QRgb under = (x & 8) ? qRgb(255, 255, 255) : qRgb(192, 192, 192);
    return BlendColors(ToRgb(FColor), under, x * 255 / w);
  };

  auto rgbChanged = [this](bool fromBars) {
    // Without this test, ShowValues writing the red input would signal while green and blue still
    // held their old numbers, and SetRgb would take that mixture for a new colour.
    if (FShowing) return;
    if (fromBars)
      SetRgb(FBars[bRed]->value(), FBars[bGreen]->value(), FBars[bBlue]->value());
    else
      SetRgb(FInputs[bRed]->value(), FInputs[bGreen]->value(), FInputs[bBlue]->value());
  };
  auto hslChanged = [this](bool fromBars) {
    if (FShowing) return;
    if (fromBars)
      SetHsl(FBars[bHue]->value(), FBars[bSaturation]->value(), FBars[bLuminance]->value());
    else
      SetHsl(FInputs[bHue]->value(), FInputs[bSaturation]->value(), FInputs[bLuminance]->value());
  };
  for (int i : {bRed, bGreen, bBlue}) {
    // The closure is copied into each connection; a reference to the local rgbChanged would dangle
    // once the constructor returns.
    connect(FBars[i], &QSlider::valueChanged, this, [rgbChanged] { rgbChanged(true); });
    connect(FInputs[i], &QSpinBox::valueChanged, this, [rgbChanged] { rgbChanged(false); });
  }
  for (int i : {bHue, bSaturation, bLuminance}) {
    connect(FBars[i], &QSlider::valueChanged, this, [hslChanged] { hslChanged(true); });
    connect(FInputs[i], &QSpinBox::valueChanged, this, [hslChanged] { hslChanged(false); });
  }
  connect(FBars[bOpacity], &QSlider::valueChanged, this, [this](int v) {
    if (!FShowing) SetOpacity(v);
  });
  connect(FInputs[bOpacity], &QSpinBox::valueChanged, this, [this](int v) {
    if (!FShowing) SetOpacity(v);
  });

  FRedraw = new QTimer(this);
  FRedraw->setSingleShot(true);
  FRedraw->setInterval(100);
  connect(FRedraw, &QTimer::timeout, this, &TColorForm::RedrawBars);

  // The menu; its shortcuts work in the whole dialog.
  FMenu = new QMenu(this);
  auto add = [&](const char* id, auto slot) {
    QAction* action = FCommands->Add(id, [this, slot] { (this->*slot)(); });
    action->setShortcutContext(Qt::WindowShortcut);
    FMenu->addAction(action);
    // The menu is a popup of its own, so the dialog must hold the action too for the shortcut to
    // work while the menu is closed.
    addAction(action);
    return action;
  };
  add("ColorDialog.Choose", &TColorForm::Choose);
  add("ColorDialog.Randomize", &TColorForm::Randomize);
  add("ColorDialog.Revert", &TColorForm::Revert);
  FMenu->addSeparator();
  add("ColorDialog.Copy", &TColorForm::CopyColor);
  FPasteItem = add("ColorDialog.Paste", &TColorForm::PasteColor);
  FMenu->addSeparator();
  FPreviewItem = add("ColorDialog.Preview", &TColorForm::TogglePreview);
  FPreviewItem->setChecked(true);
  connect(choose, &QToolButton::clicked, this, &TColorForm::Choose);
  connect(randomize, &QToolButton::clicked, this, &TColorForm::Randomize);
  // setChecked does not emit clicked, so SetPreview can update the button without coming back
  // here.
  connect(FPreviewButton, &QToolButton::clicked, this, [this] {
    // The button toggled itself; the command toggles once.
    FPreviewButton->setChecked(FPreview);
    TogglePreview();
  });

  ConfigManager().LoadFormPlacement(this);
  // Has to come after the menu is filled, because ClipboardChanged uses FPasteItem. The direct
  // call that follows sets the item for what the clipboard holds now.
  ClipboardManager().Add(MakeMethod<&TColorForm::ClipboardChanged>(this));
  ClipboardChanged();
  SetOpacityEnabled(true);
  ShowValues();
}

// The clipboard manager outlives every dialog, so a subscription left behind would call a
// destroyed form.
TColorForm::~TColorForm() {
  ClipboardManager().Remove(MakeMethod<&TColorForm::ClipboardChanged>(this));
  ConfigManager().SaveFormPlacement(this);
}

// Paste, by menu and by key, only while the clipboard holds a colour.
void TColorForm::ClipboardChanged(TObject*) { FPasteItem->setEnabled(ClipboardManager().HasColor()); }

void TColorForm::SetColor(uint32_t color) {
  color &= 0xFFFFFF;
  // An equal colour also leaves FHsl alone, so a hue chosen for a grey survives.
  if (color == FColor) return;
  FRed = color & 0xFF;
  FGreen = (color >> 8) & 0xFF;
  FBlue = (color >> 16) & 0xFF;
  FHsl = PackedToHsl(color);
  ColorChanged();
}

void TColorForm::SetRgb(int red, int green, int blue) {
  FRed = static_cast<uint8_t>(red);
  FGreen = static_cast<uint8_t>(green);
  FBlue = static_cast<uint8_t>(blue);
  FHsl = PackedToHsl(static_cast<uint32_t>(FRed) | FGreen << 8 | FBlue << 16);
  ColorChanged();
}

void TColorForm::SetHsl(int hue, int saturation, int luminance) {
  // Kept as entered, not worked out again from the resulting RGB. At saturation 0 every hue gives
  // the same grey, so a hue of 200 would be lost on the way back and its control would jump.
  FHsl = MakePackedHsl(hue, saturation, luminance);
  const uint32_t color = HslToPacked(FHsl);
  FRed = color & 0xFF;
  FGreen = (color >> 8) & 0xFF;
  FBlue = (color >> 16) & 0xFF;
  ColorChanged();
}

void TColorForm::ColorChanged() {
  FColor = static_cast<uint32_t>(FRed) | static_cast<uint32_t>(FGreen) << 8 | static_cast<uint32_t>(FBlue) << 16;
  // Each change starts the 100 ms wait again, so a quick run of changes repaints the bars once,
  // after the last. A hidden form has them set at once and is right when it appears.
  if (isVisible()) {
    FRedraw->stop();
    FRedraw->start();
  } else {
    RedrawBars();
  }
  ShowValues();
  // Comes last, so the handler finds the new colour already in the form and its inputs.
  if (FPreview && OnPreview) OnPreview(*this);
}

void TColorForm::ShowValues() {
  // A plain flag, not a count: if ShowValues and RedrawBars were nested, the inner one would end
  // the protection of the outer one.
  FShowing = true;
  const int values[7] = {FRed, FGreen, FBlue, HueOf(FHsl), SaturationOf(FHsl), LuminanceOf(FHsl), FOpacity};
  for (int i = 0; i < 7; ++i) FInputs[i]->setValue(values[i]);
  // The opacity bar is moved here because SetOpacity does not start the redraw timer, and
  // RedrawBars only repaints that bar.
  FBars[bOpacity]->setValue(FOpacity);
  FBox->SetColor(ColorRefToQColor(FColor));
  FBox->SetOpacity(FOpacity);
  FShowing = false;
}

void TColorForm::RedrawBars() {
  FShowing = true;
  const int values[6] = {FRed, FGreen, FBlue, HueOf(FHsl), SaturationOf(FHsl), LuminanceOf(FHsl)};
  for (int i = 0; i < 6; ++i) {
    FBars[i]->setValue(values[i]);
    // setValue repaints only when the value changes, but a bar's background depends on the other
    // channels too: a new red alters the green bar while its thumb stays.
    FBars[i]->update();
  }
  FBars[bOpacity]->update();
  FShowing = false;
}

void TColorForm::SetOpacity(int opacity) {
  opacity = std::clamp(opacity, 0, 255);
  // Ends here when nothing changes, so the preview handler is not called for nothing.
  if (opacity == FOpacity) return;
  FOpacity = opacity;
  ShowValues();
  if (FPreview && OnPreview) OnPreview(*this);
}

void TColorForm::SetOpacityEnabled(bool enabled) {
  FOpacityEnabled = enabled;
  FOpacityWidgets[0]->setVisible(enabled);
  FOpacityWidgets[1]->setVisible(enabled);
  FInputs[bOpacity]->setVisible(enabled);
  // The least height at normal scale, with or without the opacity row; if the layout needs more,
  // say 200 where 186 is given, the layout wins.
  const int height = ScaleForDpi(enabled ? 230 : 186);
  // Measured without the height fixed before and with the opacity row gone, so the dialog shrinks.
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  // Nested layouts remember their sizes, so each is invalidated before the minimum is measured.
  for (QLayout* inner : layout()->findChildren<QLayout*>()) inner->invalidate();
  layout()->invalidate();
  setMinimumHeight(std::max(height, layout()->minimumSize().height()));
  // Minimum and maximum are equal, so the user can change only the width.
  setMaximumHeight(minimumHeight());
}

// Does not call OnPreview; callers that want the handler to hear of the change go through
// TogglePreview.
void TColorForm::SetPreview(bool preview) {
  FPreview = preview;
  FPreviewButton->setChecked(preview);
  FPreviewItem->setChecked(preview);
}

void TColorForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Taken at showing time, so a colour and opacity set beforehand are what Revert returns to.
  StartColor = FColor;
  StartOpacity = FOpacity;
}

void TColorForm::contextMenuEvent(QContextMenuEvent* event) {
  FMenu->popup(event->globalPos());
}

bool TColorForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FBox && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A press that is dragged off the box and released outside it chooses nothing.
    if (mouse->button() == Qt::LeftButton && FBox->rect().contains(mouse->position().toPoint())) {
      Choose();
      return true;
    }
  }
  if (event->type() == QEvent::ShortcutOverride) {
    // Left unaccepted, the key goes to the dialog's command rather than to the input.
    const QKeySequence key(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QAction* action : FMenu->actions())
      if (!action->isSeparator() && action->shortcut() == key) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TColorForm::Choose() {
  const QColor chosen = QColorDialog::getColor(ColorRefToQColor(FColor), this, QStringLiteral("Color"));
  // Cancelling gives an invalid colour, which leaves the present one. The opacity is not asked for
  // and stays.
  if (chosen.isValid()) SetColor(QColorToColorRef(chosen));
}

void TColorForm::Randomize() {
  QRandomGenerator& random = *QRandomGenerator::global();
  // The bound is exclusive, so this covers 0 to 0xFFFFFF, and the opacity below 0 to 255. With
  // preview on, the handler can be called twice, once for each setter.
  SetColor(random.bounded(0x1000000u));
  if (FOpacityEnabled) SetOpacity(static_cast<int>(random.bounded(256u)));
}

void TColorForm::Revert() {
  SetColor(StartColor);
  SetOpacity(StartOpacity);
}

void TColorForm::CopyColor() {
  // Opacity goes in the top byte, and the text is the unsigned decimal number: opaque red is
  // 0xFF0000FF, written as 4278190335.
  const uint32_t value = static_cast<uint32_t>(FOpacity) << 24 | (FColor & 0xFFFFFF);
  ClipboardManager().SetText(std::to_string(value), ckInteger);
}

void TColorForm::PasteColor() {
  const std::string text = ClipboardManager().GetText();
  int64_t value = 0;
  // Read as 64 bits so that signed and unsigned spellings both fit: -16776961 and 4278190335 have
  // the same low 32 bits, opaque red. The number must fill the whole text; a blank before or after
  // it makes the paste do nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return;
  const auto low = static_cast<uint32_t>(value);
  SetColor(low & 0xFFFFFF);
  SetOpacity(static_cast<int>(low >> 24));
}

void TColorForm::TogglePreview() {
  SetPreview(!FPreview);
  // Called whatever the new state is, so the handler also learns that the preview was switched
  // off.
  if (OnPreview) OnPreview(*this);
}

void InstallColorDialog() {
  // The ids must match those that the TColorForm constructor passes to its command set.
  Commands().Register({
      {"ColorDialog.Choose", "&Choose...", {}, "Ctrl+Return"},
      {"ColorDialog.Randomize", "&Randomize", {}, "Ctrl+R"},
      {"ColorDialog.Revert", "R&evert", {}, "Ctrl+E"},
      {"ColorDialog.Copy", "C&opy", {}, "Ctrl+C"},
      {"ColorDialog.Paste", "P&aste", {}, "Ctrl+V"},
      {"ColorDialog.Preview", "&Preview", {}, "Ctrl+P", true},
  });
}

// ---- entry points

bool SelectSimpleColor(uint32_t& color, QWidget* parent) {
  const TWaitCursor wait;
  TColorForm form(parent ? parent : QApplication::activeWindow());
  form.SetColor(color);
  form.SetOpacityEnabled(false);
  form.SetPreview(false);
  // The wait cursor covers the building of the form and is lifted while the user works in it. It
  // is started again after exec so that the calls stay paired with the lifetime of wait.
  EndWaitCursor();
  const bool ok = form.exec() == QDialog::Accepted;
  BeginWaitCursor();
  // On Cancel the caller's colour is left untouched.
  if (ok) color = form.Color();
  return ok;
}

}  // namespace zv
