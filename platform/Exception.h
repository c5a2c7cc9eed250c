#pragma once
// The base of every exception the program raises: it carries a message a user can read.
#include <stdexcept>
#include <string>

namespace zv {

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A silent abort: handlers drop it without showing anything.
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
};

}  // namespace zv

namespace zv {

// A text that does not convert to the number or date asked for.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// The system could not supply memory.
class EOutOfMemory : public Exception {
public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// A system call failed; the message holds the system's reason.
class EOSError : public Exception {
public:
  using Exception::Exception;
};

}  // namespace zv
