/*
 * Runs a small settings object through the registry reader, writer and default reader, and checks
 * both the values and the stored layout. One Serialize routine serves both directions: a reader
 * returns stored values or defaults, a writer stores what it is handed. A writer saves when it is
 * released or flushed, so the tests close its scope before they look at the file. They often open
 * a second store on the same file, to see what was saved and not what FStore holds in memory.
 */
#include "foundation/RegistrySerializers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/RecordingSettingsReporter.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace zv;
using test::TempFolder;

namespace {

// A small settings object: one routine names every setting with its default and range.
struct TSample {
  // The initial values differ from the defaults given in Serialize (0 against 8691, false against
  // true), so a read that leaves a field alone is noticed.
  std::int32_t Port = 0;
  std::int32_t Level = 0;
  double Gamma = 0;
  std::string Name;
  bool Enabled = false;
  std::vector<std::string> Filter;

  void Serialize(TStructuredSerializer& s) {
    Port = s.SerializeIntegerValue("Port", Port, 8691);
    // The range is applied here and not by the serializer: a stored 40 comes back as 40 and is
    // clamped to 3.
    Level = std::clamp(s.SerializeIntegerValue("Level", Level, 2), 0, 3);
    Gamma = s.SerializeFloatValue("Gamma", Gamma, 2.5);
    // Name is both the value to write and the place for the result, so writing has to hand back
    // the same text.
    s.SerializeStringValue("Name", Name, "none", Name);
    Enabled = SerializeBooleanDefault(s, "Enabled", Enabled, true);
    // One callback handles both directions, and op says which step is due. Reading clears the list
    // and then appends one entry per item found; writing first reports the count and is then asked
    // for each item by its index.
    s.SerializeList("Filter", [this](int op, TStructuredSerializer* item, std::int32_t& count, std::int32_t index) {
      switch (op) {
        case soReadBegin: Filter.clear(); break;
        case soReadItem: {
          std::string text;
          item->SerializeStringValue("Address", "", "", text);
          Filter.push_back(text);
          break;
        }
        case soWriteBegin: count = static_cast<std::int32_t>(Filter.size()); break;
        case soWriteItem: {
          // The call needs somewhere to put its result even when writing; a throwaway string keeps
          // Filter untouched.
          std::string ignored;
          item->SerializeStringValue("Address", Filter[static_cast<std::size_t>(index)], "", ignored);
          break;
        }
      }
    });
  }
};

class RegistrySerializersTest : public ::testing::Test {
protected:
  // The cfg folder is not created here, which lets a test check that reading alone does not create
  // it.
  void SetUp() override { FStore = std::make_unique<TSettingsStore>(FTemp.Path() + "/cfg/registry"); }

  void Write(TSample& sample, const std::string& key = "Root\\Server") {
    // The writer is released when this function returns, and that is what saves the file.
    TSerializerRef writer = CreateRegistryWriter(key, FStore.get());
    sample.Serialize(*writer);
  }
  TSample Read(const std::string& key = "Root\\Server") {
    TSample sample;
    sample.Port = 1;  // the reader must not keep what the field held
    sample.Filter = {"stale"};
    TSerializerRef reader = CreateRegistryReader(key, FStore.get());
    sample.Serialize(*reader);
    return sample;
  }
  std::vector<std::string> SubKeys(const std::string& key = "Root\\Server") {
    return TSettingsStore(FStore->FileName()).GetSubKeyNames(key);
  }

