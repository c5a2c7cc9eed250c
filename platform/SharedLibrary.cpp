/*
 * Loads a library in the constructor and looks up its functions by name in Address, turning a
 * loader failure into an exception that names the feature in need.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include "platform/UserFolders.h"

namespace zv {

TSharedLibrary::TSharedLibrary(const std::string& name, const std::string& feature) : FName(name), FFeature(feature) {
  // RTLD_LOCAL: the library's own symbols stay out of the lookups of libraries opened later.
  FHandle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    // Reading the loader's message also clears it, so it is fetched once and kept for both the
    // test and the text.
    const char* reason = ::dlerror();
    throw ESharedLibraryError(feature + " needs the library \"" + name + "\", which could not be loaded" +
                              (reason ? std::string(": ") + reason : std::string(".")));
  }
}

void* TSharedLibrary::Address(const char* symbol) const {
  ::dlerror();
  void* address = ::dlsym(FHandle, symbol);
  if (!address)
    throw ESharedLibraryError(FFeature + " needs the function \"" + symbol + "\" of the library \"" + FName +
                              "\", which it lacks.");
  return address;
}

std::string ProgramModulePath(const std::string& fileName) { return ExecutableFolder() + "/" + fileName; }

}  // namespace zv
