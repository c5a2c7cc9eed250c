#pragma once
// Class libraries written into a formula folder of their own and compiled through the class cache, each
// class held by a formula's class list as a formula would hold it.
#include <gtest/gtest.h>

#include <string>

#include "compiler/CompObjects.h"
#include "foundation/entries/CompEntries.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"

namespace zv::test {

class ClassLibraryTest : public ::testing::Test {
protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = FFolder / name;
    WriteFile(path, text);
    return path;
  }

  // The compiled class of a class entry.
  TClassDeclaration* Get(const std::string& path, const std::string& className) {
    const TEntryFileHandle file = FileManager().OpenFile(path, false);
    const int index = file->IndexOfEntry(className, true);
    EXPECT_GE(index, 0) << className;
    TClassDeclaration* declaration = ClassCompilerCache().GetClass(*file, index, nullptr);
    FHeld.Add(declaration);
    return declaration;
  }

  // The code of the compile error of a class entry; ceNone when it compiles.
  TCompileError ErrorOf(const std::string& path, const std::string& className, TSourcePosition* position = nullptr) {
    try {
      Get(path, className);
    } catch (const ECompileError& error) {
      if (position) *position = error.Position();
      return error.Code();
    }
    return ceNone;
  }

  TempFolder FFolder;
  FormulaFolderHooks FHooks{FFolder.Path()};
  TFormulaClassDeclarationList FHeld;
};

}  // namespace zv::test
