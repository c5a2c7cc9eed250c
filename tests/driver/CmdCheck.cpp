// zvdriver check FILE ENTRY: runs the compiler front end on one entry of an entry file and prints each
// compiler message as "LINE:COL<TAB>E|W<TAB>NAME<TAB>TEXT", in the error manager's order. The dialect
// follows the file's extension (.zcl colourings, .zxf transformations, .zlb class libraries, formulas
// otherwise); the folder holding FILE is the formula folder that imports search. Fails with the first
// error's text when the entry does not compile.
#include <cstdio>
#include <memory>

#include "compiler/CompCheckerHost.h"
#include "compiler/CompClasses.h"
#include "compiler/CompErrors.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "platform/Stream.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverEntries.h"
#include "tests/support/FormulaFolderHooks.h"

namespace zv::driver {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int Run(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  const std::string& fileName = args[0];
  const std::string folder = FolderOf(fileName);
  const test::FormulaFolderHooks hooks(folder);

  bool classLibrary = false;
  const auto configuration = ConfigurationForFile(fileName, classLibrary);
  // The entry-file cache reads an unreadable file as one without entries: say first what is wrong with
  // the file itself (missing, a folder, a link loop, no regular file).
  TFileStream(fileName, fmOpenRead);
  const TEntryFileHandle file = FileManager().OpenFile(fileName, false);
  const int index = file->IndexOfEntry(args[1], classLibrary);
  if (index < 0) throw Exception("Entry not found: " + args[1]);

  static const char source = 0;
  ErrorManager().SetSource(&source, args[1]);
  ErrorManager().ClearFor(&source);
  TErrorManagerWarnings listener(&source, fileName);
  std::string failure;
  try {
    if (classLibrary) {
      // A class entry compiles into a class, through the class cache as a formula's use would.
      ClassCompilerCache().GetClass(*file, index, &listener);
    } else {
      auto frontEnd = CreateFrontEnd(configuration.get(), nullptr);
      frontEnd->Compile(*file, index, &listener);
    }
  } catch (const ECompileError& error) {
    failure = error.Message();
    ErrorManager().AddMessage(&source, error.Code(), error.Position(), error.Message(), error.FileName());
  }

  const int32_t count = ErrorManager().Count();
  for (int32_t i = 0; i < count; ++i) {
    const TCompilerMessage message = ErrorManager().GetMessage(i);
    const bool isError = message.Kind != TCompilerMessage::mkWarning;
    const std::string name =
        isError ? CompileErrorName(message.ErrorCode) : CompileWarningName(message.WarningCode);
    std::printf("%d:%d\t%s\t%s\t%s\n", message.Position.Line, message.Position.Column, isError ? "E" : "W",
                name.c_str(), message.Text.c_str());
  }
  std::fflush(stdout);
  ErrorManager().ReleaseSource(&source);
  if (!failure.empty()) throw Exception(failure);
  return 0;
}

Registration reg("check", "check FILE ENTRY", &Run);

}  // namespace
}  // namespace zv::driver