  // Declared before FStore and so destroyed after it: the folder outlives the store that works in
  // it.
  TempFolder FTemp;
  std::unique_ptr<TSettingsStore> FStore;
};

TEST_F(RegistrySerializersTest, WrittenValuesReadBackAndAWriterLeavesTheFieldsAsTheyWere) {
  TSample sample;
  sample.Port = 9000;
  sample.Level = 3;
  sample.Gamma = 0.1;
  // The explicit length 4 keeps the text from ending at the NUL. The last byte, 0xA9, is not valid
  // UTF-8 on its own, so this also checks that strings are stored byte for byte.
  sample.Name = std::string("x\0y\xA9", 4);
  sample.Enabled = false;
  sample.Filter = {"10.0.0.1", "10.0.0.2"};
  TSample copy = sample;
  Write(sample);
  EXPECT_EQ(sample.Port, copy.Port);
  EXPECT_EQ(sample.Name, copy.Name);
  EXPECT_EQ(sample.Filter, copy.Filter);

  TSample read = Read();
  EXPECT_EQ(read.Port, 9000);
  EXPECT_EQ(read.Level, 3);
  EXPECT_EQ(read.Gamma, 0.1);
  EXPECT_EQ(read.Name, copy.Name);
  EXPECT_FALSE(read.Enabled);
  EXPECT_EQ(read.Filter, copy.Filter);

  // The stored forms: booleans as integers 0 and 1, floats as their decimal text.
  TSettingsStore raw(FStore->FileName());
  EXPECT_EQ(raw.ReadInteger("Root\\Server", "Enabled"), 0);
  EXPECT_EQ(raw.ReadString("Root\\Server", "Gamma"), "0.1");
  EXPECT_EQ(raw.ReadString("Root\\Server\\Filter_001", "Address"), "10.0.0.2");
}

TEST_F(RegistrySerializersTest, AMissingKeyGivesEveryDefaultAndCreatesNothing) {
  TSample read = Read();
  EXPECT_EQ(read.Port, 8691);
  EXPECT_EQ(read.Level, 2);
  EXPECT_EQ(read.Gamma, 2.5);
  EXPECT_EQ(read.Name, "none");
  EXPECT_TRUE(read.Enabled);
  EXPECT_TRUE(read.Filter.empty());
  EXPECT_FALSE(fs::exists(FTemp.Path() + "/cfg"));
}

TEST_F(RegistrySerializersTest, ValuesOfTheWrongKindOrTextGiveTheDefault) {
  // Each case stores one value under K, and check looks at the one field it affects.
  struct Case {
    const char* what;
    std::function<void(TSettingsStore&)> store;
    std::function<void(const TSample&)> check;
  };
  const std::vector<Case> cases = {
      {"integer stored as string", [](TSettingsStore& s) { s.WriteString("K", "Port", "9000"); },
       [](const TSample& r) { EXPECT_EQ(r.Port, 8691); }},
      {"string stored as integer", [](TSettingsStore& s) { s.WriteInteger("K", "Name", 5); },
       [](const TSample& r) { EXPECT_EQ(r.Name, "none"); }},
      {"float as binary", [](TSettingsStore& s) { s.WriteBinary("K", "Gamma", "1.5"); },
       [](const TSample& r) { EXPECT_EQ(r.Gamma, 2.5); }},
      {"float text nan", [](TSettingsStore& s) { s.WriteString("K", "Gamma", "nan"); },
       [](const TSample& r) { EXPECT_EQ(r.Gamma, 2.5); }},
      {"float text with a comma", [](TSettingsStore& s) { s.WriteString("K", "Gamma", "1,5"); },
       [](const TSample& r) { EXPECT_EQ(r.Gamma, 2.5); }},
      {"float text 1e3", [](TSettingsStore& s) { s.WriteString("K", "Gamma", "1e3"); },
       [](const TSample& r) { EXPECT_EQ(r.Gamma, 1000); }},
      {"out of range integer is clamped by the routine", [](TSettingsStore& s) { s.WriteInteger("K", "Level", 40); },
       [](const TSample& r) { EXPECT_EQ(r.Level, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case stored, so that a value left behind cannot decide this one.
    FStore->DeleteKey("K");
    c.store(*FStore);
    c.check(Read("K"));
  }
}

TEST_F(RegistrySerializersTest, ListsShrinkAndGrowWithoutStaleItems) {
  // The subkeys expected after writing the items: none for an empty list, the bare name for a
  // single item, numbers from _000 for more. The steps share one store, so each write must also
  // remove the names of the step before; going from three items to one drops three numbered keys
  // and adds "Filter".
  struct Step {
    std::vector<std::string> items;
    std::vector<std::string> subkeys;
  };
  const Step steps[] = {
      {{"a", "b", "c"}, {"Filter_000", "Filter_001", "Filter_002"}},
      {{"a"}, {"Filter"}},
      {{"a", "b"}, {"Filter_000", "Filter_001"}},
      {{}, {}},
      {{"z"}, {"Filter"}},
      {{}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.items.size()) + " items");
    TSample sample;
    sample.Filter = step.items;
    Write(sample);
    EXPECT_EQ(SubKeys(), step.subkeys);
    EXPECT_EQ(Read().Filter, step.items);
  }
}

TEST_F(RegistrySerializersTest, TheBareListKeyIsReadFirstAndNumberedItemsFollowIt) {
  FStore->WriteString("K\\Filter", "Address", "bare");
  FStore->WriteString("K\\Filter_000", "Address", "zero");
  FStore->WriteString("K\\Filter_001", "Address", "one");
  FStore->WriteString("K\\Filter_003", "Address", "after a gap");
  // Item 0 is taken from the bare key, so _000 is passed over. Item 1 comes from _001, and the
  // missing _002 ends the list before _003 is reached.
  EXPECT_EQ(Read("K").Filter, (std::vector<std::string>{"bare", "one"}));
}

TEST_F(RegistrySerializersTest, TheWorkedLayoutOfAValueAndATwoItemList) {
  TSample sample;
  sample.Port = 1234;
  sample.Filter = {"a", "b"};
  Write(sample, "Section");
  TSettingsStore raw(FStore->FileName());
  EXPECT_EQ(raw.ReadInteger("Section", "Port"), 1234);
  EXPECT_EQ(raw.GetSubKeyNames("Section"), (std::vector<std::string>{"Filter_000", "Filter_001"}));
  sample.Filter = {"c"};
  Write(sample, "Section");
  EXPECT_EQ(TSettingsStore(FStore->FileName()).GetSubKeyNames("Section"), (std::vector<std::string>{"Filter"}));
}

TEST_F(RegistrySerializersTest, ObjectListsStoreTheObjectInItsSubkeyAndAMissingOneGivesDefaults) {
  TSample sample;
  sample.Port = 77;
  {
    TSerializerRef writer = CreateRegistryWriter("Root", FStore.get());
    SerializeObjectList(*writer, "Server", [&](TStructuredSerializer& s) { sample.Serialize(s); });
  }
  EXPECT_EQ(TSettingsStore(FStore->FileName()).ReadInteger("Root\\Server", "Port"), 77);

  TSample read;
  TSerializerRef reader = CreateRegistryReader("Root", FStore.get());
  SerializeObjectList(*reader, "Server", [&](TStructuredSerializer& s) { read.Serialize(s); });
  EXPECT_EQ(read.Port, 77);

  // Starts with values that are not defaults, to show that the routine still runs for a missing
  // subkey and resets the object instead of leaving it alone.
  TSample other;
  other.Port = 5;
  other.Name = "kept?";
  SerializeObjectList(*reader, "Missing", [&](TStructuredSerializer& s) { other.Serialize(s); });
  EXPECT_EQ(other.Port, 8691);
  EXPECT_EQ(other.Name, "none");
}

TEST_F(RegistrySerializersTest, TheDefaultReaderResetsEverything) {
  TSample sample;
  sample.Port = 5;
  sample.Gamma = 9;
  sample.Filter = {"x"};
  sample.Serialize(DefaultReader());
  EXPECT_EQ(sample.Port, 8691);
  EXPECT_EQ(sample.Gamma, 2.5);
  EXPECT_EQ(sample.Name, "none");
  EXPECT_TRUE(sample.Filter.empty());
}

TEST_F(RegistrySerializersTest, AWriterSavesOnceWhenReleasedAndFlushRaisesWhenTheSaveFails) {
  TSample sample;
  {
    TSerializerRef writer = CreateRegistryWriter("K", FStore.get());
    sample.Serialize(*writer);
    EXPECT_FALSE(fs::exists(FStore->FileName()));  // nothing is saved halfway
  }
  EXPECT_TRUE(fs::exists(FStore->FileName()));

  test::RecordingSettingsReporter reporter;
  // A directory now occupies the temporary file's name, and the x inside keeps it from being
  // removed as an empty one.
  fs::create_directories(FStore->FileName() + ".new/x");  // the temporary file cannot be created
  {
    TSerializerRef writer = CreateRegistryWriter("K", FStore.get());
    // The first save stored Port 0, so a 1 in the file at the end would mean that one of the
    // failing saves got through.
    sample.Port = 1;
    sample.Serialize(*writer);
    EXPECT_THROW(writer->GetSerializer()->Flush(), ESettingsStoreError);
  }
  EXPECT_TRUE(reporter.Reports().empty());  // the failure was raised once, not reported again on release
  {
    TSerializerRef writer = CreateRegistryWriter("K", FStore.get());
    sample.Serialize(*writer);
  }
  EXPECT_EQ(reporter.Reports().size(), 1u);  // released without Flush: the store reports it
  fs::remove_all(FStore->FileName() + ".new");
  EXPECT_EQ(TSettingsStore(FStore->FileName()).ReadInteger("K", "Port"), 0);  // only the first save went through
}

TEST(RegistrySerializers, ListItemNames) {
  EXPECT_EQ(FormatListItemName("Filter", 0), "Filter_000");
  EXPECT_EQ(FormatListItemName("Filter", 42), "Filter_042");
  // Three digits are a minimum, not a limit: 42 is padded to 042, while 1234 is written in full.
  EXPECT_EQ(FormatListItemName("Filter", 1234), "Filter_1234");
}

}  // namespace
