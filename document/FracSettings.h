#pragma once
// What the document takes from the user's settings: the user's name for the credits, the default
// comments of a new document and the formula folder that embedded formulas are restored into.
#include <string>

namespace zv {

std::string FractalUserName();
std::string FractalDefaultComments();

}  // namespace zv
