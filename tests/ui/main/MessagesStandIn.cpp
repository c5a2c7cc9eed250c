// The compiler messages window belongs to the editor, which these tests do not link: a stand-in of its
// class name keeps its place in the dock, so the tests see the nine windows the program has.
#include "tests/ui/main/MessagesStandIn.h"

#include "ui/main/ToolStandIns.h"

namespace zv::test {

class TMessagesToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};

void RegisterMessagesStandIn() {
  if (!ToolWindows().Find("TMessagesToolForm"))
    RegisterToolWindow<TMessagesToolForm>(QStringLiteral("Compiler Messages"), true);
}

}  // namespace zv::test

#include "MessagesStandIn.moc"
