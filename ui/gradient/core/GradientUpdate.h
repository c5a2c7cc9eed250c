#pragma once
// One update of a gradient: opened by the constructor, closed by Close with the step's caption once
// the work succeeded, or by the destructor. A failed update (the destructor runs for an exception, or
// CloseFailed) leaves nothing of what it did: when outermost, the gradient, its table and its undo
// history are as they were when it began. A destructor that runs for no exception closes without a
// caption of its own.
#include <cstdint>
#include <string>

#include "engine/FracGradient.h"

namespace zv {

class TGradientUpdate {
public:
  explicit TGradientUpdate(TGradient& gradient);
  ~TGradientUpdate();
  TGradientUpdate(const TGradientUpdate&) = delete;
  TGradientUpdate& operator=(const TGradientUpdate&) = delete;

  void Close(const TCaption& caption = std::nullopt);
  // For a bracket whose end learns of the failure in a handler, where no exception is unwinding.
  void CloseFailed() noexcept;

private:
  TGradient* FGradient;  // nullptr once closed
  bool FOutermost;
  // The state to go back to; kept only by the outermost update.
  std::string FState, FTitle, FComments;
  bool FModified = false;
  int FExceptions;
};

// Runs the work inside one update of the gradient closed with the caption; a failure closes it as
// TGradientUpdate does.
template <class F>
void InsideGradientUpdate(TGradient& gradient, const TCaption& caption, F&& work) {
  TGradientUpdate update(gradient);
  work();
  update.Close(caption);
}

}  // namespace zv
