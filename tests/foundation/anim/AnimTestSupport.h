#pragma once
// A document in miniature for animated-value tests: a controller that records what it reports and
// a container that records what its values tell it.
#include <string>
#include <utility>
#include <vector>

#include "foundation/anim/AnimController.h"

namespace zv::test {

class TRecordingContainer : public TAnimationContainer {
public:
  explicit TRecordingContainer(TAnimationController& controller)
      : TAnimationContainer(TIntfRef<IAnimationController>(&controller)) {}
  void BeforeChange(IInterface*) override { ++BeforeChanges; }
  void ValueChanged(IInterface*) override { ++ValueChanges; }
  int BeforeChanges = 0;
  int ValueChanges = 0;
};

struct TAnimationDocument {
  TAnimationController Controller;
  TRecordingContainer Owner{Controller};
  std::vector<std::pair<int, std::string>> Reports;  // code and caption of each outermost end

  TAnimationDocument() {
    Controller.OnChange = [this](TAnimationController&, uint8_t code, const std::string& caption) {
      Reports.emplace_back(code, caption);
      return static_cast<int32_t>(code);
    };
  }
  IAnimationOwner* OwnerIntf() { return &Owner; }
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const auto& report : Reports) codes.push_back(report.first);
    return codes;
  }
};

}  // namespace zv::test
