#pragma once
// The one registry of what a window family asks of another: open a window of its kind, open a file in
// it, browse for an entry, show a tool. Each family (fractal windows, browser, editor, tools, gradient,
// animation, network, options) installs its entries from one install function of its own, called by
// InstallWindowModules (ui/program) at start-up; the family that asks calls the entry and never
// includes the other family. An entry nobody installed raises ENotAvailable, an internal error that
// names the entry (only a host assembled without that family can reach it).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <utility>

#include "framework/GenFileTypes.h"
#include "platform/Exception.h"

class QDialog;
class QWidget;

namespace zv {

class IFractalWindow;

// A command whose window or dialog belongs to a family this program did not install.
class ENotAvailable : public Exception {
public:
  using Exception::Exception;
};

// "Internal error: "<what>" is not installed in this program".
std::string NotInstalledText(const std::string& what);
[[noreturn]] void RaiseNotAvailable(const std::string& what);

// Every entry of the registry, so that the program can show it installed each one.
class TModuleHookBase {
public:
  explicit TModuleHookBase(const char* what);
  TModuleHookBase(const TModuleHookBase&) = delete;
  TModuleHookBase& operator=(const TModuleHookBase&) = delete;
  virtual bool IsInstalled() const = 0;
  const char* What() const { return FWhat; }
  // The entries made so far, in the order of their making.
  static const std::vector<const TModuleHookBase*>& All();

protected:
  ~TModuleHookBase();

private:
  const char* FWhat;
};

template <class Signature>
class TModuleHook;

template <class R, class... Args>
class TModuleHook<R(Args...)> final : public TModuleHookBase {
public:
  using TFunction = std::function<R(Args...)>;
  // What the entry does, as the not-installed error names it: "Opening palettes".
  explicit TModuleHook(const char* what) : TModuleHookBase(what) {}

  // Installs the module's function; returns the one it replaces (empty when none).
  TFunction Install(TFunction function) {
    std::swap(function, FFunction);
    return function;
  }
  bool Installed() const { return static_cast<bool>(FFunction); }
  bool IsInstalled() const override { return Installed(); }
  // The installed function itself, for a window that names its entry through an accessor of its own;
  // assigning to it installs, an empty function uninstalls.
  TFunction& Function() { return FFunction; }
  R operator()(Args... args) const {
    if (!FFunction) RaiseNotAvailable(What());
    return FFunction(std::forward<Args>(args)...);
  }

private:
  TFunction FFunction;
};

// Replaces an entry for the life of the guard (tests, a modal mode).
template <class Signature>
class TScopedModuleHook {
public:
  TScopedModuleHook(TModuleHook<Signature>& hook, typename TModuleHook<Signature>::TFunction function)
      : FHook(hook), FSaved(hook.Install(std::move(function))) {}
  ~TScopedModuleHook() { FHook.Install(std::move(FSaved)); }
  TScopedModuleHook(const TScopedModuleHook&) = delete;
  TScopedModuleHook& operator=(const TScopedModuleHook&) = delete;

private:
  TModuleHook<Signature>& FHook;
  typename TModuleHook<Signature>::TFunction FSaved;
};

struct TModuleHooks {
  // ---- fractal windows (ui/main: InstallFractalWindows)
  TModuleHook<void()> NewFractalWindow{"Creating fractals"};
  TModuleHook<void(const std::string& fileName)> OpenFractalFile{"Opening fractal files"};
  TModuleHook<void(const std::string& fileName, const std::string& entry)> OpenParameterEntry{"Opening parameter sets"};
  // The start-up action when no document was opened; a program without it does nothing.
  TModuleHook<void()> StartupAction{"The start-up action"};

  // ---- the render queue (ui/main: InstallRenderDialog, InstallProgramOpeners)
  // Restores a ".zrj" job backup into the queue and shows the render tool window.
  TModuleHook<void(const std::string& fileName)> RestoreRenderJob{"Opening render jobs"};
  // The render dialog for a fractal file, for an entry of a parameter file (no dialog when the file
  // has no entry of that name), and for several parameter sets of a parameter file.
  TModuleHook<void(const std::string& fileName)> RenderFractalFile{"Rendering fractal files"};
  TModuleHook<void(const std::string& entry, const std::string& fileName)> RenderParameterEntry{
      "Rendering parameter sets"};
  TModuleHook<void(const std::string& fileName)> RenderParameterFile{"Rendering parameter files"};

