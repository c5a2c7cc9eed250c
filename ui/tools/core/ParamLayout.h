#pragma once
// The layout of the formula parameter panel, free of any widget: which parameters of the shown
// formulas get a row, of which kind, at which height and indent; which sections are open; and which
// rows lie in the visible area and so need controls. The panel materialises the rows this planner
// hands it; the test driver prints them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zv {

class TParam;
class TParamList;
class TClassParam;

// The row kinds, one per parameter type (ints with choices and Image class parameters have their own).
enum TParamRowClass : uint8_t {
  rcComplex,
  rcFloat,
  rcInt,
  rcIntEnum,
  rcBool,
  rcColor,
  rcClass,
  rcImage,
  rcFunc,
  rcColorFunc,
  rcHeading,
};

// "TComplexInterface", "TFloatInterface", ...: the row class's name.
const char* RowClassName(TParamRowClass rowClass);
TParamRowClass RowClassForParam(const TParam& param);
// In design units; -1 when the height depends on the content (image and heading rows).
int32_t DefaultRowHeight(TParamRowClass rowClass);
// Tab positions a row takes: complex rows 2, colour and heading rows none, the others 1.
int32_t RowTabStops(TParamRowClass rowClass);

// The shown caption of a parameter: the declared one, else its name.
std::string ParamCaption(const TParam& param);
// Whether a parameter has an expanded flag (headings and class parameters) and its value.
bool IsExpandingParam(const TParam& param);
bool IsParamExpanded(const TParam& param);
void SetParamExpanded(TParam& param, bool expanded);
// Whether a heading shows its arrow, caption and line (it has a caption, or it has no text).
bool HeadingShowsHeader(const TParam& param);
// The collected class parameters refer to different classes (file and name compared without case).
bool ClassParamsDiffer(const std::vector<TParam*>& params);
// Every expanding parameter of the lists to the state, through class parameters at every depth.
void SetAllExpanded(const std::vector<TParamList*>& lists, bool expanded);

// One row of a layout pass.
struct TLayoutRow {
  TParamRowClass Class;
  std::vector<TParam*> Params;  // one per shown formula, same position, same type
  int32_t Indent = 0;           // pixels
  int32_t Top = 0;              // client coordinates
  int32_t Height = 0;
  bool Materialised = false;
};

// A vertical tree line beside nested rows, in content coordinates.
struct TTreeLine {
  int32_t X, Top, Bottom;
  bool operator==(const TTreeLine&) const = default;
};

class TParamLayoutPlanner {
public:
  // Design units to pixels (ScaleForDpi in the panel; unchanged by default).
  std::function<int32_t(int32_t)> Scale = [](int32_t a) { return a; };
  // Called for each row that needs controls, in display order; returns the row's actual height.
  // Without it a row takes its default height, a variable one the height of TextRowHeight.
  std::function<int32_t(const TLayoutRow& row)> Materialise;
  // The height of a variable row when no panel measures it: headings (caption 20, text 10 + lines x
  // 13) and image rows (6 + 32) in design units.
  static int32_t ModelHeight(const TLayoutRow& row);

  int32_t ClientHeight = 0;
  int32_t ScrollPosition = 0;
  // The parameter whose section the pass brings into view; null for none.
  TParam* Reveal = nullptr;

  // Lays out the top-level parameter lists of the shown formulas (one list per formula).
  void Run(const std::vector<TParamList*>& lists);

  const std::vector<TLayoutRow>& Rows() const { return FRows; }
  const std::vector<TTreeLine>& TreeLines() const { return FLines; }
  // The bottom of the last row in client coordinates (the content height is this + scroll position).
  int32_t Bottom() const { return FY; }
  // How far the pass wants the view scrolled to reveal a section.
  int32_t ScrollAdjustment() const { return FScrollAdjustment; }

private:
  void LayoutParams(const std::vector<TParamList*>& lists, int32_t indent);
  void LayoutClassParams(const std::vector<TParam*>& params, int32_t indent);

  std::vector<TLayoutRow> FRows;
  std::vector<TTreeLine> FLines;
  int32_t FY = 0;
  int32_t FScrollAdjustment = 0;
};

}  // namespace zv
