// Libraries opened at first use: what opens, and the message a user reads when one cannot be opened.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/SharedLibrary.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// The version check reads only the first two characters, so that every 1.x release passes: "1.3.1"
// gives "1.".
TEST(SharedLibrary, OpensALibraryByItsSonameAndCallsItsFunction) {
  const TSharedLibrary library("libz.so.1", "Reading archives");
  // The C signature is spelled out here because the library exports the symbol by name only,
  // without its type.
  auto* version = library.Function<const char*()>("zlibVersion");
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  EXPECT_EQ(library.Name(), "libz.so.1");
}

TEST(SharedLibrary, AFailureNamesTheFeatureTheLibraryAndTheReason) {
  const test::TempFolder folder;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // loader is given the file.
  std::ofstream(folder / "text.so") << "not a library\n";
  struct TCase {
    const char* Name;
    std::string Library;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases{
      {"an unknown soname",
       "libzv-absent.so.7",
       {"Printing needs the library \"libzv-absent.so.7\"", "could not be loaded: "}},
      {"a missing file",
       folder / "absent.so",
       {"Printing needs the library \"" + folder / "absent.so", "No such file"}},
      {"a file that is no library",
       folder / "text.so",
       {"Printing needs the library \"" + folder / "text.so", "could not be loaded: "}},
  };
  // A library that opens is recorded as a failure and the loop goes on, so one run reports on all
  // the cases.
  for (const TCase& c : cases) {
    try {
      TSharedLibrary library(c.Library, "Printing");
      ADD_FAILURE() << c.Name << ": opened";
    } catch (const ESharedLibraryError& error) {
      for (const std::string& part : c.Expected)
        EXPECT_NE(error.Message().find(part), std::string::npos) << c.Name << ": " << error.Message();
    }
  }
}

TEST(SharedLibrary, AMissingFunctionIsAnErrorNamingIt) {
  // Opened outside the try block, so a failure to load cannot pass for the missing function's
  // error.
  const TSharedLibrary library("libz.so.1", "Reading archives");
  try {
    library.Address("zvNoSuchFunction");
    ADD_FAILURE() << "found";
  } catch (const ESharedLibraryError& error) {
    EXPECT_EQ(error.Message(),
              "Reading archives needs the function \"zvNoSuchFunction\" of the library \"libz.so.1\", which it lacks.");
  }
}

TEST(SharedLibrary, AProgramModuleLiesBesideTheProgram) {
  const std::string path = ProgramModulePath("zv5-x.so");
  // The slash found by rfind stays in the tail: "/a/b/zv5-x.so" gives "/zv5-x.so".
  EXPECT_EQ(path.substr(path.rfind('/')), "/zv5-x.so");
  // The folder is recognised by the test program's own file in it, so renaming tests_platform
  // breaks this check.
  EXPECT_TRUE(std::filesystem::exists(path.substr(0, path.rfind('/')) + "/tests_platform"));
}

}  // namespace
}  // namespace zv
