#pragma once
// The colour dialog for the tool windows' colour selectors (formula parameters, a layer's solid
// colours, the Timeline's colour keys): the selector, and the fractal with it, follows the dialog.
namespace zv {

class IFractalWindow;
class TAnimationColorSelector;

// The dialog for a colour selector; the selector, and the fractal with it, follows while preview is
// on. True on OK; Cancel gives the selector its colour back. With a fractal, its selected layers are
// inside a colour change while the dialog shows.
bool SelectColor(TAnimationColorSelector* control, IFractalWindow* fractal);

}  // namespace zv
