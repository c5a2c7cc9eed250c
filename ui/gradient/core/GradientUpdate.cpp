#include "ui/gradient/core/GradientUpdate.h"

#include <exception>
#include <utility>

namespace zv {

TGradientUpdate::TGradientUpdate(TGradient& gradient)
    : FGradient(&gradient), FOutermost(!gradient.IsUpdating()), FExceptions(std::uncaught_exceptions()) {
  if (FOutermost) {
    FState = gradient.SaveToText("Default");
    FTitle = gradient.GetTitle();
    FComments = gradient.GetComments();
    FModified = gradient.IsModified();
  }
  gradient.BeginUpdate();
}

TGradientUpdate::~TGradientUpdate() {
  if (!FGradient) return;
  if (std::uncaught_exceptions() > FExceptions) {
    CloseFailed();
    return;
  }
  // No exception: a bracket without a caption of its own; what the closing raises is lost here.
  try {
    Close();
  } catch (...) {
  }
}

void TGradientUpdate::Close(const TCaption& caption) {
  TGradient* gradient = std::exchange(FGradient, nullptr);
  if (gradient) gradient->EndUpdate(caption);
}

void TGradientUpdate::CloseFailed() noexcept {
  TGradient* gradient = std::exchange(FGradient, nullptr);
  if (!gradient) return;
  // The work failed: its exception is the one to report, not one of the closing. The half-done change
  // and the state put back reach the table and the listeners, but the history records neither.
  try {
    THistoryList& history = gradient->History();
    const bool recording = history.GetEnabled();
    if (FOutermost) history.SetEnabled(false);
    try {
      gradient->EndUpdate();
      if (FOutermost) {
        gradient->LoadFromText(FState);
        gradient->SetTitle(FTitle);
        gradient->SetComments(FComments);
        gradient->CloseUndoStep();
        gradient->SetModified(FModified);
      }
    } catch (...) {
      history.SetEnabled(recording);
      throw;
    }
    history.SetEnabled(recording);
  } catch (...) {
  }
}

}  // namespace zv
