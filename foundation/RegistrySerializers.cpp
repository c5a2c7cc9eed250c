/*
 * Serializes structured settings to and from a settings store, and saves only what changed. The
 * key readers and writers work on one key path and handle lists as subkeys; the registry reader
 * and writer wrap them, the writer inside an update that lasts as long as it does. An image
 * records in memory what a serialize routine writes. SaveChangedSettings runs the routine again
 * later, compares each value and list with that image and passes just the differences to the
 * store.
 */
#include "foundation/RegistrySerializers.h"

#include <cstdio>
#include <memory>

#include "platform/AsciiText.h"

namespace zv {

// Pads to at least three digits: index 7 of "Item" gives "Item_007", index 1234 gives "Item_1234".
// The buffer has room for any 32-bit index.
std::string FormatListItemName(const std::string& listName, std::int32_t index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "_%.3d", static_cast<int>(index));
  return listName + digits;
}

TInternalKeySerializer::TInternalKeySerializer(TInternalRegistry& registry, const std::string& keyPath)
    : FRegistry(registry), FKeyPath(keyPath) {
  // The path ends in a backslash from here on, so subkey names are appended directly; an empty
  // path becomes a lone backslash.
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

// The number of items is not known beforehand: the callback sees the begin notice, then one call
// for each item until a key is missing. A gap therefore ends the list, and items numbered after it
// are not read.
void TInternalKeyReader::SerializeList(const std::string& name, const TListCallback& callback) {
  TSettingsStore& store = FRegistry.Store();
  std::int32_t count = 0;
  callback(soReadBegin, nullptr, count, 0);
  for (std::int32_t i = 0;; ++i) {
    std::string itemKey = ItemKey(name, i);
    // A list of one item is stored under the bare list name. That key wins over "name_000" as item
    // 0; the loop then still looks for "name_001".
    if (i == 0 && store.KeyExists(FKeyPath + name)) itemKey = FKeyPath + name + '\\';
    if (!store.KeyExists(itemKey)) break;
    TInternalKeyReader item(FRegistry, itemKey);
    callback(soReadItem, &item, count, i);
  }
}

// The default is ignored, so a value equal to it is stored as well.
std::int32_t TInternalKeyWriter::SerializeIntegerValue(const std::string& name, std::int32_t value, std::int32_t) {
  FRegistry.Store().WriteInteger(FKeyPath, name, value);
  return value;
}

void TInternalKeyWriter::SerializeStringValue(const std::string& name, const std::string& value, const std::string&,
                                              std::string& result) {
  result = value;
  FRegistry.Store().WriteString(FKeyPath, name, value);
}

// The callback sets count in its begin notice. The loop runs past count to delete leftovers until
// a key is missing: 2 items over an earlier 4 write _000 and _001, delete _002 and _003, and stop
// at _004. With count 0 it only deletes.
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
      // Left in place, the bare key would be read as item 0 instead of "name_000".
      if (i == 0) store.DeleteKey(FKeyPath + name);
    }
    if (i < count) {
      store.CreateKey(itemKey);  // an item without values must still be found when reading
      TInternalKeyWriter item(FRegistry, itemKey);
      // The callback gets a copy, so nothing it assigns can move the loop's bound.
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
  // Stays open until the destructor. If this call raises, the destructor does not run, so no
  // unmatched EndUpdate follows.
  store.BeginUpdate();
}

