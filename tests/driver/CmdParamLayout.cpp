// param-layout FILE ENTRY [--also ENTRY]... [--param NAME=VALUE]... [--collapse NAME]... [--expand-all]
//   [--reveal NAME] --client-height H --scroll Y:
// lays out the parameters of the entry as the formula parameter panel does (one design unit one
// pixel) and prints one line per row: "Y<TAB>HEIGHT<TAB>INDENT<TAB>CLASS<TAB>CAPTION<TAB>SHOWN", SHOWN
// 1 when the row lies in the view (or must be measured) and so gets controls. Then the tree lines as
// "line<TAB>X<TAB>TOP<TAB>BOTTOM" and "end<TAB>BOTTOM<TAB>SCROLL-ADJUSTMENT". Each --also adds the
// formula of another entry of the file, shown together as several selected layers are. --collapse
// and --reveal name a heading by caption or a class parameter by name, at any depth; --param values
// are set in every formula.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompParameters.h"
#include "platform/AsciiText.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverEntries.h"
#include "tests/driver/DriverFormula.h"
#include "ui/tools/core/ParamLayout.h"

namespace zv::driver {
namespace {

// Every heading or class parameter whose caption or name is the given one, at any depth.
void FindNamed(TParamList& list, const std::string& name, std::vector<TParam*>& found) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    TParam* param = list.GetParam(i);
    if (IsExpandingParam(*param) &&
        (SameTextAscii(param->Info().Name, name) || SameTextAscii(param->Info().Caption, name)))
      found.push_back(param);
    if (param->Type() == tyClass) FindNamed(static_cast<TClassParam*>(param)->Params(), name, found);
  }
}

int32_t Number(const std::string& text) {
  try {
    size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  throw UsageError{"not a number: " + text};
}

int Run(const Arguments& arguments) {
  TFormulaOptions options;
  const Arguments args = ParseFormulaOptions(arguments, options, true);
  std::vector<std::string> entries, collapse;
  std::string reveal;
  bool expandAll = false;
  int32_t clientHeight = -1, scroll = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      return args[++i];
    };
    if (a == "--also")
      entries.push_back(value());
    else if (a == "--collapse")
      collapse.push_back(value());
    else if (a == "--reveal")
      reveal = value();
    else if (a == "--expand-all")
      expandAll = true;
    else if (a == "--client-height")
      clientHeight = Number(value());
    else if (a == "--scroll")
      scroll = Number(value());
    else if (a.rfind("--", 0) == 0)
      throw UsageError{"unknown option " + a};
    else
      entries.push_back(a);
  }
  if (entries.size() < 2 || clientHeight < 0) throw UsageError{};
  const std::string file = entries[0];
  entries.erase(entries.begin());
  const size_t slash = file.find_last_of('/');
  const TRunFolderHooks hooks(slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1));

  std::vector<std::unique_ptr<TCompiledFormula>> formulas;
  std::vector<TParamList*> lists;
  for (const std::string& entry : entries) {
    bool classLibrary = false;
    auto configuration = ConfigurationForFile(file, classLibrary);
    if (classLibrary) throw UsageError{"a class library has no parameters to lay out"};
    formulas.push_back(std::make_unique<TCompiledFormula>(file, entry, options, std::move(configuration)));
    lists.push_back(&formulas.back()->Compiler()->Params());
  }
  TParam* revealed = nullptr;
  for (TParamList* list : lists) {
    std::vector<TParam*> found;
    for (const std::string& name : collapse) FindNamed(*list, name, found);
    for (TParam* param : found) SetParamExpanded(*param, false);
    if (!reveal.empty() && !revealed) {
      std::vector<TParam*> named;
      FindNamed(*list, reveal, named);
      if (!named.empty()) revealed = named.front();
    }
  }

  if (expandAll) SetAllExpanded(lists, true);

  TParamLayoutPlanner planner;
  planner.ClientHeight = clientHeight;
  planner.ScrollPosition = scroll;
  planner.Reveal = revealed;
  planner.Run(lists);
  for (const TLayoutRow& row : planner.Rows())
    std::printf("%d\t%d\t%d\t%s\t%s\t%d\n", row.Top, row.Height, row.Indent, RowClassName(row.Class),
                ParamCaption(*row.Params.front()).c_str(), row.Materialised ? 1 : 0);
  for (const TTreeLine& line : planner.TreeLines()) std::printf("line\t%d\t%d\t%d\n", line.X, line.Top, line.Bottom);
  std::printf("end\t%d\t%d\n", planner.Bottom(), planner.ScrollAdjustment());
  return 0;
}

Registration reg("param-layout",
                 "param-layout FILE ENTRY [--also ENTRY]... [--param NAME=VALUE]... [--collapse NAME]... "
                 "[--expand-all] [--reveal NAME] --client-height H --scroll Y",
                 &Run);

}  // namespace
}  // namespace zv::driver
