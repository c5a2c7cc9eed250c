// The formula panel's menus (headings, class and image rows), pasting a class parameter and loading a
// class into one.
#include "ui/tools/FormulaInterface.h"

#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "compiler/CompImages.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "document/FracParReaders.h"
#include "document/InteractiveFractal.h"
#include "engine/FracSlots.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/ClipboardKinds.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/controls/QtStrings.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvGraphics.h"
#include "platform/AsciiText.h"
#include "ui/base/ClipboardManager.h"
#include "framework/controls/Commands.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"

namespace zv {

// ---- menus

void TFormulaInterface::PasteClassParam(std::vector<TParam*> params, const std::string& text) {
  // The rows unbind while the classes are read (the row's own list empties): both lists are copies.
  const std::vector<TAbstractFormula*> formulas = FFormulas;
  // The caption names the undo step after the first parameter, so a row captioned "Shape" gives
  // "Paste Shape". An empty list gives an empty caption, and the loop below then does nothing.
  const std::string caption = params.empty() ? std::string() : "Paste " + params.front()->Info().Caption;
  InsideFractalUpdate(FractalManager().ActiveDocument(), caption, [&] {
    std::unique_ptr<TInteractiveParReader> reader;
    // Parameters and formulas pair up by position, so params[i] has to belong to formulas[i]. The
    // shorter list ends the loop.
    for (size_t i = 0; i < params.size() && i < formulas.size(); ++i) {
      // A reader is made from the whole text for every formula, and the last one outlives the
      // loop, so warnings appear once and not once per formula.
      reader = TInteractiveParReader::CreateFromText(text);
      formulas[i]->ReadClassParam(*reader, *static_cast<TClassParam*>(params[i]));
    }
    if (reader) reader->ShowWarnings();
  });
}

QMenu* TFormulaInterface::HeadingMenu() {
  // The menu is a child of the panel and is watched by a QPointer, so if it were deleted the next
  // call would build a new one.
  if (!FHeadingMenu) {
    FHeadingMenu = new QMenu(this);
    FHeadingMenu->setObjectName(QStringLiteral("HeadingMenu"));
    FCommands->AddTo(FHeadingMenu, "FormulaPanel.CollapseAll");
    FCommands->AddTo(FHeadingMenu, "FormulaPanel.ExpandAll");
  }
  return FHeadingMenu;
}

// One menu serves all class rows. Its commands find their row through FMenuRow, so whatever opens
// the menu has to call SetMenuRow first.
QMenu* TFormulaInterface::ClassMenu() {
  if (FClassMenu) return FClassMenu;
  FClassMenu = new QMenu(this);
  FClassMenu->setObjectName(QStringLiteral("ClassMenu"));
  FCommands->AddTo(FClassMenu, "FormulaPanel.Class.Browse");
  FClassMenu->addSeparator();
  FCommands->AddTo(FClassMenu, "FormulaPanel.Class.Copy");
  QAction* paste = FCommands->AddTo(FClassMenu, "FormulaPanel.Class.Paste");
  // The clipboard can change between two openings, so Paste is enabled or disabled each time the
  // menu is about to show.
  connect(FClassMenu, &QMenu::aboutToShow, paste,
          [paste] { paste->setEnabled(ClipboardManager().Kind() == ckClassParameter); });
  FClassMenu->addSeparator();
  FCommands->AddTo(FClassMenu, "FormulaPanel.Class.Reset");
  FCommands->AddTo(FClassMenu, "FormulaPanel.Class.ResetParameters");
  FClassMenu->addSeparator();
  FCommands->AddTo(FClassMenu, "FormulaPanel.Class.Edit");
  return FClassMenu;
}

QMenu* TFormulaInterface::ImageMenu() {
  if (FImageMenu) return FImageMenu;
  FImageMenu = new QMenu(this);
  FImageMenu->setObjectName(QStringLiteral("ImageMenu"));
  FImageMenu->setDefaultAction(FCommands->AddTo(FImageMenu, "FormulaPanel.Image.Open"));
  FCommands->AddTo(FImageMenu, "FormulaPanel.Image.Clear");
  return FImageMenu;
}

// ---- class loading

std::string TFormulaInterface::ParamPath(TParamList& list, TParam* param) const {
  // Searches depth first and joins the names on the way with slashes: "Scale" inside the class
  // parameter "Shape" gives "Shape/Scale". An empty result means not found, and the search then
  // goes on with the next candidate.
  for (int32_t i = 0; i < list.Count(); ++i) {
    TParam* candidate = list.GetParam(i);
    if (candidate == param) return candidate->Info().Name;
    if (candidate->Type() == tyClass) {
      const std::string inner = ParamPath(static_cast<TClassParam*>(candidate)->Params(), param);
      if (!inner.empty()) return candidate->Info().Name + "/" + inner;
    }
  }
  return "";
}

void TFormulaInterface::LoadClass(TParam* param, const std::string& fileName, const std::string& className) {
  if (FFormulas.empty()) return;
  // The path replaces the pointer because the pointer may be gone when the timer fires, and
  // because the same path finds the matching parameter in the other formulas. It is looked up in
  // the first formula, so a parameter of another one gives an empty path and nothing is loaded.
  const std::string path = ParamPath(FFormulas.front()->Params(), param);
  if (path.empty()) return;
  // Loading rebuilds lists and may free the row that asked: from the event loop.
  QTimer::singleShot(0, this, [this, path, fileName, className] {
    // The list is read when the timer fires, not when the load was asked for, and copied because
    // the update can change what the panel shows.
    const std::vector<TAbstractFormula*> formulas = FFormulas;
    // An exception must not leave a slot called by Qt's event loop, so it ends here as a message.
    // It also ends the loop, and the formulas after the failing one are not reached.
    try {
      InsideFractalUpdate(FractalManager().ActiveDocument(), {}, [&] {
        for (TAbstractFormula* formula : formulas) ApplyClass(*formula, path, fileName, className);
      });
    } catch (const std::exception& error) {
      QMessageBox::warning(this, QStringLiteral("Class"), QString::fromUtf8(error.what()));
    }
  });
}

void TFormulaInterface::ApplyClass(TAbstractFormula& formula, const std::string& path, const std::string& fileName,
                                   const std::string& className) {
  // A lambda because it may run twice. Each run walks again from the formula's own list, so no
  // pointer from before a reselect is used.
  auto apply = [&] {
    TParamList* list = &formula.Params();
    TParam* found = nullptr;
    size_t start = 0;
    while (list) {
      // For "Shape/Scale" the first pass takes "Shape" and moves start to 6, just after the slash.
      // The second finds no further slash, takes "Scale" and leaves the loop with that parameter
      // in found.
      const size_t slash = path.find('/', start);
      const std::string head = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      found = list->Find(head, nsBoth);
      if (!found || slash == std::string::npos) break;
      if (found->Type() != tyClass) {
        found = nullptr;
        break;
      }
      list = &static_cast<TClassParam*>(found)->Params();
      start = slash + 1;
    }
    if (!found || found->Type() != tyClass) throw std::runtime_error("Cannot set class parameter");
    // When no reference comes back the parameter keeps the class it has.
    if (auto reference = TryLoadClassParamReference(fileName, className))
      static_cast<TClassParam*>(found)->SetClassReference(std::move(reference));
  };
  try {
    apply();
  } catch (const ECompileError&) {
    // One more try after a compile error: the collected errors are cleared and the formula is
    // selected afresh. A second failure goes on to the caller.
    ErrorManager().Clear();
    formula.ForceReselect();
    apply();
  }
}

}  // namespace zv
