#pragma once
// The gradient editor's tool bar, shown in the main window while the editor is active: the shared
// File buttons, then the editor's own commands in groups, each button showing its command's action.
#include <QWidget>

namespace zv {

class TCommandSet;

class TGradientToolBar : public QWidget {
public:
  // The buttons of the commands the set holds; a File command the set lacks has no button.
  TGradientToolBar(QWidget* parent, const TCommandSet& commands);
};

}  // namespace zv
