/*
 * Takes the reporter's place on construction and reinstalls the one it displaced on destruction,
 * so nested instances have to end in reverse order. Messages are added and copied out under one
 * lock.
 */
#pragma once
// Records what the settings stores report, installed for its lifetime.
#include <mutex>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"

namespace zv::test {

class RecordingSettingsReporter final : public ISettingsReporter {
public:
  RecordingSettingsReporter() : FPrevious(InstallSettingsReporter(this)) {}
  ~RecordingSettingsReporter() override { InstallSettingsReporter(FPrevious); }
  RecordingSettingsReporter(const RecordingSettingsReporter&) = delete;
  RecordingSettingsReporter& operator=(const RecordingSettingsReporter&) = delete;

  void ReportProblem(const std::string& message) override {
    std::lock_guard guard(FLock);
    FReports.push_back(message);
  }
  std::vector<std::string> Reports() {
    std::lock_guard guard(FLock);
    // The copy is made before the guard unlocks, so later reports don't change it.
    return FReports;
  }

private:
  ISettingsReporter* FPrevious;
  std::mutex FLock;
  std::vector<std::string> FReports;
};

}  // namespace zv::test
