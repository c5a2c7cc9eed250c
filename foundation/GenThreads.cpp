/*
 * Sends exceptions that end a thread to the crash reporter, answers interface queries, and runs a
 * single method on a thread of its own.
 */
#include "foundation/GenThreads.h"

#include "foundation/GenUtils.h"

namespace zv {

void TGeneralThread::HandleException(std::exception_ptr error) { ShowExceptionReport(error); }

int32_t TGeneralOwnedLockedThread::QueryInterface(const TGuid& iid, void** object) {
  *object = FindInterface(iid);
  return *object ? S_OK : E_NOINTERFACE;
}

TCallIndirectThread::TCallIndirectThread(int priority, const TThreadMethod& method)
    : TGeneralThread(false), FMethod(method) {
  // Create and CreateWithPriority hand back no pointer, so the thread has to free itself.
  SetFreeOnTerminate(true);
  SetInitialPriority(priority);
}

void TCallIndirectThread::Create(const TThreadMethod& method) {
  NewThread<TCallIndirectThread>(CurrentThreadPriority(), method);
}

void TCallIndirectThread::CreateWithPriority(int priority, const TThreadMethod& method) {
  NewThread<TCallIndirectThread>(priority, method);
}

void TCallIndirectThread::Execute() {
  if (FMethod) FMethod();
}

}  // namespace zv
