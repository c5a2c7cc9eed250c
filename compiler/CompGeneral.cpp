/*
 * Works out how many bytes formula values take at a compilation's precision, and packs size,
 * digits and an object flag into one descriptor. The float size is cached whenever the float type
 * changes, and element sizes and descriptors build on it.
 */
#include "compiler/CompGeneral.h"

#include "foundation/bigfloat/HugeBase.h"

namespace zv {

int32_t FloatSizeOf(uint8_t floatType) {
  switch (floatType) {
    case ftExtended:
      return 16;
    case ftArbitrary:
      return 8;
    default:
      return 8;
  }
}

void TFloatConfiguration::SetFloatType(uint8_t floatType) {
  if (floatType == FFloatType) return;
  FFloatType = floatType;
  FFloatSize = FloatSizeOf(floatType);
  Changed();
}

void TFloatConfiguration::SetPrecision(int32_t digits) {
  if (digits == FPrecision) return;
  FPrecision = digits;
  // Sizes and descriptors ignore the digits at the other float types; digits stored there count
  // once SetFloatType switches to arbitrary.
  if (FFloatType == ftArbitrary) Changed();
}

void TFloatConfiguration::Assign(const TFloatConfiguration& other) {
  // Each setter may call Changed, so both run inside one batch.
  TUpdateBatch batch(*this);
  SetPrecision(other.FPrecision);
  SetFloatType(other.FFloatType);
  batch.Commit();
}

int32_t ElementSize(const TFloatConfiguration& configuration, TVariableType type) {
  switch (type) {
    case tyComplex:
      return 2 * configuration.FloatSize();
    case tyFloat:
      return configuration.FloatSize();
    case tyInt:
      return 4;
    case tyBool:
      return 1;
    case tyObject:
    case tyPointer:
      return 8;
    default:
      // Colours land here: four single channels of 4 bytes.
      return 16;
  }
}

uint32_t ElementDescriptor(const TFloatConfiguration& configuration, TVariableType type) {
  uint32_t descriptor = static_cast<uint32_t>(ElementSize(configuration, type));
  // The digits are clamped to what a number can hold before they go into the upper 16 bits.
  if ((type == tyComplex || type == tyFloat) && configuration.FloatType() == ftArbitrary)
    descriptor |= static_cast<uint32_t>(ClampHugeDigits(configuration.Precision())) << 16;
  // Bit 15 lies above the size and below the digits: an object reference gives 0x8008.
  if (type == tyObject) descriptor |= DescriptorObjectFlag;
  return descriptor;
}

TVariableType PredefinedType(int32_t code) {
  // The literals are TPredefinedSymbol values, such as 20 for Z, so a new symbol needs a case
  // here.
  switch (code) {
    case 0: case 2: case 7: case 8: case 14: case 20:
      return tyComplex;
    case 1: case 3: case 4: case 15: case 16: case 17: case 18: case 19: case 22:
      return tyFloat;
    case 5: case 6: case 10: case 11: case 12: case 13: case 24:
      return tyInt;
    case 9: case 21:
      return tyBool;
    case 23:
      return tyColor;
    default:
      return tyUnknown;
  }
}

}  // namespace zv
