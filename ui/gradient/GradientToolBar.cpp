#include "ui/gradient/GradientToolBar.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <string>
#include <string_view>

#include "framework/controls/AdvArtwork.h"
#include "framework/controls/Commands.h"
#include "ui/gradient/GradientArtwork.h"

namespace zv {

namespace {

// The buttons left to right, named after their glyphs; an empty name separates two groups. A button
// whose tip is not its command's caption and keys (a shared command's short caption, the fractal
// window's key, Enter for Return) names it.
const struct {
  const char* Name;
  const char* Id;
  const char* Tip = nullptr;
} ToolButtons[] = {
    {"NewFractal", "File.New.Fractal", "New Fractal (Ctrl+N)"},
    {"Open", "File.Open"},
    {"Browse", "File.Browse"},
    {"Save", "File.Save"},
    {"", ""},
    {"Undo", "GradientEditor.Undo"},
    {"Redo", "GradientEditor.Redo"},
    {"Copy", "GradientEditor.Copy"},
    {"Paste", "GradientEditor.Paste"},
    {"", ""},
    {"Fractal", "GradientEditor.Fractal"},
    {"Gradient", "GradientEditor.Gradient", "Gradient (F4)"},
    {"", ""},
    {"SelectColor", "GradientEditor.SelectColor", "Select Color (Ctrl+Enter)"},
    {"RandomizeColor", "GradientEditor.RandomizeColor"},
    {"Eyedropper", "GradientEditor.Eyedropper"},
    {"", ""},
    {"Insert", "GradientEditor.Insert"},
    {"Delete", "GradientEditor.Delete"},
    {"", ""},
    {"Link", "GradientEditor.Link"},
    {"Smooth", "GradientEditor.Smooth"},
    {"", ""},
    {"Help", "GradientEditor.Help"},
};

}  // namespace

TGradientToolBar::TGradientToolBar(QWidget* parent, const TCommandSet& commands) : QWidget(parent) {
  setObjectName(QStringLiteral("ToolBar"));
  hide();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  for (const auto& button : ToolButtons) {
    if (!*button.Name) {
      layout->addSpacing(6);
      continue;
    }
    // The editor's own commands are always there; the shared File commands come with the main window.
    QAction* action = std::string_view(button.Id).starts_with("File.") ? commands.Find(button.Id)
                                                                        : commands.Action(button.Id);
    if (!action) continue;
    // Our own artwork; the caption (with its shortcut) is the tool tip.
    const std::string name = std::string(button.Name) + "Button";
    layout->addWidget(MakeIconToolButton(this, name.c_str(), action, GradientToolIcon(QString::fromLatin1(button.Name))));
    if (button.Tip) action->setToolTip(QString::fromLatin1(button.Tip));
  }
  layout->addStretch();
}

}  // namespace zv
