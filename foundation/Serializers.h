#pragma once
// Settings serializers: every settings object describes its settings once, in one routine that names
// each setting with its current value and its default; the same routine reads (a reader returns the
// stored value or the default), writes (a writer stores the value and returns it unchanged) and
// resets (the default reader returns the default). Lists of sub-objects go through a small callback
// protocol.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/Objects.h"

namespace zv {

class TStructuredSerializer;

// List callback operations.
constexpr int soReadBegin = 0;   // a reader begins: the caller empties its list
constexpr int soReadItem = 1;    // a reader delivers one stored item: read it and append it
constexpr int soWriteBegin = 2;  // a writer begins: the caller sets the count to its number of items
constexpr int soWriteItem = 3;   // a writer asks for item `index`

// (operation, item serializer or nullptr, in out count, item index)
using TListCallback =
    std::function<void(int operation, TStructuredSerializer* item, std::int32_t& count, std::int32_t index)>;
// A settings object's own routine, run on the serializer it is given.
using TSerializeRoutine = std::function<void(TStructuredSerializer& serializer)>;

class TSerializer : public TObject {};

class TSettingSerializer : public TSerializer {
public:
  // Each returns what the caller stores back into its field. The base forms go through the string form:
  // numbers travel as their decimal text.
  virtual double SerializeFloatValue(const std::string& name, double value, double defaultValue);
  virtual std::int32_t SerializeIntegerValue(const std::string& name, std::int32_t value,
                                             std::int32_t defaultValue);
  virtual void SerializeStringValue(const std::string& name, const std::string& value,
                                    const std::string& defaultValue, std::string& result) = 0;
};

class TStructuredSerializer : public TSettingSerializer {
public:
  virtual void SerializeList(const std::string& name, const TListCallback& callback) = 0;
  // One object as the one item of the list `name` (see SerializeObjectList); a writer that keeps objects
  // apart from lists overrides it.
  virtual void SerializeObject(const std::string& name, const TSerializeRoutine& routine);
  // Saves what a writer wrote so far, raising when that fails; readers have nothing to save.
  virtual void Flush() {}
};

// Resets: every value reads as its default and every list as empty. One process-wide instance.
class TDefaultReader : public TStructuredSerializer {
public:
  double SerializeFloatValue(const std::string& name, double value, double defaultValue) override;
  std::int32_t SerializeIntegerValue(const std::string& name, std::int32_t value,
                                     std::int32_t defaultValue) override;
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string& defaultValue,
                            std::string& result) override;
  void SerializeList(const std::string& name, const TListCallback& callback) override;
};

TDefaultReader& DefaultReader();

// Callers hold serializers only through this interface, so a serializer lives exactly as long as its users.
class IStructuredSerializer : public IInterface {
public:
  static constexpr TGuid IID{0x94C8706B, 0x2316, 0x4F78, {0xB7, 0xF5, 0xAF, 0x4F, 0x10, 0x99, 0x95, 0xC6}};
  virtual TStructuredSerializer* GetSerializer() = 0;

protected:
  ~IStructuredSerializer() = default;
};

// Owns one serializer and frees it with the last reference.
class TAutoSerializer : public TWithInterfaces<TInterfacedObject, IStructuredSerializer> {
public:
  explicit TAutoSerializer(std::unique_ptr<TStructuredSerializer> serializer) : FSerializer(std::move(serializer)) {}
  ~TAutoSerializer() override;

  TStructuredSerializer* GetSerializer() override { return FSerializer.get(); }

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  std::unique_ptr<TStructuredSerializer> FSerializer;
};

// A counted reference to an IStructuredSerializer.
class TSerializerRef {
public:
  TSerializerRef() = default;
  explicit TSerializerRef(IStructuredSerializer* serializer) : FSerializer(serializer) {
    if (FSerializer) FSerializer->_AddRef();
  }
  TSerializerRef(const TSerializerRef& other) : TSerializerRef(other.FSerializer) {}
  TSerializerRef& operator=(TSerializerRef other) {
    std::swap(FSerializer, other.FSerializer);
    return *this;
  }
  ~TSerializerRef() {
    if (FSerializer) FSerializer->_Release();
  }
  IStructuredSerializer* Get() const { return FSerializer; }
  IStructuredSerializer* operator->() const { return FSerializer; }
  explicit operator bool() const { return FSerializer != nullptr; }
  // The serializer the interface holds.
  TStructuredSerializer& operator*() const { return *FSerializer->GetSerializer(); }

private:
  IStructuredSerializer* FSerializer = nullptr;
};

// Runs one list through a single item, the object itself (see SerializeObjectList).
class TObjectCallbackHandler : public TObject {
public:
  explicit TObjectCallbackHandler(TSerializeRoutine routine) : FRoutine(std::move(routine)) {}
  void Callback(int operation, TStructuredSerializer* item, std::int32_t& count, std::int32_t index);
  // Ends the pass: a reading pass that delivered no item gives the object its defaults here.
  void Finish();

private:
  TSerializeRoutine FRoutine;
  bool FDefaultsPending = false;
};

// Helpers for settings routines; each takes the field's current value as its default.
void SerializeInteger(TSettingSerializer& serializer, const std::string& name, std::int32_t& field);
void SerializeFloat(TSettingSerializer& serializer, const std::string& name, double& field);
void SerializeString(TSettingSerializer& serializer, const std::string& name, std::string& field);
void SerializeBoolean(TSettingSerializer& serializer, const std::string& name, bool& field);
// Booleans are stored as the integers 0 and 1.
bool SerializeBooleanDefault(TSettingSerializer& serializer, const std::string& name, bool value, bool defaultValue);
// Stores or loads the object as the one item of the list `name`; a missing item gives it its defaults.
void SerializeObjectList(TStructuredSerializer& serializer, const std::string& name, const TSerializeRoutine& routine);

// What a list of objects that serialize themselves tells the list protocol. The list serializes as
// `name`: a reader empties it (Clear) and hands each stored item to ReadItem, which reads a new object
// from it and keeps it (or drops it); a writer writes Count items, item `index` through WriteItem.
struct TSerializedList {
  std::function<void()> Clear;
  std::function<void(TStructuredSerializer& item)> ReadItem;
  std::function<std::int32_t()> Count;
  std::function<void(TStructuredSerializer& item, std::int32_t index)> WriteItem;
};
void SerializeItemList(TStructuredSerializer& serializer, const std::string& name, const TSerializedList& list);

// The text a float is stored as: general format, 15 significant digits, "." as decimal separator.
std::string FloatSettingText(double value);

}  // namespace zv
