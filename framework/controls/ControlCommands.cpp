#include "framework/controls/ControlCommands.h"

#include "framework/controls/Commands.h"

namespace zv {

void RegisterControlCommands() {
  Commands().Register({
      // The edit pop-up of text boxes, memos and combo boxes with an edit field.
      {"EditBox.Undo", "&Undo", "Undoes the last action."},
      {"EditBox.Cut", "Cu&t", "Moves the text from the input box to the Clipboard."},
      {"EditBox.Copy", "&Copy", "Copies the text in the input box to the Clipboard."},
      {"EditBox.Paste", "&Paste", "Pastes text from the Clipboard into the input box."},
      {"EditBox.Delete", "&Delete", "Deletes the selected text from the input box."},
      {"EditBox.SelectAll", "Select &All", "Selects all text in the input box."},
      // The pop-up of the animated controls, before the edit items; one key inserts or removes a key,
      // whichever the control shows.
      {"AnimatedControl.InsertKey", "&Insert Key", "Inserts a new key at the current frame.", "Ctrl+Shift+K"},
      {"AnimatedControl.RemoveKey", "&Remove Key", "Removes the key at the current frame.", "Ctrl+Shift+K"},
      {"AnimatedControl.PreviousKey", "&Previous Key", "Moves to the key before the current frame."},
      {"AnimatedControl.NextKey", "&Next Key", "Moves to the key after the current frame."},
      {"AnimatedControl.Explore", "E&xplore",
       "Toggles Explore mode to try parameter values by moving the mouse over the active fractal window.",
       "Ctrl+Shift+X", true},
      {"AnimatedControl.Eyedropper", "&Eyedropper",
       "Toggles Eyedropper mode to pick a complex number from any open fractal window.", "Ctrl+Shift+E", true},
      {"AnimatedControl.CopyComplex", "C&opy Complex Value",
       "Copies the complex number from the input boxes to the Clipboard.", "Ctrl+Shift+C"},
      {"AnimatedControl.PasteComplex", "Pa&ste Complex Value",
       "Pastes a complex number from the Clipboard into the input boxes.", "Ctrl+Shift+V"},
      {"AnimatedControl.SelectColor", "&Select Color", "Opens the Select Color dialog to change the color."},
      {"AnimatedControl.Randomize", "&Randomize", "Randomizes the selected color"},
      {"AnimatedControl.ColorEyedropper", "&Eyedropper",
       "Toggles Eyedropper mode to pick a color from any open fractal window or gradient editor.", "", true},
      {"AnimatedControl.CopyColor", "&Copy", "Copies the selected color to the Clipboard."},
      {"AnimatedControl.PasteColor", "&Paste", "Pastes a color from the Clipboard into the color swatch."},
      // The task panel's menu of one window's button, and its list of the windows whose buttons do not fit.
      {"TaskPanel.Restore", "Restore"},
      {"TaskPanel.Minimize", "Minimize"},
      {"TaskPanel.Close", "Close", "", "Ctrl+F4"},
      {"TaskPanel.Windows", {}, {}, {}, true},
  });
}

}  // namespace zv
