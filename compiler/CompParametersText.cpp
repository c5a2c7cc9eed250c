/*
 * Turns the selection of a class parameter into text and reads such text back. Both directions
 * split into the same two cases: an image parameter is stored as its picture's file name, another
 * one as a file and class reference. Reading passes the file name through the caller's mapper,
 * looks the file up, and hands the new reference to the parameter only as the last step, so a
 * lookup or load that throws leaves the old selection in place.
 */
#include "compiler/CompParametersText.h"

#include <sys/stat.h>

#include <memory>

#include "compiler/CompImages.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/EntryFileHooks.h"
#include "platform/AsciiText.h"

namespace zv {

namespace {

bool IsFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The image folder with its trailing delimiter; empty when none is set.
std::string ImageFolder() { return EntryFileHooks().GetFolder(ImageFolderKind); }

// The folder must end in its delimiter, as ImageFolder supplies it; without that, a file in
// "/img2/" would count as inside "/img". The folder itself is not inside.
bool InsideFolder(const std::string& fileName, const std::string& folder) {
  return !folder.empty() && fileName.size() > folder.size() && StartsWithAscii(fileName, folder);
}

// Null when nothing is selected, and also when the reference is of another kind.
const TConcreteClassParamReference* SelectedReference(const TClassParam& param) {
  return dynamic_cast<const TConcreteClassParamReference*>(param.ClassReference());
}

void SelectDefault(TClassParam& param) {
  param.UpdateValue();
  param.NotifyChange();
}

// A relative name is looked for in the image folder and below it, never in the current folder.
void ReadImageParamText(TClassParam& param, std::string name, const TParamFileMapper& mapper) {
  if (name.empty()) {
    SelectDefault(param);
    return;
  }
  // The mapper may rewrite the name, so it runs before the test for a relative path.
  if (mapper) mapper(name);
  std::string found;
  if (!IsRelativePath(name))
    found = IsFile(name) ? name : "";
  else if (const std::string folder = ImageFolder(); !folder.empty())
    found = FindFileInFolderTree(folder, name);
  if (found.empty()) throw EParamFileNotFound(name);
  param.SetClassReference(CreateImageParamReference(found));
}

}  // namespace

std::string ClassParamText(const TClassParam& param, bool withoutFolders) {
  if (IsImageClassParam(param)) {
    const TSystemImageClass* image = GetImageParamClass(param);
    const std::string fileName = image != nullptr ? image->ImageFileName() : "";
    // With image folder "/img/", "/img/a/b.png" is shortened to "b.png"; reading finds it again
    // because the search covers the subfolders.
    return withoutFolders && InsideFolder(fileName, ImageFolder()) ? ExtractFileName(fileName) : fileName;
  }
  if (!param.GetInfo().Selectable) return "";
  const TConcreteClassParamReference* reference = SelectedReference(param);
  if (reference == nullptr) return "";
  const std::string fileName = reference->Declaration()->GetFileName();
  return JoinEntryReference(withoutFolders ? ExtractFileName(fileName) : fileName, reference->ClassName());
}

void ReadClassParamText(TClassParam& param, const std::string& text, const TParamFileMapper& mapper,
                        const void* warningSource) {
  if (IsImageClassParam(param)) {
    ReadImageParamText(param, text, mapper);
    return;
  }
  if (text.empty()) {
    SelectDefault(param);
    return;
  }
  std::string fileName, className;
  SplitEntryReference(text, fileName, className);
  if (mapper) mapper(fileName);
  if (fileName.empty()) {
    // A class without a file is built in: only the declared default can be named so.
    const TClassParamReference* declared = param.GetInfo().DefaultClass.get();
    const auto* concrete = dynamic_cast<const TConcreteClassParamReference*>(declared);
    if (concrete == nullptr || !concrete->Declaration()->GetFileName().empty() ||
        !SameTextAscii(concrete->ClassName(), className))
      throw EParamFileNotFound(FormatEntryReference(fileName, className, true));
    // Selecting again would rebuild the inner parameters, so a parameter that already holds this
    // class keeps the values set in it.
    if (const auto* current = SelectedReference(param); current == nullptr || !current->SameClass(*concrete))
      SelectDefault(param);
    return;
  }
  std::unique_ptr<TConcreteClassParamReference> reference;
  try {
    FileManager().ResolveFileName(EntryFileHooks().GetFormulaSearchFolders(), fileName, true, className);
    // Compared only after the file name is resolved. A match returns before loading, which keeps
    // the inner values.
    if (const auto* current = SelectedReference(param); current != nullptr && current->Matches(fileName, className))
      return;
    TClassParserListener listener(warningSource != nullptr ? warningSource : &param, mapper);
    reference = LoadClassParamReference(fileName, className, &listener);
  } catch (const EEntryError&) {
    throw EParamFileNotFound(FormatEntryReference(fileName, className, true));
  }
  param.SetClassReference(std::move(reference));
}

}  // namespace zv
