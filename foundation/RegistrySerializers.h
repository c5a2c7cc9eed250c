#pragma once
// Settings serializers on the settings store: a reader fills fields from a key (falling back to the
// defaults) and a writer stores them. Lists are numbered subkeys: one item lives in the subkey N itself,
// any other number in N_000, N_001 and so on.
#include <cstdint>
#include <map>
#include <string>

#include "foundation/Serializers.h"
#include "platform/SettingsStore.h"

namespace zv {

// The store a serializer works on. Reading never creates keys; only writers do.
class TInternalRegistry : public TObject {
public:
  TInternalRegistry(TSettingsStore& store, bool readOnly) : FStore(store), FReadOnly(readOnly) {}
  TSettingsStore& Store() const { return FStore; }
  bool IsReadOnly() const { return FReadOnly; }

private:
  TSettingsStore& FStore;
  bool FReadOnly;
};

// A key of the store; the key path always ends with "\".
class TInternalKeySerializer : public TStructuredSerializer {
public:
  TInternalKeySerializer(TInternalRegistry& registry, const std::string& keyPath);
  const std::string& KeyPath() const { return FKeyPath; }

protected:
  std::string ItemKey(const std::string& listName, std::int32_t index) const;

  TInternalRegistry& FRegistry;  // not owned
  std::string FKeyPath;
};

class TInternalKeyReader : public TInternalKeySerializer {
public:
  using TInternalKeySerializer::TInternalKeySerializer;
  std::int32_t SerializeIntegerValue(const std::string& name, std::int32_t value,
                                     std::int32_t defaultValue) override;
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string& defaultValue,
                            std::string& result) override;
  void SerializeList(const std::string& name, const TListCallback& callback) override;
};

class TInternalKeyWriter : public TInternalKeySerializer {
public:
  using TInternalKeySerializer::TInternalKeySerializer;
  std::int32_t SerializeIntegerValue(const std::string& name, std::int32_t value,
                                     std::int32_t defaultValue) override;
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string& defaultValue,
                            std::string& result) override;
  void SerializeList(const std::string& name, const TListCallback& callback) override;
};

class TRegistryReader : public TStructuredSerializer {
public:
  TRegistryReader(const std::string& keyPath, TSettingsStore& store);
  std::int32_t SerializeIntegerValue(const std::string& name, std::int32_t value,
                                     std::int32_t defaultValue) override;
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string& defaultValue,
                            std::string& result) override;
  void SerializeList(const std::string& name, const TListCallback& callback) override;

private:
  TInternalRegistry FRegistry;
  TInternalKeyReader FKey;
};

// Everything a writer writes is saved as one change when it is released, or earlier by Flush.
class TRegistryWriter : public TStructuredSerializer {
public:
  TRegistryWriter(const std::string& keyPath, TSettingsStore& store);
  // A failed save on release cannot raise: the store reports it.
  ~TRegistryWriter() override;
  std::int32_t SerializeIntegerValue(const std::string& name, std::int32_t value,
                                     std::int32_t defaultValue) override;
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string& defaultValue,
                            std::string& result) override;
  void SerializeList(const std::string& name, const TListCallback& callback) override;
  // Saves what was written so far; raises ESettingsStoreError when the save fails.
  void Flush() override;

private:
  TInternalRegistry FRegistry;
  TInternalKeyWriter FKey;
};

// What a settings routine gives, held in memory: the values of its keys one by one, and each list as one
// whole (its items' values in order), since a list is only ever read back whole.
class TSettingsImage {
public:
  TSettingsImage();
  ~TSettingsImage();
  TSettingsImage(const TSettingsImage&) = delete;
  TSettingsImage& operator=(const TSettingsImage&) = delete;

  // Empties the image and runs the routine on a writer into it.
  void Capture(const TSerializeRoutine& routine);
  // Key paths are relative to where the routine ran, each part followed by "\"; null when not held.
  const TSettingValue* FindValue(const std::string& keyPath, const std::string& name) const;
  const std::string* FindList(const std::string& keyPath, const std::string& listName) const;

private:
  class TWriter;
  // The whole image as one text, so that two lists compare as their texts.
  std::string Text() const;

  std::map<std::string, TSettingValue> FValues;  // by folded key path, a NUL and the folded name
  std::map<std::string, std::string> FLists;     // by folded key path and list name: the list's text
};

// Runs the routine against the store under keyPath, writing only what differs from `before` (what the
// routine gave when the process last loaded or saved these settings): a changed value on its own, a
// changed list whole. Values and lists the process left alone keep whatever the store holds, also what
// another process wrote there meanwhile. Within the caller's update of the store.
void SaveChangedSettings(TSettingsStore& store, const std::string& keyPath, const TSettingsImage& before,
                         const TSerializeRoutine& routine);

// Key paths are relative to the store's root; no store means the process-wide one.
TSerializerRef CreateRegistryReader(const std::string& keyPath, TSettingsStore* store = nullptr);
TSerializerRef CreateRegistryWriter(const std::string& keyPath, TSettingsStore* store = nullptr);

// "%s_%.3d": the key of list item `index`.
std::string FormatListItemName(const std::string& listName, std::int32_t index);

}  // namespace zv
