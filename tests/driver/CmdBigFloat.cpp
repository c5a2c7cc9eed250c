// zvdriver bigfloat: reads lines "DIGITS OP A [B]" from standard input and prints, per line, the
// result's decimal text or "error: MESSAGE". A and B are read with Parse at DIGITS.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/bigfloat/HugeMath.h"
#include "tests/driver/Driver.h"

namespace {

using zv::THugeFloatMath;

// A malformed line. Run catches it per line, so the lines after it are still evaluated.
struct LineError {
  std::string message;
};

std::string Evaluate(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  // Splitting at white space lets fields be separated by several blanks; an empty line yields no
  // fields and is reported as an error.
  for (std::string field; in >> field;) fields.push_back(field);
  if (fields.size() < 3 || fields.size() > 4) throw LineError{"expected DIGITS OP A [B]"};
  int32_t digits = 0;
  const std::string& digitText = fields[0];
  auto [end, ec] = std::from_chars(digitText.data(), digitText.data() + digitText.size(), digits);
  if (ec != std::errc() || end != digitText.data() + digitText.size()) throw LineError{"invalid DIGITS"};
  const std::string& op = fields[1];
  static const std::vector<std::string> binary = {"add", "sub", "mul", "div", "atan2"};
  static const std::vector<std::string> unary = {"sqr", "recip", "sqrt", "sin", "cos", "tan", "atan",
                                                 "asin", "acos", "ln", "exp", "parse"};
  // known covers only the one-operand names, so an operation is unknown when both flags stay
  // false.
  bool isBinary = false, known = false;
  for (const auto& name : binary) isBinary = isBinary || name == op;
  for (const auto& name : unary) known = known || name == op;
  if (!isBinary && !known) throw LineError{"unknown operation '" + op + "'"};
  // Two-operand names need four fields, the others three: "50 add 1" has three fields while
  // isBinary is true, so it is rejected.
  if (isBinary != (fields.size() == 4)) throw LineError{"wrong operand count for '" + op + "'"};
  THugeFloatMath a(digits);
  a.Parse(fields[2]);
  // Created for every operation because tan uses it as scratch space; it is parsed only when the
  // line has a B.
  THugeFloatMath b(digits);
  if (isBinary) b.Parse(fields[3]);
  if (op == "add") a.Add(b);
  else if (op == "sub") a.Subtract(b);
  else if (op == "mul") a.Multiply(b);
  else if (op == "div") a.Divide(b);
  else if (op == "atan2") a.ArcTan2(b);
  else if (op == "sqr") a.Square();
  else if (op == "recip") a.Reciprocal();
  else if (op == "sqrt") a.Sqrt();
  else if (op == "sin") a.Sin();
  else if (op == "cos") a.Cos();
  else if (op == "tan") {
    // The tangent is sine over cosine. Sin overwrites a, so the operand is copied to b first.
    b.Assign(a);
    a.Sin();
    b.Cos();
    a.Divide(b);
  } else if (op == "atan") a.ArcTan();
  else if (op == "asin") a.ArcSin();
  else if (op == "acos") a.ArcCos();
  else if (op == "ln") a.Ln();
  else if (op == "exp") a.Exp();
  // The operations leave their result in a. "parse" matches no branch above, so A comes back as it
  // was read.
  return a.ToString();
}

int Run(const zv::driver::Arguments& args) {
  if (!args.empty()) throw zv::driver::UsageError{"no arguments; lines come from standard input"};
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string out;
    try {
      out = Evaluate(line);
    } catch (const LineError& error) {
      out = "error: " + error.message;
    } catch (const zv::Exception& error) {
      out = "error: " + error.Message();
    }
    // Written by length, so a zero byte echoed in an error message does not cut the line short.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
  }
  // Failed lines show only in the output; they do not change the exit code.
  return 0;
}

zv::driver::Registration reg("bigfloat", "bigfloat  (lines DIGITS OP A [B] on standard input)", &Run);

}  // namespace
