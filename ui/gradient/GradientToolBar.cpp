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

// The buttons left to right, named after their glyphs; an empty name separates two groups.
const struct {
  const char* Name;
  const char* Id;
} ToolButtons[] = {
    {"NewFractal", "File.New.Fractal"},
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
    {"Gradient", "GradientEditor.Gradient"},
    {"", ""},
    {"SelectColor", "GradientEditor.SelectColor"},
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
  }
  layout->addStretch();
}

}  // namespace zv
