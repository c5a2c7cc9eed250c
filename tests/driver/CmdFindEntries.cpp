// find-entries TYPE FOLDER [--title T] [--comments T] [--identifier T] [--author T] [--formulas T] [--in T]
// [--files T] [--no-subfolders] [--base-class FILE:CLASS] [--search-folder F]...: finds the entries of
// TYPE (parameter, gradient, transformation, formula, coloring, class) in FOLDER. One line per result:
// file (relative to FOLDER), identifier, title, author and comments, separated by tabs, in the order
// the search finds them (subfolders first, names in order); then "found N".
#include <cstdio>
#include <map>
#include <string>

#include "foundation/GenUtils.h"
#include "framework/GenFileTypes.h"
#include "tests/driver/Driver.h"
#include "ui/browser/core/FindEntries.h"

namespace zv::driver {

using enum TFileTypeIndex;

namespace {

int RunFindEntries(const Arguments& args) {
  if (args.size() < 2) throw UsageError{};
  static const std::map<std::string, TFileTypeIndex> types = {{"parameter", ftParameter},   {"gradient", ftGradient},
                                                   {"transformation", ftTransformation}, {"formula", ftFormula},
                                                   {"coloring", ftColoring},     {"class", ftClassLibrary}};
  const auto type = types.find(args[0]);
  if (type == types.end()) throw UsageError{"unknown type " + args[0]};
  TFindCriteria criteria;
  std::vector<std::string> searchFolders;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--no-subfolders") {
      criteria.IncludeSubfolders = false;
      continue;
    }
    if (i + 1 >= args.size()) throw UsageError{option + " needs a value"};
    const std::string& value = args[++i];
    if (option == "--title") criteria.Title = value;
    else if (option == "--comments") criteria.Comments = value;
    else if (option == "--identifier") criteria.Identifier = value;
    else if (option == "--author") criteria.Author = value;
    else if (option == "--formulas") criteria.Formulas = value;
    else if (option == "--in") criteria.FormulaFile = value;
    else if (option == "--files") criteria.Files = value;
    else if (option == "--base-class") criteria.BaseClass = value;
    else if (option == "--search-folder") searchFolders.push_back(value);
    else throw UsageError{"unknown option " + option};
  }
  const std::string folder = AddTrailingDelimiter(args[1]);
  TEntrySearch search(FileTypeList().GetFileType(type->second), criteria);
  search.SearchFolders = searchFolders;
  search.OnResult = [&](const TFindResult& result) {
    const std::string file = result.File.compare(0, folder.size(), folder) == 0 ? result.File.substr(folder.size())
                                                                                 : result.File;
    std::printf("%s\t%s\t%s\t%s\t%s\n", file.c_str(), result.Identifier.c_str(), result.Title.c_str(),
                result.Author.c_str(), result.Description.c_str());
  };
  search.SearchFolder(folder);
  std::printf("found %d\n", search.ResultCount());
  return 0;
}

const Registration registration("find-entries",
                                "find-entries TYPE FOLDER [--title T] [--comments T] [--identifier T] [--author T] "
                                "[--formulas T] [--in T] [--files T] [--no-subfolders] [--base-class FILE:CLASS] "
                                "[--search-folder F]...",
                                RunFindEntries);

}  // namespace
}  // namespace zv::driver
