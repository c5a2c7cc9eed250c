#pragma once
// One thread with a stack of a chosen size that runs the inputs of a fuzz target in turn, as the
// program's calculation threads run formulas: a thread per input would cost the sanitizer more than
// the work. Never destroyed by its users: its thread waits on it until the process ends.
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace zv::fuzz {

class TFuzzWorker {
public:
  explicit TFuzzWorker(size_t stackSize) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    pthread_create(&thread, &attributes, &Loop, this);
    pthread_attr_destroy(&attributes);
    pthread_detach(thread);
  }

  // Runs the work on the worker's thread and returns when it is done.
  void Run(const std::function<void()>& work) {
    std::unique_lock<std::mutex> lock(FLock);
    FWork = &work;
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return FWork == nullptr; });
  }

private:
  static void* Loop(void* data) {
    auto& worker = *static_cast<TFuzzWorker*>(data);
    std::unique_lock<std::mutex> lock(worker.FLock);
    for (;;) {
      worker.FChanged.wait(lock, [&] { return worker.FWork != nullptr; });
      (*worker.FWork)();
      worker.FWork = nullptr;
      worker.FChanged.notify_all();
    }
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  const std::function<void()>* FWork = nullptr;  // guarded by FLock
};

}  // namespace zv::fuzz
