#pragma once
// What a function frame holds beyond plain values, readied when the frame starts and released when it
// ends: dynamic arrays, object references and, at arbitrary precision, the numbers behind float and
// complex slots.
#include <cstdint>

#include "compiler/CompGeneral.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Assembler.h"

namespace zv {

struct TRunTimeContext;

// The items from firstItem on, addressed from RBP: dynamic arrays start at the context's empty array,
// object references null, and at arbitrary precision every float and complex slot gets a number of the
// configured digits (arguments bring their own from the caller).
void EmitInitStorage(TX86Assembler& assembler, TStorageAllocator& storage, const TFloatConfiguration& configuration,
                     int32_t firstItem);

// Releases what every item of the frame holds, arguments included: grown dynamic arrays are freed,
// object references given up, arbitrary-precision numbers freed. RAX and the routine's fpuResults x87
// values (its float or complex result) are kept.
void EmitFinalizeStorage(TX86Assembler& assembler, TStorageAllocator& storage, const TFloatConfiguration& configuration,
                         int32_t fpuResults);

// The values of a result of this type that a routine leaves on the x87 stack.
int32_t FpuResultCount(const TFloatConfiguration& configuration, TVariableType resultType);

extern "C" {
// Gives up the object references of an array of count slots and clears them.
void zv_rtReleaseObjects(int32_t count, void** objects, TRunTimeContext* context) noexcept;
}

}  // namespace zv
