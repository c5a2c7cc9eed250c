#pragma once
// What the formula compiler reports to the caller that loads a formula: a parameter reader or render
// server maps class-library file names, and warnings go to whoever shows them.
#include <cstdint>
#include <string>

namespace zv {

struct TSourcePosition;
enum TCompileWarning : int32_t;

class IParserListener {
public:
  virtual ~IParserListener() = default;
  // May replace the name by one that opening finds (embedded entries, a server account's file).
  virtual void ResolveFileName(std::string& fileName) = 0;
  // An empty file name stands for the file being compiled.
  virtual void ReportWarning(TCompileWarning code, TSourcePosition position, const std::string& fileName) = 0;
};

}  // namespace zv
