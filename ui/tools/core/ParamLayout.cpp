/*
 * Turns the parameter lists of one or more formulas into a vertical run of rows, walking the lists
 * in parallel so that one row stands for the same position in each formula. The free functions
 * classify a parameter and read or set its expanded flag; the planner builds on them. Run clears
 * the previous result and calls LayoutParams, which recurses through LayoutClassParams for nested
 * class parameters. All levels append to the same rows and advance the same FY, the bottom of what
 * is laid out so far. Sizes, scroll position, Reveal and the callbacks must be set before Run, and
 * the results read after it.
 */
#include "ui/tools/core/ParamLayout.h"

#include <algorithm>

#include "compiler/CompImages.h"
#include "compiler/CompParameters.h"
#include "platform/AsciiText.h"

namespace zv {

namespace {

// Indexed directly by TParamRowClass, so the names must stay in the order of the enum.
constexpr const char* RowClassNames[] = {
    "TComplexInterface", "TFloatInterface", "TIntInterface", "TIntEnumInterface", "TBoolInterface",
    "TColorInterface",   "TClassInterface", "TImageInterface", "TFuncInterface", "TColorFuncInterface",
    "THeadingInterface",
};

// The nesting indent of class parameters' rows, in design units.
constexpr int32_t NestIndent = 14;

}  // namespace

const char* RowClassName(TParamRowClass rowClass) { return RowClassNames[rowClass]; }

// An int becomes a choice row only when it has enum names, and an image class gets its own kind
// because its height varies. A type without a case falls to rcHeading.
TParamRowClass RowClassForParam(const TParam& param) {
  switch (param.Type()) {
    case tyComplex: return rcComplex;
    case tyFloat: return rcFloat;
    case tyInt: return static_cast<const TIntParam&>(param).GetInfo().EnumNames.empty() ? rcInt : rcIntEnum;
    case tyBool: return rcBool;
    case tyColor: return rcColor;
    case tyClass: return IsImageClassParam(static_cast<const TClassParam&>(param)) ? rcImage : rcClass;
    case tyFunction: return rcFunc;
    case tyColorFunction: return rcColorFunc;
    default: return rcHeading;
  }
}

int32_t DefaultRowHeight(TParamRowClass rowClass) {
  switch (rowClass) {
    case rcBool: return 22;
    case rcComplex: return 52;
    case rcClass: return 30;
    case rcImage:
    case rcHeading: return -1;
    default: return 26;
  }
}

int32_t RowTabStops(TParamRowClass rowClass) {
  switch (rowClass) {
    case rcComplex: return 2;
    case rcColor:
    case rcHeading: return 0;
    default: return 1;
  }
}

std::string ParamCaption(const TParam& param) {
  const TParamInfo& info = param.Info();
  // A heading of text alone has no caption; its name is a generated one.
  if (!HeadingShowsHeader(param)) return "";
  return info.Caption.empty() ? info.Name : info.Caption;
}

// Guards the casts to TExpandingParam below. SetParamExpanded does nothing for other types, which
// lets SetAllExpanded call it on each parameter unchecked.
bool IsExpandingParam(const TParam& param) { return param.Type() == tyHeading || param.Type() == tyClass; }

bool IsParamExpanded(const TParam& param) {
  return IsExpandingParam(param) && static_cast<const TExpandingParam&>(param).Expanded;
}

void SetParamExpanded(TParam& param, bool expanded) {
  if (IsExpandingParam(param)) static_cast<TExpandingParam&>(param).Expanded = expanded;
}

bool HeadingShowsHeader(const TParam& param) {
  return param.Type() != tyHeading || static_cast<const THeadingParam&>(param).GetInfo().ShowsHeader();
}

// The elements must all be class parameters, as they are cast without a test. Each is compared
// with the first only. Two missing references count as equal, a missing one against a present one
// as different.
bool ClassParamsDiffer(const std::vector<TParam*>& params) {
  if (params.empty()) return false;
  const TClassParamReference* first = static_cast<TClassParam*>(params[0])->ClassReference();
  for (size_t i = 1; i < params.size(); ++i) {
    const TClassParamReference* other = static_cast<TClassParam*>(params[i])->ClassReference();
    if (!first || !other) {
      if (first != other) return true;
      continue;
    }
    if (!SameTextAscii(first->FileName(), other->FileName()) || !SameTextAscii(first->ClassName(), other->ClassName()))
      return true;
  }
  return false;
}

void SetAllExpanded(const std::vector<TParamList*>& lists, bool expanded) {
  for (TParamList* list : lists) {
    if (!list) continue;
    for (int32_t i = 0; i < list->Count(); ++i) {
      TParam* param = list->GetParam(i);
      SetParamExpanded(*param, expanded);
      // Each class parameter's own list goes back in as a list of one. Only the flags change here;
      // a planner's rows stay as they were until its next Run.
      if (param->Type() == tyClass) SetAllExpanded({&static_cast<TClassParam*>(param)->Params()}, expanded);
    }
  }
}

// Only for image and heading rows, since anything but an image is cast to a heading. An expanded
// heading with header and the text "a\nb" has 2 lines: 20 + 10 + 13 * 2 = 56.
int32_t TParamLayoutPlanner::ModelHeight(const TLayoutRow& row) {
  const TParam& param = *row.Params.front();
  if (row.Class == rcImage) return 6 + 32;
  const std::string& text = static_cast<const THeadingParam&>(param).GetInfo().Text;
  const bool header = HeadingShowsHeader(param) && param.Visible();
  const bool textShown = param.Visible() && IsParamExpanded(param) && !text.empty();
  const int32_t lines = 1 + static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
  return (header ? 20 : 0) + (textShown ? 10 + 13 * lines : 0);
}

void TParamLayoutPlanner::Run(const std::vector<TParamList*>& lists) {
  FRows.clear();
  FLines.clear();
  FScrollAdjustment = 0;
  if (lists.empty()) {
    FY = 0;
    return;
  }
  // The first row starts 6 below the top of the content. With a scroll position of 100, FY starts
  // at -94, so rows scrolled out above get negative tops.
  FY = 6 - ScrollPosition;
  LayoutParams(lists, 0);
}

// Needs at least one list. Lists of different length give no rows at all. The section state is
// local to the call, so a heading among nested class parameters neither opens nor closes a section
// of the outer list.
void TParamLayoutPlanner::LayoutParams(const std::vector<TParamList*>& lists, int32_t indent) {
  const int32_t count = lists[0]->Count();
  for (const TParamList* list : lists)
    if (list->Count() != count) return;
  bool open = true;
  bool revealing = false;
  int32_t revealLimit = 0;
  for (int32_t j = 0; j < count; ++j) {
    std::vector<TParam*> params;
    params.reserve(lists.size());
    for (const TParamList* list : lists) params.push_back(list->GetParam(j));
    TParam& first = *params[0];
    // Types that differ end the rows here.
    if (std::any_of(params.begin(), params.end(), [&](const TParam* p) { return p->Type() != first.Type(); })) return;
    // The first formula alone decides visibility. A hidden heading is skipped before it can start
    // a section, so the parameters after it still follow the previous heading.
    if (!first.Visible()) continue;
    bool opensSection = false;
    if (first.Type() == tyHeading && HeadingShowsHeader(first)) {
      opensSection = true;
      // The section counts as open when it is expanded in at least one of the formulas. The
      // heading's own row is laid out either way, so that a closed section can be opened again.
      open = std::any_of(params.begin(), params.end(), [](const TParam* p) { return IsParamExpanded(*p); });
      revealing = &first == Reveal;
      if (revealing) revealLimit = FY;
    }
    if (!opensSection && !open) continue;
    // A class that can't be selected gets no row of its own. Its parameters appear at the same
    // indent, whatever its expanded flag says.
    if (first.Type() == tyClass && !static_cast<TClassParam&>(first).GetInfo().Selectable) {
      LayoutClassParams(params, indent);
      continue;
    }
    TLayoutRow row{RowClassForParam(first), params, indent, FY, 0, false};
    const int32_t defaultHeight = DefaultRowHeight(row.Class);
    int32_t bottom = FY;
    if (defaultHeight != -1) {
      row.Height = Scale(defaultHeight);
      bottom = FY + row.Height;
    }
    // A row of variable height must be materialised even out of view, because the tops of the rows
    // below depend on it. Rows of a revealed section are too, since they are about to scroll into
    // view. For the others, a bottom of 0 lies just above the client area.
    if (defaultHeight == -1 || revealing || (bottom >= 1 && FY < ClientHeight)) {
      row.Materialised = true;
      int32_t height = Materialise ? Materialise(row) : -1;
      // A negative result from the callback means it gave no height, so the default or the model
      // height is used.
      if (height < 0) height = defaultHeight == -1 ? Scale(ModelHeight(row)) : row.Height;
      row.Height = height;
      bottom = FY + height;
      if (revealing) {
        // Each row of the revealed section overwrites the adjustment, which is capped at the
        // heading's top so the heading is not pushed out of view. With ClientHeight 300 and the
        // heading at 250, a bottom of 340 gives 40 and a bottom of 600 gives 250. A heading at -50
        // gives -50, which scrolls back up.
        int32_t adjustment = std::max(bottom - ClientHeight, 0);
        adjustment = std::min(adjustment, revealLimit);
        FScrollAdjustment = adjustment;
      }
    }
    FRows.push_back(row);
    FY = bottom;
    if (first.Type() == tyClass &&
        std::any_of(params.begin(), params.end(), [](const TParam* p) { return IsParamExpanded(*p); })) {
      const int32_t classBottom = FY;
      LayoutClassParams(params, indent + Scale(NestIndent));
      // Adding the scroll position makes the line independent of scrolling: a top of 40 at scroll
      // position 100 is stored as 140. No line is added when the nested pass produced no height.
      if (FY > classBottom) FLines.push_back({indent, classBottom + ScrollPosition, FY + ScrollPosition});
    }
  }
}

// Classes that differ have no common parameters to show side by side, so nothing is laid out below
// them.
void TParamLayoutPlanner::LayoutClassParams(const std::vector<TParam*>& params, int32_t indent) {
  if (ClassParamsDiffer(params)) return;
  std::vector<TParamList*> lists;
  lists.reserve(params.size());
  for (TParam* param : params) lists.push_back(&static_cast<TClassParam*>(param)->Params());
  LayoutParams(lists, indent);
}

}  // namespace zv
