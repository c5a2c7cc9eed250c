#pragma once
// The process-wide program information: version, product name, build date, legal notice, title
// and the server-mode flag.
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GenUtils.h"

namespace zv {

class TProgramInformation : public TObject {
public:
  // From the program's version block and command line (the first argument after the program).
  explicit TProgramInformation(const std::vector<std::string>& arguments);

  const TProgramVersion& GetVersion() const { return FVersion; }
  TDateTime GetBuildDate() const { return FBuildDate; }
  const std::string& GetCopyright() const { return FCopyright; }
  const std::string& GetProductName() const { return FProductName; }
  const std::string& GetTitle() const { return FTitle; }
  bool IsServerMode() const { return FServerMode; }

private:
  TProgramVersion FVersion;
  TDateTime FBuildDate;
  std::string FCopyright;
  std::string FProductName;
  std::string FTitle;
  bool FServerMode;
};

// The singleton, created on first use from /proc/self/cmdline.
TProgramInformation& ProgramInformation();
// True when the first argument equals "/server" without regard to ASCII case.
bool IsServerModeArgument(const std::vector<std::string>& arguments);

}  // namespace zv
