#pragma once
// A shared library the program opens only when a feature first needs it, so that its load (and
// everything it pulls in) stays off the program's start. Opening is once per library and process; a
// library stays loaded until the process ends, since code and objects from it may live that long.
#include <string>

#include "platform/Exception.h"

namespace zv {

// A library that could not be opened, or lacks a function asked for; the message names it and gives
// the loader's reason.
class ESharedLibraryError : public Exception {
 public:
  using Exception::Exception;
};

class TSharedLibrary {
 public:
  // Opens the library by the name the loader searches for (a soname) or by a path; the feature names
  // what needs it, for the message when that fails.
  TSharedLibrary(const std::string& name, const std::string& feature);
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;

  const std::string& Name() const { return FName; }

  // The address of an exported function; raises ESharedLibraryError when the library has none.
  void* Address(const char* symbol) const;
  template <class F>
  F* Function(const char* symbol) const {
    return reinterpret_cast<F*>(Address(symbol));
  }

 private:
  std::string FName;
  std::string FFeature;
  void* FHandle = nullptr;
};

// The path of one of the program's own modules: they lie beside the program's file.
std::string ProgramModulePath(const std::string& fileName);

}  // namespace zv
