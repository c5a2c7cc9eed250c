#pragma once
// What the editor and its print module agree on: the module's file, beside the program, and the two
// functions it exports. Each runs its dialog over the editor window and returns null, or the text of
// the error that stopped it.
namespace zv {

class TEditForm;

constexpr const char* EditorPrintModuleFile = "zv5-print.so";
constexpr const char* EditorPrinterSetupFunction = "ZvEditorPrinterSetup";
constexpr const char* EditorPrintFunction = "ZvEditorPrint";
using TEditorPrintFunction = const char*(TEditForm& form);

}  // namespace zv
