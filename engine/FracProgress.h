#pragma once
// The process-wide reporter of long tasks (loading, saving, exporting): nested tasks with one
// caption, a percentage, and the wait cursor while a task runs.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Objects.h"

namespace zv {

// Kinds of a progress report.
constexpr int32_t pkBegin = 0;
constexpr int32_t pkProgress = 1;
constexpr int32_t pkEnd = 2;

// (sender, kind, text, percent)
using TProgressEvent = std::function<void(TObject* sender, int32_t kind, const std::string& text, int32_t percent)>;

// Used from the main thread only. Reports come only from the outermost task, and only while a
// handler is assigned.
class TProgressManager : public TObject {
public:
  TProgressEvent OnProgress;

  void BeginTask(const std::string& caption);
  void SetProgress(int32_t percent);
  void EndTask();

  int32_t GetNesting() const { return FNesting; }
  const std::string& GetCaption() const { return FCaption; }

private:
  void Report(int32_t kind, int32_t percent);

  std::string FCaption;
  int32_t FNesting = 0;
};

// The one manager of the process, made at first use.
TProgressManager& ProgressManager();

// A task of the process's manager, ended however the work ends.
class TProgressTask {
public:
  explicit TProgressTask(const std::string& caption) { ProgressManager().BeginTask(caption); }
  ~TProgressTask() { ProgressManager().EndTask(); }
  TProgressTask(const TProgressTask&) = delete;
  TProgressTask& operator=(const TProgressTask&) = delete;
};

}  // namespace zv
