#pragma once
// A recorder of the help requests made while it lives, in place of the help viewer.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/controls/AdvDlgs.h"

namespace zv::test {

// Records the help requests as "text:<popup text>", "popup:<context>", "topic:<page>" or
// "context:<context>".
class THelpRecorder final : public IApplicationHelp {
public:
  THelpRecorder() : FPrevious(InstallApplicationHelp(this)) {}
  ~THelpRecorder() override { InstallApplicationHelp(FPrevious); }
  bool ApplicationHelp(std::uint16_t command, std::intptr_t data) override {
    if (command == HELP_TEXTPOPUP)
      Requests.push_back("text:" + std::string(reinterpret_cast<const char*>(data)));
    else if (command == HELP_CONTEXTPOPUP)
      Requests.push_back("popup:" + std::to_string(data));
    else if (command == HELP_TOPIC)
      Requests.push_back("topic:" + std::string(reinterpret_cast<const char*>(data)));
    else
      Requests.push_back("context:" + std::to_string(data));
    return true;
  }
  THelpRecorder(const THelpRecorder&) = delete;
  THelpRecorder& operator=(const THelpRecorder&) = delete;

  std::vector<std::string> Requests;

private:
  IApplicationHelp* FPrevious;
};

}  // namespace zv::test
