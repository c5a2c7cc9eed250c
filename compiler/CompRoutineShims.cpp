/*
 * Lets generated code reach the C++ run time through functions with C linkage that take pointers
 * and plain numbers. The print routines append text to one string kept in the context, and the
 * flush takes that string's content out and hands it to the error manager as a single message, so
 * prints must come before their flush. Printing, messages and number handling run inside
 * RunGuarded, because no exception may leave a noexcept routine, while array resizing records its
 * own failures in the context. The colour merges work on HSL values and write their result over
 * the second colour.
 */
#include "compiler/CompRoutineShims.h"

#include <charconv>
#include <cstring>

#include "compiler/CompColorMapping.h"
#include "compiler/CompErrors.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompObjects.h"
#include "compiler/CompRunTimeContext.h"
#include "foundation/CommonUtils.h"
#include "foundation/bigfloat/HugeBase.h"

namespace zv {

// Generated code reaches these structs through bare pointers, so their sizes must stay at four and
// three floats without padding.
static_assert(sizeof(TFloatColor) == 16 && sizeof(TFloatHsl) == 12);

namespace {

// The string is made at the first use and lives until FreeRunTimeContext deletes it. The reference
// cast makes the assignment write the new pointer back into the context.
std::string& Buffer(TRunTimeContext* context) {
  auto*& buffer = reinterpret_cast<std::string*&>(context->Common.PrintBuffer);
  if (buffer == nullptr) buffer = new std::string;
  return *buffer;
}

// Values computed at extended precision print with the digits that their storage keeps.
int32_t FloatDigits(const TRunTimeContext* context) { return context->FloatType == ftExtended ? 18 : 15; }
constexpr int32_t ColorDigits = 7;

bool MessagesSuppressed(const TRunTimeContext* context) { return context->Common.MessageSwitch != 0; }

}  // namespace

// Growing the string can throw and there is no guard here, so the routines below call this inside
// RunGuarded.
void AppendToPrintBuffer(TRunTimeContext* context, std::string_view text) { Buffer(context).append(text); }

// With at most 18 digits, the sign, point and exponent included, the text stays under 30
// characters; many more digits would need a larger array. to_chars writes no terminating zero, so
// the string is built from the end pointer. With 15 digits, 0.5 gives "0.5" and 1e20 gives
// "1e+20".
std::string FormatPrintNumber(long double value, int32_t digits) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  return std::string(text, result.ptr);
}

