/*
 * Supplies the common half of every settings serializer. A field helper hands the field over as
 * both value and default and stores back what it gets, so the serializer decides whether the pass
 * reads, writes or resets. Numbers travel through the string method unless a serializer overrides
 * the numeric ones. Lists and single objects run through the callback protocol, and an object's
 * pass must be closed by Finish, which applies the defaults when a reader delivered nothing.
 */
#include "foundation/Serializers.h"

#include <charconv>

#include "foundation/CommonUtils.h"

namespace zv {

namespace {

// The longest result, "-2147483648", has 11 characters, so the buffer cannot run out and the error
// code needs no check.
std::string IntegerText(std::int32_t value) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Decimal digits with an optional sign, nothing else; anything else is no integer.
bool ParseInteger(const std::string& text, std::int32_t& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars accepts a leading minus but no plus, so the plus is stepped over first.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  auto result = std::from_chars(first, last, value);
  // Comparing the end pointer rejects trailing text such as "12x"; a number beyond 32 bits is
  // rejected by the error code.
  return result.ec == std::errc() && result.ptr == last;
}

}  // namespace

// At 15 digits the noise of binary fractions drops out: 0.1 + 0.2 is stored as "0.3".
std::string FloatSettingText(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return std::string(buffer, result.ptr);
}

double TSettingSerializer::SerializeFloatValue(const std::string& name, double value,
                                                    double defaultValue) {
  // Value and default take the same text form, so they are rounded alike. A field that gets its
  // own text back is therefore cut to 15 significant digits.
  std::string result;
  SerializeStringValue(name, FloatSettingText(value), FloatSettingText(defaultValue), result);
  return StrToFloatDefault(result, defaultValue);
}

std::int32_t TSettingSerializer::SerializeIntegerValue(const std::string& name, std::int32_t value,
                                                       std::int32_t defaultValue) {
  std::string result;
  SerializeStringValue(name, IntegerText(value), IntegerText(defaultValue), result);
  std::int32_t parsed;
  // parsed has no value until ParseInteger succeeds, so it must not be read on the other path.
  return ParseInteger(result, parsed) ? parsed : defaultValue;
}

double TDefaultReader::SerializeFloatValue(const std::string&, double, double defaultValue) {
  return defaultValue;
}

std::int32_t TDefaultReader::SerializeIntegerValue(const std::string&, std::int32_t, std::int32_t defaultValue) {
  return defaultValue;
}

void TDefaultReader::SerializeStringValue(const std::string&, const std::string&, const std::string& defaultValue,
                                          std::string& result) {
  result = defaultValue;
}

void TDefaultReader::SerializeList(const std::string&, const TListCallback& callback) {
  std::int32_t count = 0;
  // A begin without items leaves the caller with an emptied list; count is just a place for the
  // callback to write to.
  callback(soReadBegin, nullptr, count, 0);
}

TDefaultReader& DefaultReader() {
  static TDefaultReader reader;
  return reader;
}

TAutoSerializer::~TAutoSerializer() = default;

void* TAutoSerializer::FindInterface(const TGuid& iid) {
  if (iid == IStructuredSerializer::IID) return static_cast<IStructuredSerializer*>(this);
  return TInterfacedObject::FindInterface(iid);
}

void TObjectCallbackHandler::Finish() {
  // The flag is set by a reading pass alone, so after a write this does nothing. Clearing it
  // before the routine runs keeps a second call from resetting the object again.
  if (!FDefaultsPending) return;
  FDefaultsPending = false;
  FRoutine(DefaultReader());
}

void TObjectCallbackHandler::Callback(int operation, TStructuredSerializer* item, std::int32_t& count,
                                      std::int32_t) {
  switch (operation) {
    case soReadBegin:
      FDefaultsPending = true;
      break;
    case soReadItem:
      // One delivered item is enough to cancel the defaults. Should a reader deliver several, the
      // routine runs for each and the last one wins.
      FDefaultsPending = false;
      FRoutine(*item);
      break;
    case soWriteBegin:
      count = 1;
      break;
    case soWriteItem:
      FRoutine(*item);
      break;
    default:
      break;
  }
}

void SerializeInteger(TSettingSerializer& serializer, const std::string& name, std::int32_t& field) {
  field = serializer.SerializeIntegerValue(name, field, field);
}

void SerializeFloat(TSettingSerializer& serializer, const std::string& name, double& field) {
  field = serializer.SerializeFloatValue(name, field, field);
}

void SerializeString(TSettingSerializer& serializer, const std::string& name, std::string& field) {
  // The field is passed by reference as value and default, so the answer needs its own string;
  // writing into the field would change the inputs during the call.
  std::string result;
  serializer.SerializeStringValue(name, field, field, result);
  field = std::move(result);
}

void SerializeBoolean(TSettingSerializer& serializer, const std::string& name, bool& field) {
  field = SerializeBooleanDefault(serializer, name, field, field);
}

bool SerializeBooleanDefault(TSettingSerializer& serializer, const std::string& name, bool value,
                             bool defaultValue) {
  // A stored number other than 0 reads as true, so 2 counts as true as well.
  return serializer.SerializeIntegerValue(name, value ? 1 : 0, defaultValue ? 1 : 0) != 0;
}

void TStructuredSerializer::SerializeObject(const std::string& name, const TSerializeRoutine& routine) {
  TObjectCallbackHandler handler(routine);
  // The lambda refers to the local handler, so SerializeList must make its calls before it returns
  // and must not keep the callback.
  SerializeList(name, [&handler](int operation, TStructuredSerializer* item, std::int32_t& count, std::int32_t index) {
    handler.Callback(operation, item, count, index);
  });
  handler.Finish();
}

void SerializeItemList(TStructuredSerializer& serializer, const std::string& name, const TSerializedList& list) {
  serializer.SerializeList(name, [&list](int operation, TStructuredSerializer* item, std::int32_t& count,
                                         std::int32_t index) {
    switch (operation) {
      case soReadBegin:
        list.Clear();
        break;
      case soReadItem:
        if (item) list.ReadItem(*item);
        break;
      case soWriteBegin:
        count = list.Count();
        break;
      case soWriteItem:
        if (item) list.WriteItem(*item, index);
        break;
      default:  // an operation of a later protocol: nothing to do
        break;
    }
  });
}

void SerializeObjectList(TStructuredSerializer& serializer, const std::string& name,
                         const TSerializeRoutine& routine) {
  serializer.SerializeObject(name, routine);
}

}  // namespace zv
