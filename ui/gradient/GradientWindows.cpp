/*
 * Registers the gradient editor's commands and makes the gradient dialogs available to fractal
 * windows. InstallGradientWindows enters each command's id, caption, hint and keys, and
 * TGradientForm::CreateMenus later attaches handlers to the same ids. It also installs the colour
 * dialog and the gradient forms, then fills two hooks that randomize or adjust the gradient of a
 * fractal window's current layer with no editor involved. Both hooks pick the parent of their
 * dialog through GradientDialogParent.
 */
#include "ui/gradient/GradientWindows.h"

#include <QApplication>
#include <QMdiSubWindow>

#include "engine/FracLayer.h"
#include "framework/controls/Commands.h"
#include "ui/base/FractalWindow.h"
#include "ui/base/Hooks.h"
#include "ui/gradient/AdjustForm.h"
#include "ui/gradient/GradientForm.h"
#include "ui/gradient/RandomizeForm.h"
#include "ui/base/ColorForm.h"

namespace zv {

namespace {

// A fractal window shown full screen hands its keys' dialogs to the black screen, which is modal
// while it shows: a dialog of the window itself would bring the main window over the picture it changes.
QWidget* GradientDialogParent(IFractalWindow& form) {
  // With nothing modal open Qt returns null here, and the dialog then belongs to the fractal
  // window itself.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return form.Window();
}

}  // namespace

void InstallGradientWindows() {
  // An ampersand marks the letter that picks the item in an open menu, and letters must differ
  // within a menu: Copy Color uses O because C is Copy's, and Invert uses E because V is
  // Reverse's. TGradientForm::OwnFunctionKey compares against the keys given here, so a command
  // moved to another key from F2 to F12 is still found.
  Commands().Register({
      {"GradientEditor.Replace", "&Replace...",
       "Opens an existing gradient in this editor, replacing the current gradient.", "Ctrl+R"},
      {"GradientEditor.Undo", "&Undo", "Undoes the last action.", "Ctrl+Z"},
      {"GradientEditor.Redo", "&Redo", "Cancels the last Undo command.", "Ctrl+Y"},
      {"GradientEditor.Copy", "&Copy", "Copies the gradient to the Clipboard.", "Ctrl+C"},
      {"GradientEditor.CopyColor", "Copy C&olor", "Copies the color part of the gradient to the Clipboard."},
      {"GradientEditor.CopyOpacity", "Copy Opaci&ty", "Copies the opacity part of the gradient to the Clipboard."},
      {"GradientEditor.Paste", "&Paste", "Pastes the contents of the Clipboard into the gradient.", "Ctrl+V"},
      {"GradientEditor.Insert", "&Insert", "Inserts a new control point.", "Ins", true},
      {"GradientEditor.Delete", "&Delete", "Deletes the selected control points.", "Ctrl+Del"},
      {"GradientEditor.SelectAll", "Select &All", "Selects all control points.", "Ctrl+A"},
      {"GradientEditor.InvertSelection", "In&vert Selection",
       "Reverses which control points are selected and which are not."},
      {"GradientEditor.Fractal", "&Fractal", "Shows the fractal window.", "F4"},
      {"GradientEditor.Color", "&Color", "Activates the color bars.", "Ctrl+F2", true},
      {"GradientEditor.Opacity", "&Opacity", "Activates the opacity bar.", "Ctrl+F3", true},
      {"GradientEditor.Link", "&Link Color and Opacity", "Links or unlinks the color and opacity bars.", "Ctrl+L",
       true},
      {"GradientEditor.Smooth", "&Smooth Curves", "Toggles between smooth curves and linear curves.", "", true},
      // In the pop-up, S is Select Color's.
      {"GradientEditor.PopupSmooth", "S&mooth Curves", "Toggles between smooth curves and linear curves.", "", true},
      {"GradientEditor.Randomize", "&Randomize", "Fills the gradient with random colors.", "F5"},
      {"GradientEditor.RandomizeBright", "Randomize &Bright", "Fills the gradient with bright random colors.", "F6"},
      {"GradientEditor.RandomizeMisty", "Randomize &Misty", "Fills the gradient with misty random colors.", "F7"},
      {"GradientEditor.RandomizeCustom", "Randomize C&ustom...",
       "Shows a dialog with various options to randomize the gradient.", "F8"},
      {"GradientEditor.Adjust", "&Adjust Colors...", "Adjusts the color balance and brightness of the gradient.",
       "Ctrl+J"},
      {"GradientEditor.Reverse", "Re&verse", "Reverses the position of the control points in the gradient."},
      {"GradientEditor.Invert", "Inv&ert", "Inverts the colors in the gradient."},
      {"GradientEditor.SelectColor", "&Select Color...", "Selects the color of the selected control points.",
       "Ctrl+Return"},
      {"GradientEditor.RandomizeColor", "R&andomize Color", "Randomizes the color of the selected control points."},
      {"GradientEditor.Eyedropper", "&Eyedropper",
       "Selects the color for the selected control points from any open fractal window or gradient editor.", "", true},
      {"GradientEditor.Duplicate", "Duplica&te", "Duplicates the active document in a new window.", "Ctrl+D"},
      {"GradientEditor.Gradient", "&Gradient", "Shows the gradient editor to edit the colors of the fractal.", "",
       true},
      {"GradientEditor.Help", "Help", "Shows context-sensitive help.", "F1"},
  });
  // Select Color edits the selected points in the colour dialog.
  InstallColorDialog();
  InstallGradientForms();
  // The handler captures nothing and receives the window with each call, so one installation
  // serves every fractal window.
  Hooks().RandomizeGradientCustom.Install([](IFractalWindow& form) {
    // A window without a current layer shows no dialog. Otherwise the layer's gradient goes to the
    // same function that the editor's Randomize Custom command calls with its own.
    if (TLayer* layer = form.CurrentLayer()) RandomizeGradient(layer->GetGradient(), GradientDialogParent(form));
  });
  // Takes the same path as the hook above, with the function behind the editor's Adjust Colors
  // command.
  Hooks().AdjustGradientColors.Install([](IFractalWindow& form) {
    if (TLayer* layer = form.CurrentLayer()) AdjustGradient(layer->GetGradient(), GradientDialogParent(form));
  });
}

}  // namespace zv
