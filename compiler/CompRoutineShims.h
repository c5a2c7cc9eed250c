#pragma once
// The C++ side of the run-time routines that call into the program: printing, run-time messages, arrays of
// arbitrary-precision numbers, dynamic arrays, the HSL colour conversions and merges, and gradient colours.
// Generated code calls them under the System V convention with MXCSR at its default; none throws: a
// failure stores its abort code in the running context and the code leaves at its abort test.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/GenColor.h"

namespace zv {

class TColoringMapper;
class THugeFloatBase;
class THugeFloatMath;
struct TRunTimeContext;

// Appends to the context's print buffer, which the flush hands to the error manager.
void AppendToPrintBuffer(TRunTimeContext* context, std::string_view text);
// A number as printing shows it, the same in every locale: "%g" with the given significant digits.
std::string FormatPrintNumber(long double value, int32_t digits);

extern "C" {
void zv_rtCopyHugeFloats(int32_t count, THugeFloatBase* const* destination, THugeFloatBase* const* source) noexcept;
// The numbers of a frame's arguments and locals; the context keeps account of them so that an abort,
// which skips the frame's end, leaves none behind.
void zv_rtCreateHugeFloats(int32_t count, int32_t digits, THugeFloatMath** numbers, TRunTimeContext* context) noexcept;
void zv_rtFreeHugeFloats(int32_t count, THugeFloatMath** numbers, TRunTimeContext* context) noexcept;
void zv_rtSetArrayLength(void** array, uint32_t descriptor, int32_t length, TRunTimeContext* context) noexcept;

// Float values arrive as extended values in memory, the real part first.
void zv_rtPrintComplex(TRunTimeContext* context, const long double* parts) noexcept;
void zv_rtPrintFloat(TRunTimeContext* context, const long double* value) noexcept;
void zv_rtPrintInt(TRunTimeContext* context, int32_t value) noexcept;
// True when the low byte is not 0.
void zv_rtPrintBool(TRunTimeContext* context, int32_t value) noexcept;
void zv_rtPrintColor(TRunTimeContext* context, const TFloatColor* color) noexcept;
void zv_rtPrintString(TRunTimeContext* context, const char* text) noexcept;
void zv_rtPrintObject(TRunTimeContext* context, void* object) noexcept;
// The source is the first word of the storage block or object that the code runs on.
void zv_rtFlushPrint(TRunTimeContext* context, const void* source, int32_t positionId) noexcept;
void zv_rtRunTimeError(TRunTimeContext* context, const void* source, int32_t code, int32_t positionId) noexcept;

void zv_rtHslToRgb(const TFloatHsl* hsl, TFloatColor* color) noexcept;
void zv_rtRgbToHue(const TFloatColor* color, float* hue) noexcept;
void zv_rtRgbToSatLight(const TFloatColor* color, float* saturation, float* lightness) noexcept;
// The colour of the index through the engine's colour mapper; transparent black without a mapper.
void zv_rtGradientColor(const TColoringMapper* mapper, TFloatColor* color, float index) noexcept;
// Merges of C1 into C2: red, green and blue of C2 are replaced, its alpha stays.
void zv_rtMergeHue(const TFloatColor* c1, TFloatColor* c2) noexcept;
void zv_rtMergeSaturation(const TFloatColor* c1, TFloatColor* c2) noexcept;
void zv_rtMergeColor(const TFloatColor* c1, TFloatColor* c2) noexcept;
void zv_rtMergeLuminance(const TFloatColor* c1, TFloatColor* c2) noexcept;
void zv_rtMergeHslAddition(const TFloatColor* c1, TFloatColor* c2) noexcept;
}

}  // namespace zv
