#pragma once
// The program's thread classes: exceptions reported through the crash reporter, a lock that
// outlives the thread, and a method run on a thread of its own.
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

#include "foundation/CommonThreads.h"
#include "platform/Objects.h"

namespace zv {

// Reports the exception that ended Execute through the crash reporter.
class TGeneralThread : public TCommonThread {
public:
  using TCommonThread::TCommonThread;

protected:
  void HandleException(std::exception_ptr error) override;
};

// Adds a lock for the fields a subclass shares with other threads. The thread is ended before
// the lock goes, so it can lock until its last moment.
class TGeneralLockedThread : public TGeneralThread {
public:
  using TGeneralThread::TGeneralThread;
  ~TGeneralLockedThread() override { TerminateAndWait(); }
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

private:
  std::recursive_mutex FLock;
};

// Can be handed out as an interface while its owner frees it (no reference counting).
class TGeneralOwnedLockedThread : public TGeneralLockedThread, public IInterface {
public:
  using TGeneralLockedThread::TGeneralLockedThread;
  int32_t QueryInterface(const TGuid& iid, void** object) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

protected:
  virtual void* FindInterface(const TGuid&) { return nullptr; }
};

using TThreadMethod = std::function<void()>;

// Runs one method on a thread of its own that starts at once and frees itself when done.
class TCallIndirectThread : public TGeneralThread {
public:
  // At the calling thread's priority.
  static void Create(const TThreadMethod& method);
  // At a priority index 0 to 6.
  static void CreateWithPriority(int priority, const TThreadMethod& method);

  TCallIndirectThread(int priority, const TThreadMethod& method);

protected:
  void Execute() override;

private:
  TThreadMethod FMethod;
};

}  // namespace zv
