#pragma once
// Class parameters in parameter text. An Image parameter's value is the file name of its picture; any
// other class parameter's value is its class's entry reference, the class-library file and the class
// name joined by ":". Reading a value selects what it names: the picture is loaded, the class compiled
// through the class cache.
#include <functional>
#include <string>

#include "platform/Exception.h"

namespace zv {

class TClassParam;

// The folder kind of the folder settings that holds images; relative image names are looked for in it
// and its subfolders.
constexpr int ImageFolderKind = 9;

// A file named by a parameter value that is nowhere to be found: "Could not find %s".
class EParamFileNotFound : public Exception {
public:
  explicit EParamFileNotFound(const std::string& what) : Exception("Could not find " + what) {}
};

// Maps a file name from parameter text before it is looked for (a parameter set's reader makes its
// embedded entries available this way).
using TParamFileMapper = std::function<void(std::string& fileName)>;

// The value text of a class parameter. An Image parameter gives its picture's file name, empty when it
// holds none; with withoutFolders a file inside the image folder is given by its name only. Another
// class parameter gives its class's reference (the file by its name only with withoutFolders; a
// built-in class by its name alone), or nothing when the declaration lets no other class be chosen.
std::string ClassParamText(const TClassParam& param, bool withoutFolders = false);

// Selects what the text names for the parameter; an empty text selects the declared default. A missing
// file or entry raises EParamFileNotFound; a file that is no image raises the loader's EImageLoadError;
// a class that does not compile raises its ECompileError, one that does not descend from the declared
// base class EClassIncompatibleError. On any error the parameter keeps its class. The class's compile
// warnings are filed under warningSource (the compiler that owns the parameter), else the parameter.
void ReadClassParamText(TClassParam& param, const std::string& text, const TParamFileMapper& mapper = nullptr,
                        const void* warningSource = nullptr);

}  // namespace zv