extern "C" {

void zv_rtCopyHugeFloats(int32_t count, THugeFloatBase* const* destination, THugeFloatBase* const* source) noexcept {
  RunGuarded([&] {
    for (int32_t i = 0; i < count; ++i)
      if (destination[i] != nullptr && source[i] != nullptr && destination[i] != source[i])
        destination[i]->Assign(*source[i]);
  });
}

void zv_rtCreateHugeFloats(int32_t count, int32_t digits, THugeFloatMath** numbers) noexcept {
  IHugeNumberHooks& hooks = HugeNumberHooks();
  // Counted outside the guarded lambda so that the cleanup below still knows how many numbers
  // exist after an exception.
  int32_t made = 0;
  RunGuarded([&] {
    const int32_t clamped = ClampHugeDigits(digits);
    for (; made < count; ++made) {
      numbers[made] = hooks.CreateNumber(clamped);
      // A null from the hook takes the same failure path as an exception.
      if (numbers[made] == nullptr) throw std::bad_alloc();
    }
  });
  // A failure leaves no number behind: the run ends at the abort test.
  if (made < count)
    for (int32_t i = 0; i < made; ++i) {
      hooks.FreeNumber(numbers[i]);
      numbers[i] = nullptr;
    }
}

void zv_rtFreeHugeFloats(int32_t count, THugeFloatMath** numbers) noexcept {
  RunGuarded([&] {
    IHugeNumberHooks& hooks = HugeNumberHooks();
    for (int32_t i = 0; i < count; ++i) {
      if (numbers[i] != nullptr) hooks.FreeNumber(numbers[i]);
      numbers[i] = nullptr;
    }
  });
}

void zv_rtSetArrayLength(void** array, uint32_t descriptor, int32_t length, TRunTimeContext* context) noexcept {
  // The result can be dropped: a refused resize has already set the abort code and leaves the
  // array's old block and length in place.
  ResizeDynamicArray(array, descriptor, length, context);
}

void zv_rtPrintComplex(TRunTimeContext* context, const long double* parts) noexcept {
  RunGuarded([&] {
    const int32_t digits = FloatDigits(context);
    AppendToPrintBuffer(context, "(" + FormatPrintNumber(parts[0], digits) + ", " +
                                     FormatPrintNumber(parts[1], digits) + ")");
  });
}

void zv_rtPrintFloat(TRunTimeContext* context, const long double* value) noexcept {
  RunGuarded([&] { AppendToPrintBuffer(context, FormatPrintNumber(*value, FloatDigits(context))); });
}

void zv_rtPrintInt(TRunTimeContext* context, int32_t value) noexcept {
  RunGuarded([&] { AppendToPrintBuffer(context, std::to_string(value)); });
}

void zv_rtPrintBool(TRunTimeContext* context, int32_t value) noexcept {
  // The upper bits are ignored, so 0x100 prints false and 0x101 prints true.
  RunGuarded([&] { AppendToPrintBuffer(context, (value & 0xFF) != 0 ? "true" : "false"); });
}

void zv_rtPrintColor(TRunTimeContext* context, const TFloatColor* color) noexcept {
  RunGuarded([&] {
    AppendToPrintBuffer(context, "(" + FormatPrintNumber(color->Red, ColorDigits) + ", " +
                                     FormatPrintNumber(color->Green, ColorDigits) + ", " +
                                     FormatPrintNumber(color->Blue, ColorDigits) + ", " +
                                     FormatPrintNumber(color->Alpha, ColorDigits) + ")");
  });
}

void zv_rtPrintString(TRunTimeContext* context, const char* text) noexcept {
  RunGuarded([&] {
    if (text != nullptr) AppendToPrintBuffer(context, text);
  });
}

void zv_rtPrintObject(TRunTimeContext* context, void* object) noexcept {
  RunGuarded([&] {
    if (object == nullptr) {
      AppendToPrintBuffer(context, "0");
      return;
    }
    const TRunTimeObjectHeader* header = ObjectHeader(object);
    // Stays empty for an object without a method table or class id, which then prints as " (1)"
    // when its count is 1.
    std::string name;
    // The method table points at its first slot; the class id lies one entry before it.
    if (header->MethodTable != nullptr && header->MethodTable[-1] != nullptr)
      name = static_cast<const IClassId*>(header->MethodTable[-1])->GetClassName();
    AppendToPrintBuffer(context, name + " (" + std::to_string(header->Count) + ")");
  });
}

void zv_rtFlushPrint(TRunTimeContext* context, const void* source, int32_t positionId) noexcept {
  RunGuarded([&] {
    std::string text;
    // The swap empties the buffer even when messages are suppressed, so dropped text cannot turn
    // up in a later message.
    text.swap(Buffer(context));
    if (!MessagesSuppressed(context)) ErrorManager().AddPrintMessage(source, positionId, text);
  });
}

void zv_rtRunTimeError(TRunTimeContext* context, const void* source, int32_t code, int32_t positionId) noexcept {
  RunGuarded([&] {
    if (!MessagesSuppressed(context))
      ErrorManager().AddCodeRunTimeError(source, positionId, static_cast<TRunTimeError>(code));
  });
}

// The conversions and merges run outside RunGuarded, so the functions they call must not throw: an
// exception leaving a noexcept function ends the program.
void zv_rtHslToRgb(const TFloatHsl* hsl, TFloatColor* color) noexcept { FloatHslToRgb(*hsl, *color); }

void zv_rtRgbToHue(const TFloatColor* color, float* hue) noexcept { FloatRgbToHue(*color, *hue); }

void zv_rtRgbToSatLight(const TFloatColor* color, float* saturation, float* lightness) noexcept {
  FloatRgbToSatLight(*color, *saturation, *lightness);
}

void zv_rtGradientColor(const TColoringMapper* mapper, TFloatColor* color, float index) noexcept {
  *color = TFloatColor{};
  if (mapper == nullptr) return;
  // If the mapper throws, the assignment does not happen and the colour keeps the default set
  // above.
  RunGuarded([&] { *color = ColoringMapperHooks().MapColorSafe(*mapper, index); });
}

// Hue of C2 with saturation and lightness of C1. Like the other merges, it reads both colours
// before writing, so both pointers may name the same colour.
void zv_rtMergeHue(const TFloatColor* c1, TFloatColor* c2) noexcept {
  TFloatHsl hsl;
  FloatRgbToHsl(*c1, hsl);
  FloatRgbToHue(*c2, hsl.Hue);
  FloatHslToRgb(hsl, *c2);
}

void zv_rtMergeSaturation(const TFloatColor* c1, TFloatColor* c2) noexcept {
  TFloatHsl hsl;
  FloatRgbToHsl(*c1, hsl);
  // Receives the lightness of C2 only to discard it, so that hsl keeps the lightness of C1.
  float lightness = 0;
  FloatRgbToSatLight(*c2, hsl.Saturation, lightness);
  FloatHslToRgb(hsl, *c2);
}

// Hue and saturation of C2 with the lightness of C1, the reverse of zv_rtMergeLuminance.
void zv_rtMergeColor(const TFloatColor* c1, TFloatColor* c2) noexcept {
  TFloatHsl hsl;
  FloatRgbToHsl(*c2, hsl);
  float saturation = 0;
  FloatRgbToSatLight(*c1, saturation, hsl.Lightness);
  FloatHslToRgb(hsl, *c2);
}

void zv_rtMergeLuminance(const TFloatColor* c1, TFloatColor* c2) noexcept {
  TFloatHsl hsl;
  FloatRgbToHsl(*c1, hsl);
  float saturation = 0;
  FloatRgbToSatLight(*c2, saturation, hsl.Lightness);
  FloatHslToRgb(hsl, *c2);
}

void zv_rtMergeHslAddition(const TFloatColor* c1, TFloatColor* c2) noexcept {
  TFloatHsl first, second;
  FloatRgbToHsl(*c1, first);
  FloatRgbToHsl(*c2, second);
  TFloatHsl sum;
  sum.Hue = first.Hue + second.Hue;
  // One subtraction is enough for hues below 6: 4.5 + 3 = 7.5 wraps to 1.5.
  if (sum.Hue >= 6) sum.Hue -= 6;
  // A value of 0.5 in one colour leaves the other's unchanged: 0.5 + 0.7 - 0.5 = 0.7, while 0.9 +
  // 0.8 - 0.5 = 1.2 is cut to 1.
  sum.Saturation = static_cast<float>(ClampFloat(first.Saturation + second.Saturation - 0.5, 0, 1));
  sum.Lightness = static_cast<float>(ClampFloat(first.Lightness + second.Lightness - 0.5, 0, 1));
  FloatHslToRgb(sum, *c2);
}

}  // extern "C"

}  // namespace zv
