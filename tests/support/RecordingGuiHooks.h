/*
 * Puts itself in place through InstallGuiErrorReports on construction and hands the returned
 * pointer back on destruction, so nested instances have to be destroyed in reverse order. Both
 * kinds of report are appended under one lock and read back as copies.
 */
#pragma once
// Hooks that record the error boxes and crash reports the core shows, installed for their lifetime.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/GuiHooks.h"

namespace zv::test {

class RecordingHooks : public TConsoleErrorReports {
public:
  RecordingHooks() : FPrevious(InstallGuiErrorReports(this)) {}
  ~RecordingHooks() override { InstallGuiErrorReports(FPrevious); }
  RecordingHooks(const RecordingHooks&) = delete;
  RecordingHooks& operator=(const RecordingHooks&) = delete;

  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    std::lock_guard guard(FLock);
    // Caption and text share one entry: "Error" and "Disk full" are kept as "Error|Disk full".
    FBoxes.push_back(caption + "|" + text);
  }
  // The first argument is dropped, so tests can compare only the message.
  void ShowExceptionReport(const std::string&, const std::string& message) override {
    std::lock_guard guard(FLock);
    FReports.push_back(message);
  }
  std::vector<std::string> GetBoxes() {
    std::lock_guard guard(FLock);
    return FBoxes;
  }
  std::vector<std::string> GetReports() {
    std::lock_guard guard(FLock);
    return FReports;
  }

private:
  IGuiErrorReports* FPrevious;
  std::mutex FLock;
  std::vector<std::string> FBoxes;
  std::vector<std::string> FReports;
};

}  // namespace zv::test
