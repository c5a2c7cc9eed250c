#include "foundation/CommonThreads.h"
#include "foundation/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/CommonClasses.h"
#include "foundation/GuiHooks.h"

namespace zv {

namespace {

// Nice value of the process when it started: thread priorities are relative to it.
const int baseNice = getpriority(PRIO_PROCESS, 0);

// Nice increments for the indexes below normal; idle runs under SCHED_IDLE.
constexpr int niceOfIndex[7] = {19, 10, 5, 0, 0, 0, 0};

void SetThreadPriorityOf(pid_t tid, int index) {
  index = std::clamp(index, 0, 6);
  sched_param param{};
  // Failures are ignored: a priority is a hint, and raising one back needs privileges.
  if (index == tpIdle) {
    sched_setscheduler(tid, SCHED_IDLE, &param);
  } else {
    if (sched_getscheduler(tid) == SCHED_IDLE) sched_setscheduler(tid, SCHED_OTHER, &param);
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(baseNice + niceOfIndex[index], 19));
  }
}

}  // namespace

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

void SetCurrentThreadPriority(int index) { SetThreadPriorityOf(static_cast<pid_t>(CurrentThreadId()), index); }

int CurrentThreadPriority() {
  if (sched_getscheduler(0) == SCHED_IDLE) return tpIdle;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, CurrentThreadId()) - baseNice;
  if (nice >= 10) return tpLowest;
  if (nice >= 5) return tpLower;
  return tpNormal;
}

TCommonThread::TCommonThread(bool createSuspended) : FCreatedSuspended(createSuspended) {}

TCommonThread::~TCommonThread() {
  // Owners free started threads through Free, which terminates them while the object is whole;
  // this only makes sure no thread outlives its object.
  TerminateAndWait();
  std::lock_guard guard(FHandleLock);
  if (FJoinable && !pthread_equal(FHandle, pthread_self())) pthread_join(FHandle, nullptr);
  FJoinable = false;
}

void TCommonThread::TerminateAndWait() {
  if (FStarted && !FFinished) {
    TCommonThread::Terminate();
    WaitFor();
  }
}

void TCommonThread::Free() {
  if (FStarted && !FFinished) {
    Terminate();
    WaitFor();
  }
  delete this;
}

void TCommonThread::AfterConstruction() {
  if (!FCreatedSuspended) Resume();
}

void TCommonThread::Resume() {
  std::lock_guard guard(FHandleLock);
  if (--FSuspendCount > 0 || FStarted) return;
  pthread_attr_t attributes;
  int result = pthread_attr_init(&attributes);
  if (result == 0) {
    if (FStackSize != 0) result = pthread_attr_setstacksize(&attributes, FStackSize);
    if (result == 0) result = pthread_create(&FHandle, &attributes, &TCommonThread::ThreadEntry, this);
    pthread_attr_destroy(&attributes);
  }
  if (result != 0) {
    ++FSuspendCount;
    throw EOSError("Could not start a thread");
  }
  FJoinable = true;
  FStarted = true;
}

void TCommonThread::SetPriority(int index) {
  FPriority = std::clamp(index, 0, 6);
  const uint32_t tid = FThreadId;
  if (tid != 0 && !FFinished) SetThreadPriorityOf(static_cast<pid_t>(tid), FPriority);
}

int32_t TCommonThread::WaitFor() {
  std::unique_lock guard(FHandleLock);
  if (FJoinable && !pthread_equal(FHandle, pthread_self())) {
    pthread_join(FHandle, nullptr);
    FJoinable = false;
  }
  return FReturnValue;
}

void TCommonThread::HandleException(std::exception_ptr error) {
  GuiErrorReports().ShowErrorBox("Thread Error", ExceptionMessage(error) + ".");
}

void* TCommonThread::ThreadEntry(void* thread) {
  ThreadProc(static_cast<TCommonThread*>(thread));
  return nullptr;
}

void TCommonThread::ThreadProc(TCommonThread* thread) {
  thread->FThreadId = CurrentThreadId();
  // Linux threads inherit the creator's priority; start from the one asked for.
  SetThreadPriorityOf(static_cast<pid_t>(thread->FThreadId), thread->FPriority);
  try {
    thread->Execute();
  } catch (...) {
    try {
      thread->HandleException(std::current_exception());
    } catch (...) {
      // A failing handler must not end the process.
    }
  }
  const bool freeOnTerminate = thread->FFreeOnTerminate;
  thread->FFinished = true;
  if (freeOnTerminate) {
    // Resume may still be storing the handle; wait for it, then let go of the handle.
    {
      std::lock_guard guard(thread->FHandleLock);
      if (thread->FJoinable) pthread_detach(thread->FHandle);
      thread->FJoinable = false;
    }
    delete thread;
  }
}

}  // namespace zv
