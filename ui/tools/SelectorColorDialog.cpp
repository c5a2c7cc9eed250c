#include "ui/tools/SelectorColorDialog.h"

#include <QApplication>
#include <QPointer>

#include "document/InteractiveFractal.h"
#include "engine/FracLayer.h"
#include "engine/FracLayerItems.h"
#include "foundation/GenUtils.h"
#include "framework/controls/AnimCtrls.h"
#include "ui/base/ColorForm.h"
#include "ui/base/FractalWindow.h"

namespace zv {

namespace {

// Shows a colour on the selector; the selector itself decides whether a preview writes it (a selector
// with its preview off shows it only while the dialog runs).
void ShowOnSelector(TAnimationColorSelector& control, uint32_t color, int opacity) {
  control.SetColorAndOpacity(ColorRefToQColor(color), opacity);
}

// Layers inside a colour change while the dialog shows; their changes end however the dialog ends.
class TColorChanges {
public:
  explicit TColorChanges(IFractalWindow* fractal) {
    if (!fractal) return;
    FDocument = &fractal->Document();
    const TLayerRefList& list = FDocument->GetFlatList();
    for (int i = 0; i < list.Count(); ++i)
      if (auto* layer = dynamic_cast<TLayer*>(list.Layers(i)); layer && list.Items(i)->IsSelected()) {
        layer->BeginColorChange();
        FLayers.push_back(layer);
      }
  }
  ~TColorChanges() { End(false); }
  TColorChanges(const TColorChanges&) = delete;
  TColorChanges& operator=(const TColorChanges&) = delete;

  void End(bool ok) {
    if (!FDocument) return;
    TCustomFractal* document = std::exchange(FDocument, nullptr);
    TFractalUpdate update(*document);
    for (TLayer* layer : FLayers) {
      try {
        layer->EndColorChange(ok);
      } catch (...) {
        if (ok) throw;
      }
    }
    update.Close(std::string());
  }

private:
  TCustomFractal* FDocument = nullptr;
  std::vector<TLayer*> FLayers;
};

}  // namespace

bool SelectColor(TAnimationColorSelector* control, IFractalWindow* fractal) {
  if (!control) return false;
  const QPointer<QWidget> focused = QApplication::focusWidget();
  const QPointer<TAnimationColorSelector> selector(control);
  bool ok = false;
  {
    const TWaitCursor wait;
    TColorChanges changes(fractal);
    TColorForm form(control->window());
    form.SetColor(QColorToColorRef(control->Color()));
    form.SetOpacity(control->Opacity());
    form.StartColor = form.Color();
    form.StartOpacity = form.Opacity();
    form.OnPreview = [selector](TColorForm& dialog) {
      if (!selector) return;
      if (dialog.IsPreview())
        ShowOnSelector(*selector, dialog.Color(), dialog.Opacity());
      else
        ShowOnSelector(*selector, dialog.StartColor, dialog.StartOpacity);
    };
    // The dialog shows the normal cursor.
    EndWaitCursor();
    ok = form.exec() == QDialog::Accepted;
    BeginWaitCursor();
    if (selector) {
      if (ok && (form.Color() != form.StartColor || form.Opacity() != form.StartOpacity)) {
        // Written once, also where the previews only showed it.
        selector->SetColor(ColorRefToQColor(form.Color()));
        selector->SetOpacity(form.Opacity());
        selector->Changed();
      } else {
        ShowOnSelector(*selector, form.StartColor, form.StartOpacity);
      }
    }
    changes.End(ok);
  }
  if (focused) {
    // The window manager need not give the activation back to a floating tool window when the dialog
    // goes, which would leave no widget with the keyboard.
    if (QWidget* window = focused->window(); !window->isActiveWindow()) window->activateWindow();
    focused->setFocus();
  }
  return ok;
}

}  // namespace zv