TRegistryWriter::~TRegistryWriter() {
  try {
    FRegistry.Store().EndUpdate();
  } catch (const Exception& error) {
    // An exception leaving a destructor would end the program, so the failure is only reported. A
    // caller that must know of it calls Flush first.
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

// Ends the open update and begins another, so the writer stays usable. A failure reaches the
// caller, unlike one in the destructor.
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

// ---- images and saving what changed

namespace {

std::string ValueKey(const std::string& keyPath, const std::string& name) {
  // Lower case makes lookups ignore ASCII case. The zero byte keeps path and name apart: without
  // it, path "a\" with name "b\c" would equal path "a\b\" with name "c".
  return LowerAscii(keyPath) + '\0' + LowerAscii(name);
}

std::string ListKey(const std::string& keyPath, const std::string& listName) { return LowerAscii(keyPath + listName); }

// A value absent from the image counts as different. Both writers leave the field their kind does
// not use at 0 or empty, so comparing all three fields is sound.
bool SameValue(const TSettingValue* stored, const TSettingValue& value) {
  return stored != nullptr && stored->Kind == value.Kind && stored->Integer == value.Integer &&
         stored->Bytes == value.Bytes;
}

}  // namespace

// Records into the image's maps instead of a store. Nested objects share the image under a longer
// path, while a list is flattened to one text, so that a single comparison covers all its items.
class TSettingsImage::TWriter : public TStructuredSerializer {
public:
  TWriter(TSettingsImage& image, std::string keyPath) : FImage(image), FKeyPath(std::move(keyPath)) {}

  std::int32_t SerializeIntegerValue(const std::string& name, std::int32_t value, std::int32_t) override {
    FImage.FValues[ValueKey(FKeyPath, name)] = TSettingValue{TSettingKind::skInteger, value, {}};
    return value;
  }
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string&,
                            std::string& result) override {
    FImage.FValues[ValueKey(FKeyPath, name)] = TSettingValue{TSettingKind::skString, 0, value};
    result = value;
  }
  void SerializeObject(const std::string& name, const TSerializeRoutine& routine) override {
    TWriter object(FImage, FKeyPath + name + '\\');
    routine(object);
  }
  void SerializeList(const std::string& name, const TListCallback& callback) override {
    TSettingsImage items;
    std::int32_t count = 0;
    callback(soWriteBegin, nullptr, count, 0);
    for (std::int32_t i = 0; i < count; ++i) {
      // Item paths start at the item's number, not at the list's path, so equal lists give equal
      // texts wherever they are.
      TWriter item(items, std::to_string(i) + '\\');
      std::int32_t unused = count;
      callback(soWriteItem, &item, unused, i);
    }
    // The count in front tells lists apart whose items hold no values: none gives "0:", two give
    // "2:".
    FImage.FLists[ListKey(FKeyPath, name)] = std::to_string(count) + ':' + items.Text();
  }

private:
  TSettingsImage& FImage;
  std::string FKeyPath;
};

TSettingsImage::TSettingsImage() = default;

TSettingsImage::~TSettingsImage() = default;

// Clears first, so a reused image holds only the latest pass. Paths start empty, which keeps the
// image independent of the key the settings are stored under.
void TSettingsImage::Capture(const TSerializeRoutine& routine) {
  FValues.clear();
  FLists.clear();
  TWriter writer(*this, std::string());
  routine(writer);
}

// The pointer leads into the image and must not be kept across another Capture.
const TSettingValue* TSettingsImage::FindValue(const std::string& keyPath, const std::string& name) const {
  const auto it = FValues.find(ValueKey(keyPath, name));
  return it == FValues.end() ? nullptr : &it->second;
}

const std::string* TSettingsImage::FindList(const std::string& keyPath, const std::string& listName) const {
  const auto it = FLists.find(ListKey(keyPath, listName));
  return it == FLists.end() ? nullptr : &it->second;
}

std::string TSettingsImage::Text() const {
  // Every part carries its length, so no byte a value holds can make two images read alike.
  std::string text;
  const auto put = [&text](const std::string& part) { text += std::to_string(part.size()) + ':' + part; };
  for (const auto& [key, value] : FValues) {
    put(key);
    // The kind keeps integer 5 and string "5" apart. For integer 5 named "x" under "0\", the entry
    // is "4:", the four key bytes, the kind's byte and "1:5".
    text += static_cast<char>(value.Kind);
    put(value.Kind == TSettingKind::skInteger ? std::to_string(value.Integer) : value.Bytes);
  }
  for (const auto& [key, list] : FLists) {
    put(key);
    put(list);
  }
  return text;
}

namespace {

// Carries two paths that grow together: where a value goes in the store, and where the same value
// was recorded in the image.
class TChangesWriter : public TStructuredSerializer {
public:
  TChangesWriter(TSettingsStore& store, const TSettingsImage& before, std::string storePath, std::string imagePath)
      : FStore(store), FBefore(before), FStorePath(std::move(storePath)), FImagePath(std::move(imagePath)) {}

  std::int32_t SerializeIntegerValue(const std::string& name, std::int32_t value, std::int32_t) override {
    if (!SameValue(FBefore.FindValue(FImagePath, name), TSettingValue{TSettingKind::skInteger, value, {}}))
      FStore.WriteInteger(FStorePath, name, value);
    return value;
  }
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string&,
                            std::string& result) override {
    if (!SameValue(FBefore.FindValue(FImagePath, name), TSettingValue{TSettingKind::skString, 0, value}))
      FStore.WriteString(FStorePath, name, value);
    result = value;
  }
  void SerializeObject(const std::string& name, const TSerializeRoutine& routine) override {
    TChangesWriter object(FStore, FBefore, FStorePath + name + '\\', FImagePath + name + '\\');
    routine(object);
  }
  void SerializeList(const std::string& name, const TListCallback& callback) override {
    TSettingsImage now;
    // Runs the callback once to compare, and a changed list runs it again to write, so it must
    // deliver the same items each time.
    now.Capture([&](TStructuredSerializer& writer) { writer.SerializeList(name, callback); });
    const std::string* was = FBefore.FindList(FImagePath, name);
    const std::string* is = now.FindList(std::string(), name);
    // A list the image does not know counts as changed, even when it is empty now.
    if (was != nullptr && is != nullptr && *was == *is) return;
    // A changed list is written whole: its items are read back only as one numbered run.
    TInternalRegistry registry(FStore, false);
    TInternalKeyWriter(registry, FStorePath).SerializeList(name, callback);
  }

private:
  TSettingsStore& FStore;
  const TSettingsImage& FBefore;
  std::string FStorePath;
  std::string FImagePath;
};

}  // namespace

// The image must come from a Capture of a routine using the same names. Values in it that the
// routine no longer serializes stay in the store, as only lists have keys deleted.
void SaveChangedSettings(TSettingsStore& store, const std::string& keyPath, const TSettingsImage& before,
                         const TSerializeRoutine& routine) {
  std::string storePath = keyPath;
  if (storePath.empty() || storePath.back() != '\\') storePath += '\\';
  // The image path starts empty because Capture's does.
  TChangesWriter writer(store, before, storePath, std::string());
  routine(writer);
}

// A null store selects the default one.
TSerializerRef CreateRegistryReader(const std::string& keyPath, TSettingsStore* store) {
  return TSerializerRef(new TAutoSerializer(std::make_unique<TRegistryReader>(keyPath, store ? *store : TSettingsStore::Default())));
}

// The writer ends its update on the store when it is destroyed, so a store passed in must outlive
// it.
TSerializerRef CreateRegistryWriter(const std::string& keyPath, TSettingsStore* store) {
  return TSerializerRef(new TAutoSerializer(std::make_unique<TRegistryWriter>(keyPath, store ? *store : TSettingsStore::Default())));
}

}  // namespace zv
