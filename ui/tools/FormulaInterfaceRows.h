#pragma once
// Private to the formula panel's files: the helpers its rows and its layout share, and the row for a kind.
#include <QVariant>
#include <memory>
#include <utility>

#include "ui/tools/FormulaInterface.h"

class QWidget;

namespace zv {

namespace formula_panel_detail {

int Scaled(int a);
// The parameter's hint as a control's help text (F1 and What's This show it) and its status text.
void SetHelp(QWidget* control, const TParam& param);
// A new row of the kind's class.
std::unique_ptr<TParamInterface> MakeRow(TFormulaInterface& panel, TParamRowClass rowClass);

}  // namespace formula_panel_detail

// The base row and the row kinds make their controls with it.
template <class W, class... A>
W* TParamInterface::Make(A&&... args) {
  W* widget = new W(std::forward<A>(args)..., &FPanel);
  widget->setProperty("zvRow", QVariant::fromValue(static_cast<QObject*>(this)));
  // A marker fills the gap between the caption's end and the splitter, over neither of them.
  if (auto* control = dynamic_cast<TAnimationControlBase*>(widget)) control->SetIndicatorSpacing(FPanel.Splitter()->width());
  FWidgets.push_back(widget);
  widget->show();
  return widget;
}

using formula_panel_detail::MakeRow;
using formula_panel_detail::Scaled;
using formula_panel_detail::SetHelp;

}  // namespace zv
