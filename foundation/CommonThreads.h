#pragma once
// The program's thread base and thread priorities.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <utility>

#include "platform/Objects.h"

namespace zv {

// Priority indexes 0 to 6: idle, lowest, below normal, normal, above normal, highest, time critical.
// Linux lets a thread only lower its priority, so the indexes above normal run as normal.
constexpr int tpIdle = 0;
constexpr int tpLowest = 1;
constexpr int tpLower = 2;
constexpr int tpNormal = 3;
constexpr int tpHigher = 4;
constexpr int tpHighest = 5;
constexpr int tpTimeCritical = 6;

// The kernel's id of the calling thread.
uint32_t CurrentThreadId();

// The priority index the calling thread runs at.
int CurrentThreadPriority();

// The program's thread base. The thread starts when its suspend count falls to 0: through
// AfterConstruction (unless created suspended) or Resume. Construct threads with NewThread or
// MakeThread, which run AfterConstruction once the whole constructor chain has finished, so
// Execute never sees a half-built object. Free a started thread with Free (or TThreadPtr), which
// terminates and waits for it while the object is still whole.
class TCommonThread : public TObject {
public:
  explicit TCommonThread(bool createSuspended);
  ~TCommonThread() override;

  void AfterConstruction();
  void Resume();
  void SetPriority(int index);
  // The stack the thread gets when it starts; 0 (the default) is the system's size. Set it before
  // the thread starts.
  void SetStackSize(size_t bytes) { FStackSize = bytes; }
  size_t GetStackSize() const { return FStackSize; }
  virtual void Terminate() { FTerminated = true; }
  // Waits for the thread to end and returns its exit code; at once for a thread never started.
  int32_t WaitFor();
  // Terminates and waits for a started, unfinished thread, then frees the object.
  void Free();

  bool IsTerminated() const { return FTerminated; }
  bool IsFinished() const { return FFinished; }
  bool IsStarted() const { return FStarted; }
  uint32_t GetThreadId() const { return FThreadId; }
  int32_t GetReturnValue() const { return FReturnValue; }
  void SetReturnValue(int32_t value) { FReturnValue = value; }
  void SetFreeOnTerminate(bool value) { FFreeOnTerminate = value; }
  bool GetFreeOnTerminate() const { return FFreeOnTerminate; }

protected:
  virtual void Execute() = 0;
  // Receives the exception that ended Execute. Shows a "Thread Error" box with its message.
  virtual void HandleException(std::exception_ptr error);

private:
  static void* ThreadEntry(void* thread);
  static void ThreadProc(TCommonThread* thread);

  const bool FCreatedSuspended;
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FFreeOnTerminate{false};
  pthread_t FHandle{};
  bool FJoinable = false;  // FHandle names a thread that nobody joined or detached yet
  size_t FStackSize = 0;
  std::atomic<int32_t> FReturnValue{0};
  int32_t FSuspendCount = 1;
  std::atomic<bool> FTerminated{false};
  std::atomic<uint32_t> FThreadId{0};
  std::atomic<bool> FStarted{false};
  std::atomic<int> FPriority{tpNormal};
  std::mutex FHandleLock;  // guards FHandle, FJoinable and the start; the thread takes it before freeing itself

protected:
  // For destructors of subclasses with fields the running thread uses: ends the thread first.
  void TerminateAndWait();
  void SetInitialPriority(int index) { FPriority = index; }
};

// Deleter for thread objects: Free, not plain delete.
struct TThreadDeleter {
  void operator()(TCommonThread* thread) const { thread->Free(); }
};
template <class T>
using TThreadPtr = std::unique_ptr<T, TThreadDeleter>;

// Constructs a thread and then lets it start (unless created suspended). NewThread suits threads
// that free themselves; MakeThread gives the owner a pointer that frees it properly.
template <class T, class... Args>
T* NewThread(Args&&... args) {
  T* thread = new T(std::forward<Args>(args)...);
  thread->AfterConstruction();
  return thread;
}
template <class T, class... Args>
TThreadPtr<T> MakeThread(Args&&... args) {
  return TThreadPtr<T>(NewThread<T>(std::forward<Args>(args)...));
}

}  // namespace zv
