#pragma once
// Priorities of threads the program starts without TCommonThread (std::thread), by the indexes of
// CommonThreads.h (tpIdle to tpTimeCritical).

namespace zv {

// Sets the calling thread's priority index; failures are ignored, as for TCommonThread.
void SetCurrentThreadPriority(int index);

}  // namespace zv
