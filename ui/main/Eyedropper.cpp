/*
 * Runs at most one pick at a time and reports the picked color or number to the callback that
 * began it. Starting a pick cancels an earlier one, then stores a handler together with a mode;
 * the mode decides which picks are let through and which handler type they are cast to. Previews
 * leave the pick running, while a final value detaches the handler before its callback runs.
 */
#include "ui/main/Eyedropper.h"

#include <cmath>

#include "foundation/anim/AnimGeneral.h"

namespace zv {

TColorEyedropHandler::TColorEyedropHandler(TEyedropColorEvent callback) : FCallback(std::move(callback)) { Idle(); }

namespace {

// Supports hands over a counted reference; only the answer is wanted, so it is released at once.
bool IsKey(IInterface* target) {
  IAnimationKey* key = Supports<IAnimationKey>(target);
  if (!key) return false;
  key->_Release();
  return true;
}

}  // namespace

TNumberHandler::TNumberHandler(IInterface* target) : FTarget(target), FTargetIsKey(IsKey(target)) {}

TComplexHandler::TComplexHandler(IInterface* target, TEyedropComplexEvent callback)
    : TNumberHandler(target), FCallback(std::move(callback)) {
  Idle();
}

void TComplexHandler::PickValue(IComplexValue& value, bool final) {
  FPicked.Assign(value);
  FCallback(final ? epFinal : epPreview, &FPicked);
}

TFloatHandler::TFloatHandler(IInterface* target, TEyedropFloatEvent callback)
    : TNumberHandler(target), FCallback(std::move(callback)) {
  Idle();
}

void TFloatHandler::PickValue(IComplexValue& value, bool final) {
  TFloatValue real;
  real.SetText(value.GetRealText());
  FPicked.Assign(real);
  // The pointer refers to a local value that ends with this call, so a receiver that needs it
  // later must copy it.
  FCallback(final ? epFinal : epPreview, &real);
}

TIntegerHandler::TIntegerHandler(IInterface* target, TEyedropIntegerEvent callback)
    : TNumberHandler(target), FCallback(std::move(callback)) {
  Idle();
}

// Saturates before the cast, because converting a number outside the int32 range is undefined:
// "3000000000" gives 2147483647, while "2.5" gives 2 and "3.5" gives 4. When it returns false,
// result is left unset.
bool TIntegerHandler::ToInteger(const std::string& text, int32_t& result) {
  if (!IsValidFloatText(text)) return false;
  long double number;
  try {
    number = TextToFloat(text);
  } catch (const std::exception&) {
    return false;
  }
  if (number <= -2147483648.0L)
    result = INT32_MIN;
  else if (number >= 2147483647.0L)
    result = INT32_MAX;
  else
    result = static_cast<int32_t>(std::nearbyintl(number));  // the default rounding: ties to even
  return true;
}

// Asked before a final pick closes the mode, so a value that is no number cannot use the pick up.
bool TIntegerHandler::Accepts(IComplexValue& value) {
  int32_t picked;
  return ToInteger(value.GetRealText(), picked);
}

void TIntegerHandler::PickValue(IComplexValue& value, bool final) {
  int32_t picked;
  // A text that is no number reports nothing; the pick goes on.
  if (!ToInteger(value.GetRealText(), picked)) return;
  FPicked = picked;
  FCallback(final ? epFinal : epPreview, picked);
}

// ---- TEyedropper

TEyedropper::~TEyedropper() = default;

void TEyedropper::StartComplexPick(IInterface* target, TEyedropComplexEvent callback) {
  StartMode(emComplexPick, std::make_unique<TComplexHandler>(target, std::move(callback)));
}

void TEyedropper::StartFloatPick(IInterface* target, TEyedropFloatEvent callback) {
  StartMode(emScalarPick, std::make_unique<TFloatHandler>(target, std::move(callback)));
}

void TEyedropper::StartIntegerPick(IInterface* target, TEyedropIntegerEvent callback) {
  StartMode(emScalarPick, std::make_unique<TIntegerHandler>(target, std::move(callback)));
}

void TEyedropper::StartColorPick(TEyedropColorEvent callback) {
  StartMode(emColorPick, std::make_unique<TColorEyedropHandler>(std::move(callback)));
}

void TEyedropper::StartMode(uint8_t mode, std::unique_ptr<TEyedropHandler> handler) {
  Cancel();
  FHandler = std::move(handler);
  FMode = mode;
  Notify();
}

// With no pick running it returns without a notification, so StartMode can call it each time.
void TEyedropper::Cancel() {
  if (!FHandler) return;
  // The pick has ended before its owner hears it, so the owner may start another.
  std::unique_ptr<TEyedropHandler> handler = std::move(FHandler);
  FMode = emNone;
  handler->Cancel();
  Notify();
}

void TEyedropper::PickColor(TColorRef color, bool final) {
  if (FMode == emColorPick) DeliverPick(color, nullptr, final);
}

void TEyedropper::PickValue(IComplexValue& value, bool final) {
  if (IsValuePick()) DeliverPick(0, &value, final);
}

// Mode and handler are copied first, since a final pick clears the members. The value may be null
// only in a color pick.
void TEyedropper::DeliverPick(TColorRef color, IComplexValue* value, bool final) {
  const uint8_t mode = FMode;
  TEyedropHandler* handler = FHandler.get();
  // A value the handler cannot take reports nothing and ends nothing.
  if (mode != emColorPick && !static_cast<TNumberHandler*>(handler)->Accepts(*value)) return;
  // Keeps the handler alive until its callback returns, although the member is already empty and
  // that callback may start a new pick.
  std::unique_ptr<TEyedropHandler> detached;
  if (final) {
    detached = std::move(FHandler);
    FMode = emNone;
    Notify();
  }
  if (mode == emColorPick)
    static_cast<TColorEyedropHandler*>(handler)->DeliverColor(color, final);
  else
    static_cast<TNumberHandler*>(handler)->PickValue(*value, final);
}

void TEyedropper::IdleCheck() {
  if (FHandler && !IsOverTarget()) FHandler->Idle();
}

TEyedropper& Eyedropper() {
  static TEyedropper eyedropper;
  return eyedropper;
}

}  // namespace zv
