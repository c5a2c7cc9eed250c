#pragma once
// What the colouring slots share with every calculation: the built-in index routines that take FINAL's
// place when a colouring has no FINAL code (iterations, checkerboard and horizontal ramp, one per float
// type), the empty routine that stands in for missing INIT code, and the size of a LOOP call that the
// formula's loop inlines. The routines are built once, at start-up, with our own encoder; they are
// callable parts: generated code and the built-in loops call them through the context with R15 holding
// it, and they write the colouring index of the context's float type.
#include <cstdint>

#include "compiler/CompGeneral.h"
#include "compiler/CompRunTimeContext.h"

namespace zv {

// Built-in index kinds of a colouring without FINAL code.
constexpr uint8_t ikIterations = 0;    // iterations done x 0.01 (a single-precision constant)
constexpr uint8_t ikCheckerboard = 1;  // (floor(4 re) + floor(4 im)) / 2, its fraction: 0 or 0.5
constexpr uint8_t ikRamp = 2;          // pixel column / image width

// Start-up: builds the routines. The programs call it once before calculation threads exist; the
// accessors below call it too, so it is never missing.
void StartColoringRoutines();

// The built-in index routine of a kind for a float type.
const void* BuiltInIndexRoutine(uint8_t kind, uint8_t floatType);
// A routine that only returns: INIT of a colouring without INIT code.
const void* EmptyRoutine();

// Bytes of the frame around an inlined LOOP routine (frame enter over the slot's data pointer at that
// context offset, frame leave), measured from the code the encoder emits.
int32_t LoopFrameSize(int32_t dataOffset);
// 0 without LOOP code, else the frame and the LOOP code.
inline int32_t LoopCallSize(int32_t dataOffset, bool hasLoop, int32_t loopCodeSize) {
  return hasLoop ? LoopFrameSize(dataOffset) + loopCodeSize : 0;
}

}  // namespace zv