  // ---- browser (ui/browser)
  TModuleHook<void()> NewBrowserWindow{"Creating browser windows"};
  // Parameter and gradient files: a browser window at the file.
  TModuleHook<void(const std::string& fileName)> BrowseToFile{"Opening parameter and gradient files"};
  // The open dialog for an entry of the file type (ftFormula, ftParameter, ftGradient, ...): true with
  // the chosen file and entry written back, false on Cancel. An empty file name starts at the type's
  // last file. baseClass limits class libraries to the classes derived from it (empty: any).
  TModuleHook<bool(TFileTypeIndex fileType, std::string& fileName, std::string& entry, const std::string& caption,
                   const std::string& baseClass)>
      BrowseForEntry{"Browsing for entries"};
  // The save dialog for a parameter set: true on Save with all four written back.
  TModuleHook<bool(std::string& fileName, std::string& entry, std::string& title, bool& saveFormulas, QWidget* parent)>
      BrowseForSaveParameters{"Saving parameter sets"};
  // The save dialog for a gradient: true on Save with all five written back.
  TModuleHook<bool(std::string& fileName, std::string& entry, std::string& title, bool& saveColor, bool& saveOpacity,
                   QWidget* parent)>
      BrowseForSaveGradient{"Saving gradients"};
  // The Find Entries dialog over a formula editor's text, for entries of the type: the owner's dialog
  // from before (nullptr for a new one) shows again with the text of the moment; a chosen result's entry
  // goes to onSelect until the owner goes. Returns the dialog.
  TModuleHook<QDialog*(QWidget* owner, QDialog* shown, TFileType* type, const std::string& text,
                       std::function<void(const std::string& entry)> onSelect)>
      FindEntriesInText{"Finding entries"};

  // ---- editor (ui/editor)
  // fileType: a transformation, formula, colouring or class library file.
  TModuleHook<void(TFileTypeIndex fileType)> NewEditorDocument{"Creating formula files"};
  // The file in the formula editor, moved to the entry ("class NAME" for a class).
  TModuleHook<void(const std::string& fileName, const std::string& entry)> GoToEditorEntry{"The formula editor"};
  // Saves the changes of the file's open editor window; false when that save was cancelled.
  TModuleHook<bool(const std::string& fileName)> SaveEditorChanges{"Saving formula files"};
  // The file in the formula editor with the caret at a 0-based line and byte column (a compile error's place,
  // which may lie in another file than the formula's own, such as a class library).
  TModuleHook<void(const std::string& fileName, std::int32_t line, std::int32_t column)> GoToEditorPosition{
      "The formula editor"};
  // Any file of no other type.
  TModuleHook<void(const std::string& fileName)> OpenTextDocument{"Opening text documents"};

  // ---- gradient (ui/gradient)
  TModuleHook<void()> NewGradientWindow{"Creating gradients"};
  TModuleHook<void(const std::string& fileName, const std::string& entry)> OpenGradientEntry{"Opening gradients"};
  TModuleHook<void(const std::string& fileName)> OpenMapPalette{"Opening palettes"};
  // The gradient editor for the window's current layer.
  TModuleHook<void(IFractalWindow&)> ShowGradient{"The gradient editor"};
  TModuleHook<void(IFractalWindow&)> RandomizeGradientCustom{"The randomize dialog"};
  TModuleHook<void(IFractalWindow&)> AdjustGradientColors{"The adjust colors dialog"};
  TModuleHook<void(IFractalWindow&, bool forward)> CycleGradientColors{"Color cycling"};

  // ---- animation (ui/animation)
  // Starts playback, or stops it when it runs.
  TModuleHook<void(IFractalWindow&)> Play{"Playing animations"};
  TModuleHook<bool()> IsPlaying{"Asking whether an animation plays"};
  // A press on the control (and its parts) leaves playback running: the Play button that stops it.
  TModuleHook<void(QWidget* control)> KeepPlayingOnPress{"Keeping playback on a press"};
  TModuleHook<void(IFractalWindow&)> TimeSettings{"The time settings"};
  TModuleHook<void()> ShowTimeline{"The Timeline tool window"};

  // ---- tools (ui/tools)
  // The plain colour dialog (no opacity, no preview): true with the chosen colour (red in the low byte,
  // then green and blue) written back, false on Cancel.
  TModuleHook<bool(std::uint32_t& color, QWidget* parent)> SelectSimpleColor{"The color dialog"};

  // ---- browser previews (ui/browser); a program without the cache has none to empty
  TModuleHook<void()> ClearPreviewCache{"Emptying the preview cache"};

  // ---- options (ui/options)
  TModuleHook<void()> ShowOptions{"The Options dialog"};
};

// The program's one registry; main thread only.
TModuleHooks& Hooks();

}  // namespace zv
