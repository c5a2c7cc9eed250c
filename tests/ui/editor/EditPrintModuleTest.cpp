// Printing lives in a module the program opens at the first Printer Setup or Print: the module the
// build makes opens on its own (everything it needs resolves without the program's code) and exports
// both entry points; without the module, the commands end in an error that names it.
#include <gtest/gtest.h>

#include <QAction>

#include "framework/AdvMessageHook.h"
#include "platform/SharedLibrary.h"
#include "tests/support/TestApplication.h"
#include "ui/editor/EditForm.h"
#include "ui/editor/EditPrintModule.h"

namespace zv {
namespace {

TEST(EditPrintModule, OpensOnItsOwnAndExportsBothEntryPoints) {
  test::EnsureBareApplication();
  const TSharedLibrary module(ZV_PRINT_MODULE, "Printing");
  for (const char* function : {EditorPrinterSetupFunction, EditorPrintFunction})
    EXPECT_NE(module.Function<TEditorPrintFunction>(function), nullptr) << function;
}

TEST(EditPrintModule, WithoutTheModuleEachCommandReportsWhatIsMissing) {
  test::EnsureBareApplication();
  // The test program's folder holds no module beside it.
  auto* editor = new TEditForm;
  for (const char* command : {"Editor.PrinterSetup", "Editor.Print"}) {
    TRecordingMessageHook messages;
    editor->CommandSet().Action(command)->trigger();
    ASSERT_EQ(messages.Calls().size(), 1u) << command;
    const TRecordingMessageHook::Call& shown = messages.Calls().front();
    EXPECT_EQ(shown.type, mtError) << command;
    EXPECT_NE(shown.text.find("Printing needs the library"), std::string::npos) << shown.text;
    EXPECT_NE(shown.text.find(EditorPrintModuleFile), std::string::npos) << shown.text;
  }
  delete editor;
}

}  // namespace
}  // namespace zv
