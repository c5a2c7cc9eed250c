#pragma once
// Program-wide helpers: folder abbreviations, CRC-32, the processor-feature byte, angles, English
// dates, copy names, the wait-cursor stack, the crash-report hand-off and small text, file and
// number helpers.
#include <cstdint>
#include <exception>
#include <string>

#include "platform/Exception.h"
#include "platform/Objects.h"

namespace zv {

// Abandons a user action silently.
using EAbortException = EAbort;

// Hands an exception to the crash reporter; never raises. Without an argument: the exception the
// calling thread is handling.
void ShowExceptionReport(std::exception_ptr error);
void ShowExceptionReport();

template <class... Args>
bool SameMethod(const TMethod<Args...>& a, const TMethod<Args...>& b) {
  return a.Code == b.Code && a.Data == b.Data;
}

}  // namespace zv
