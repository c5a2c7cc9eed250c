#include "foundation/RegistrySerializers.h"

#include <cstdio>

namespace zv {

std::string FormatListItemName(const std::string& listName, std::int32_t index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "_%.3d", static_cast<int>(index));
  return listName + digits;
}

TInternalKeySerializer::TInternalKeySerializer(TInternalRegistry& registry, const std::string& keyPath)
    : FRegistry(registry), FKeyPath(keyPath) {
  if (FKeyPath.empty() || FKeyPath.back() != '\\') FKeyPath += '\\';
}

std::string TInternalKeySerializer::ItemKey(const std::string& listName, std::int32_t index) const {
  return FKeyPath + FormatListItemName(listName, index) + '\\';
}

// Reading: a missing key, a missing value and a value of another kind all give the default.

std::int32_t TInternalKeyReader::SerializeIntegerValue(const std::string& name, std::int32_t,
                                                       std::int32_t defaultValue) {
  return FRegistry.Store().ReadInteger(FKeyPath, name).value_or(defaultValue);
}

void TInternalKeyReader::SerializeStringValue(const std::string& name, const std::string&,
                                              const std::string& defaultValue, std::string& result) {
  result = FRegistry.Store().ReadString(FKeyPath, name).value_or(defaultValue);
}

void TInternalKeyReader::SerializeList(const std::string& name, const TListCallback& callback) {
  TSettingsStore& store = FRegistry.Store();
  std::int32_t count = 0;
  callback(soReadBegin, nullptr, count, 0);
  for (std::int32_t i = 0;; ++i) {
    std::string itemKey = ItemKey(name, i);
    if (i == 0 && store.KeyExists(FKeyPath + name)) itemKey = FKeyPath + name + '\\';
    if (!store.KeyExists(itemKey)) break;
    TInternalKeyReader item(FRegistry, itemKey);
    callback(soReadItem, &item, count, i);
  }
}

std::int32_t TInternalKeyWriter::SerializeIntegerValue(const std::string& name, std::int32_t value, std::int32_t) {
  FRegistry.Store().WriteInteger(FKeyPath, name, value);
  return value;
}

void TInternalKeyWriter::SerializeStringValue(const std::string& name, const std::string& value, const std::string&,
                                              std::string& result) {
  result = value;
  FRegistry.Store().WriteString(FKeyPath, name, value);
}

void TInternalKeyWriter::SerializeList(const std::string& name, const TListCallback& callback) {
  TSettingsStore& store = FRegistry.Store();
  std::int32_t count = 0;
  callback(soWriteBegin, nullptr, count, 0);
  for (std::int32_t i = 0;; ++i) {
    std::string itemKey;
    if (count == 1 && i == 0) {
      itemKey = FKeyPath + name + '\\';
      store.DeleteKey(ItemKey(name, 0));
    } else {
      itemKey = ItemKey(name, i);
      if (i == 0) store.DeleteKey(FKeyPath + name);
    }
    if (i < count) {
      store.CreateKey(itemKey);  // an item without values must still be found when reading
      TInternalKeyWriter item(FRegistry, itemKey);
      std::int32_t unused = count;
      callback(soWriteItem, &item, unused, i);
    } else if (store.KeyExists(itemKey)) {
      store.DeleteKey(itemKey);  // a stale item of an earlier, longer list
    } else {
      break;
    }
  }
}

TRegistryReader::TRegistryReader(const std::string& keyPath, TSettingsStore& store)
    : FRegistry(store, false), FKey(FRegistry, keyPath) {}

std::int32_t TRegistryReader::SerializeIntegerValue(const std::string& name, std::int32_t value,
                                                    std::int32_t defaultValue) {
  return FKey.SerializeIntegerValue(name, value, defaultValue);
}

void TRegistryReader::SerializeStringValue(const std::string& name, const std::string& value,
                                           const std::string& defaultValue, std::string& result) {
  FKey.SerializeStringValue(name, value, defaultValue, result);
}

void TRegistryReader::SerializeList(const std::string& name, const TListCallback& callback) {
  FKey.SerializeList(name, callback);
}

TRegistryWriter::TRegistryWriter(const std::string& keyPath, TSettingsStore& store)
    : FRegistry(store, false), FKey(FRegistry, keyPath) {
  store.BeginUpdate();
}

TRegistryWriter::~TRegistryWriter() {
  try {
    FRegistry.Store().EndUpdate();
  } catch (const Exception& error) {
    TSettingsStore::ReportProblem(error.Message());
  }
}

std::int32_t TRegistryWriter::SerializeIntegerValue(const std::string& name, std::int32_t value,
                                                    std::int32_t defaultValue) {
  return FKey.SerializeIntegerValue(name, value, defaultValue);
}

void TRegistryWriter::SerializeStringValue(const std::string& name, const std::string& value,
                                           const std::string& defaultValue, std::string& result) {
  FKey.SerializeStringValue(name, value, defaultValue, result);
}

void TRegistryWriter::SerializeList(const std::string& name, const TListCallback& callback) {
  FKey.SerializeList(name, callback);
}

void TRegistryWriter::Flush() {
  TSettingsStore& store = FRegistry.Store();
  try {
    store.EndUpdate();
  } catch (...) {
    store.BeginUpdate();  // the destructor still ends this writer's update
    throw;
  }
  store.BeginUpdate();
}

TSerializerRef CreateRegistryReader(const std::string& keyPath, TSettingsStore* store) {
  return TSerializerRef(new TAutoSerializer(new TRegistryReader(keyPath, store ? *store : TSettingsStore::Default())));
}

TSerializerRef CreateRegistryWriter(const std::string& keyPath, TSettingsStore* store) {
  return TSerializerRef(new TAutoSerializer(new TRegistryWriter(keyPath, store ? *store : TSettingsStore::Default())));
}

}  // namespace zv
