/*
 * Holds animated 32-bit integers, either numbers within bounds or indexes into a list of names,
 * together with their keys. Text from outside is read into an integer by the value and then goes
 * through the same setter as a direct change. That setter writes to keys and not to the current
 * value, which is recomputed from the surrounding keys by interpolation. A key refuses values
 * outside its owner's range and reports accepted ones to the owner. The creation functions at the
 * end all lead to the one value class.
 */
#include "foundation/anim/AnimOrdinals.h"

#include "platform/AsciiText.h"

#include "foundation/CommonUtils.h"

#include <algorithm>
#include <charconv>

namespace zv {

namespace {


// An optional sign and decimal digits, the whole text, within 32 bits.
bool ReadDecimalInteger(const std::string& text, int32_t& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars accepts a minus but no plus, so a leading plus is skipped by hand.
  if (first != last && *first == '+') ++first;
  if (first != last && *first == '+') return false;
  const auto result = std::from_chars(first, last, value);
  // Both tests are needed: "2147483648" fails with a range error, while "12a" parses as 12 but
  // stops before the end.
  return result.ec == std::errc() && result.ptr == last;
}

}  // namespace

// ---- TAnimatedOrdinal

TAnimatedOrdinal::TAnimatedOrdinal(TIntfRef<IAnimationOwner> owner, int32_t value, int32_t minimum, int32_t maximum)
    : TWithInterfaces(std::move(owner)), FMaximum(maximum), FMinimum(minimum),
      FValue(ClampInt(value, minimum, maximum)) {
  Initialize();
}

// FMaximum reads the size of FNames, which works because FNames is declared first in the class and
// so is initialized first. Three names give the range 0 to 2. An empty list gives a maximum of -1,
// so the value starts at 0 but IsInRange refuses every integer.
TAnimatedOrdinal::TAnimatedOrdinal(TIntfRef<IAnimationOwner> owner, int32_t value, std::vector<std::string> names)
    : TWithInterfaces(std::move(owner)),
      FNames(std::move(names)),
      FMaximum(static_cast<int32_t>(FNames->size()) - 1),
      FMinimum(0),
      FValue(ClampInt(value, 0, std::max(FMaximum, 0))) {
  Initialize();
}

void* TAnimatedOrdinal::FindInterface(const TGuid& iid) {
  if (iid == IOrdinalValue::IID) return static_cast<IOrdinalValue*>(this);
  return TAnimatedObject::FindInterface(iid);
}

// The new key starts with the owner's current value, captured in its constructor.
std::unique_ptr<TAnimationKey> TAnimatedOrdinal::CreateKey() { return std::make_unique<TOrdinalAnimationKey>(*this); }

std::string TAnimatedOrdinal::OrdinalToText(int32_t value) const {
  // An index without a name falls through to its decimal form instead of failing.
  if (FNames && value >= 0 && value < static_cast<int32_t>(FNames->size())) return (*FNames)[static_cast<size_t>(value)];
  return std::to_string(value);
}

std::string TAnimatedOrdinal::GetValueText() {
  const std::string text = OrdinalToText(FValue);
  return FNames ? QuoteText(text) : text;
}

int32_t TAnimatedOrdinal::ReadOrdinalText(const std::string& text) const {
  if (FNames) {
    std::string name = text;
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    // Names are tried before numbers, so with the names "2,1" the text "2" means index 0.
    for (size_t i = 0; i < FNames->size(); ++i)
      if (SameTextAscii((*FNames)[i], name)) return static_cast<int32_t>(i);
  }
  int32_t value = 0;
  // The range is not checked here; SetValue ignores an integer outside it without an error.
  if (ReadDecimalInteger(text, value)) return value;
  throw EAnimatedOrdinalError("Invalid ordinal value: '" + text + "'");
}

void TAnimatedOrdinal::SetValue(int32_t value) {
  // Sent before the comparison, so the owner hears of it even when the value turns out to be the
  // same.
  NotifyBeforeChange();
  if (value == FValue) return;
  ChangeWithKey([&](TAnimationKey* key) {
    if (key) {
      static_cast<TOrdinalAnimationKey*>(key)->SetValue(value);
    } else if (FNames) {
      // A named value has no differences to keep: the key in force at the frame takes it.
      static_cast<TOrdinalAnimationKey*>(FindSegment(GetController()->GetCurrentFrame()).from)->SetValue(value);
    } else if (IsInRange(value)) {
      // Without a key at the frame, the whole curve shifts. With range 0 to 100, current value 10
      // and keys 5, 10 and 95, setting 20 gives 15 and 20, while 95 stays because 105 is out of
      // range. The difference is taken once, before any key moves, and in 64 bits so that distant
      // values cannot overflow.
      const int64_t difference = static_cast<int64_t>(value) - FValue;
      for (int i = 0; i < KeyCount(); ++i) {
        auto* ordinalKey = static_cast<TOrdinalAnimationKey*>(Key(i));
        const int64_t moved = ordinalKey->GetValue() + difference;
        if (moved >= FMinimum && moved <= FMaximum) ordinalKey->SetValue(static_cast<int32_t>(moved));
      }
    }
  });
}

namespace {

// A segment may lack a neighbour; a null key counts as 0.
int32_t OrdinalKeyValue(TAnimationKey* key) { return key ? static_cast<TOrdinalAnimationKey*>(key)->GetValue() : 0; }

}  // namespace

void TAnimatedOrdinal::Interpolate(const TAnimationSegment& segment) {
  const int32_t value = InterpolateInteger(segment, OrdinalKeyValue(segment.before), OrdinalKeyValue(segment.from),
                                           OrdinalKeyValue(segment.to), OrdinalKeyValue(segment.after));
  // Owners are notified only when the rounded integer really differs, not at every evaluated
  // frame.
  if (value == FValue) return;
  FValue = value;
  NotifyValueChanged();
}

// ---- TOrdinalAnimationKey

TOrdinalAnimationKey::TOrdinalAnimationKey(TAnimatedOrdinal& owner) : TWithInterfaces(owner) { CaptureValue(); }

void* TOrdinalAnimationKey::FindInterface(const TGuid& iid) {
  if (iid == IOrdinalValue::IID) return static_cast<IOrdinalValue*>(this);
  return TAnimationKey::FindInterface(iid);
}

void TOrdinalAnimationKey::SetValue(int32_t value) {
  if (value == FValue || !OrdinalOwner().IsInRange(value)) return;
  // Stored before the owner is told, so that whatever the owner recomputes sees the new value.
  FValue = value;
  OrdinalOwner().KeyChanged(nullptr);
}

// ---- creation

TIntfRef<IAnimatedObject> CreateAnimatedOrdinal(TIntfRef<IAnimationOwner> owner, int32_t value, int32_t minimum,
                                                int32_t maximum) {
  return TIntfRef<IAnimatedObject>(new TAnimatedOrdinal(std::move(owner), value, minimum, maximum));
}

TIntfRef<IAnimatedObject> CreateAnimatedChoice(TIntfRef<IAnimationOwner> owner, int32_t value,
                                               const std::vector<std::string>& names) {
  return TIntfRef<IAnimatedObject>(new TAnimatedOrdinal(std::move(owner), value, names));
}

TIntfRef<IAnimatedObject> CreateAnimatedChoiceText(TIntfRef<IAnimationOwner> owner, int32_t value,
                                                   const std::string& names) {
  std::vector<std::string> list;
  size_t start = 0;
  for (;;) {
    const size_t comma = names.find(',', start);
    // Names are taken exactly as written: blanks are kept, "a,,b" gives three names with an empty
    // one in the middle, and an empty text gives one empty name.
    list.push_back(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return CreateAnimatedChoice(std::move(owner), value, list);
}

TIntfRef<IAnimatedObject> CreateAnimatedBoolean(TIntfRef<IAnimationOwner> owner, bool value) {
  // The index follows the order of the names: 0 is "no" and 1 is "yes".
  return CreateAnimatedChoiceText(std::move(owner), value ? 1 : 0, "no,yes");
}

}  // namespace zv
