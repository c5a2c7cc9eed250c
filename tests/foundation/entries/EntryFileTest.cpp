// Entry files on disk, the process-wide file cache, virtual accounts and the embedded-entry writer.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "foundation/entries/CompEntries.h"
#include "tests/support/RecordingGuiHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// These tests drive entry files through the process-wide FileManager: caching and eviction,
// rescans after a change on disk, edits that rewrite the file, name lookup, virtual accounts and
// change notices, and lastly the writer that embeds entries. A typical test writes text into a
// temporary folder, opens it by handle, acts on it, then compares the text on disk with the
// entries in memory. The manager outlives each test, so subscriptions, suspended updates and
// accounts have to be undone by the test that made them. Cached files may stay behind, which is
// why cache checks first fill the cache or ask about their own paths.
std::vector<std::string> CachedNames() { return FileManager().GetCachedFileNames(); }

// Compares the path exactly, so pass the same string that was given to OpenFile.
bool IsCached(const std::string& name) {
  const auto names = CachedNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Lists names in index order, so comparing the result also checks where an edit put an entry.
std::vector<std::string> EntryNames(TEntryCollection& collection) {
  std::vector<std::string> names;
  for (int i = 0; i < collection.Count(); ++i) names.push_back(collection.GetEntry(i)->GetName());
  return names;
}

// Records every notification of the file manager while it lives.
struct ChangeRecorder {
  // The manager keeps the raw `this` pointer as callback data, so a recorder must stay at one
  // address while it lives. Unsubscribe needs the same function and data pair.
  ChangeRecorder() { FileManager().Subscribe(&Record, this); }
  ~ChangeRecorder() { FileManager().Unsubscribe(&Record, this); }
  // Static because a subscription is a plain function plus a data pointer; `self` leads back to
  // the recorder. Each call is stored as its own list, so tests can count announcements as well as
  // names.
  static void Record(void* self, TFileManager&, const std::vector<std::string>& changed) {
    static_cast<ChangeRecorder*>(self)->Calls.push_back(changed);
  }
  std::vector<std::vector<std::string>> Calls;
};

// Eighteen files, f0 to f17, meet a cache of sixteen. f0 to f15 fill it, f16 forces one out, and
// f17 is kept for the case where nothing can be freed.
TEST(FileManager, KeepsSixteenFilesAndFreesTheLeastRecentlyUsed) {
  TempFolder folder;
  std::vector<std::string> names;
  for (int i = 0; i < 18; ++i) {
    names.push_back(folder / ("f" + std::to_string(i) + ".zfm"));
    WriteFile(names.back(), "E" + std::to_string(i) + " {\r\n}\r\n");
  }
  // Fill the cache with files of this test only.
  for (int i = 0; i < 16; ++i) FileManager().OpenFile(names[static_cast<size_t>(i)], false);
  // Using f0 again makes f1 the least recently used.
  EXPECT_EQ(FileManager().OpenFile(names[0], false)->GetEntry(0)->GetName(), "E0");
  // The seventeenth distinct file pushes out f1, not f0, because f0 was used again just before.
  // The count therefore stays at 16.
  FileManager().OpenFile(names[16], false);
  EXPECT_EQ(CachedNames().size(), 16u);
  EXPECT_TRUE(IsCached(names[0]));
  EXPECT_FALSE(IsCached(names[1]));
  EXPECT_TRUE(IsCached(names[16]));

  // With every cached file referenced, a further file is cached as well.
  std::vector<TEntryFileHandle> held;
  // The loop runs over a copy of the names, so opening files inside it cannot disturb the
  // iteration. The sixteen handles then keep their files from being evicted.
  for (const std::string& name : CachedNames()) held.push_back(FileManager().OpenFile(name, false));
  // No file has a zero count now, so the cache grows to 17 instead of freeing one that is in use.
  const TEntryFileHandle extra = FileManager().OpenFile(names[17], false);
  EXPECT_EQ(CachedNames().size(), 17u);
}

TEST(FileManager, HandlesCountTheirReferencesAndGiveThemBack) {
  TempFolder folder;
  const std::string name = folder / "counted.zfm";
  WriteFile(name, "A {\r\n}\r\n");
  TEntryFileHandle first = FileManager().OpenFile(name, false);
  EXPECT_EQ(first->GetReferenceCount(), 1);
  {
    // A second open yields the same object and raises its count to 2; leaving the block destroys
    // this handle and brings it back to 1.
    const TEntryFileHandle second = FileManager().OpenFile(name, false);
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_EQ(first->GetReferenceCount(), 2);
  }
  EXPECT_EQ(first->GetReferenceCount(), 1);
  // Moving hands the reference over without counting another: the count stays 1 and the source
  // becomes empty.
  TEntryFileHandle moved = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(moved->GetReferenceCount(), 1);
  // The raw pointer is taken before Reset empties the handle. Reading through it afterwards works
  // only because the cache still owns the file.
  TEntryFile* file = moved.Get();
  moved.Reset();
  EXPECT_EQ(file->GetReferenceCount(), 0);  // still cached, and free to be evicted
  EXPECT_TRUE(IsCached(name));
}

TEST(FileManager, FileChangedOnDiskIsRescannedAtItsNextOpen) {
  TempFolder folder;
  const std::string name = folder / "changing.zfm";
  WriteFile(name, "Aaaa {\r\n}\r\n");
  // The temporary handle lives until the end of the statement, so the file stays referenced while
  // its names are read and is released before the rewrite below.
  EXPECT_EQ(EntryNames(*FileManager().OpenFile(name, false)), std::vector<std::string>{"Aaaa"});
  // Same size, same inode, within the same second: only the nanosecond time tells.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // "Bbbb" is as long as "Aaaa" on purpose, so the size cannot give the change away.
  WriteFile(name, "Bbbb {\r\n}\r\n");
  EXPECT_EQ(EntryNames(*FileManager().OpenFile(name, false)), std::vector<std::string>{"Bbbb"});
  // Replaced by a rename at once: the inode tells.
  WriteFile(folder / "next", "Cccc {\r\n}\r\n");
  // No pause is needed here, unlike before the previous rewrite, since the renamed file brings its
  // own inode.
  std::filesystem::rename(folder / "next", name);
  const TEntryFileHandle file = FileManager().OpenFileLoaded(name, false);
  EXPECT_EQ(EntryNames(*file), std::vector<std::string>{"Cccc"});
  EXPECT_TRUE(file->BodiesLoaded());
}

// With false, opening a path that does not exist gives a file with no entries rather than an
// error, and that empty result must not stick in the cache. With true, the file is created on
// disk.
TEST(FileManager, MissingFileIsReadAgainOnceItExists) {
  TempFolder folder;
  const std::string name = folder / "later.zfm";
  EXPECT_EQ(FileManager().OpenFile(name, false)->Count(), 0);
  WriteFile(name, "Now {\r\n}\r\n");
  EXPECT_EQ(FileManager().OpenFile(name, false)->Count(), 1);
  FileManager().OpenFile(folder / "new.zfm", true);
  EXPECT_TRUE(std::filesystem::exists(folder / "new.zfm"));
}

TEST(EntryFile, EditsRewriteTheFileAndAnnounceTheChangeOnce) {
  TempFolder folder;
  const std::string name = folder / "edit.zfm";
  WriteFile(name, "First {\r\n  a\r\n}\r\n\r\nSecond {\r\ndefault: title=\"Two\"\r\n}\r\n");
  const TEntryFileHandle file = FileManager().OpenFile(name, false);
  // Created after the file is opened, so only the edits below are counted.
  ChangeRecorder recorder;
  TMemoryStream body;
  body.WriteString("b\r\n");
  // The true argument writes the `class` keyword and "Base" goes into the parentheses. A blank
  // line is put between the old last entry and the new one.
  file->AppendEntry(body, "Third", true, ecPlain, "Base");
  EXPECT_EQ(ReadFile(name),
            "First {\r\n  a\r\n}\r\n\r\nSecond {\r\ndefault: title=\"Two\"\r\n}\r\n\r\nclass Third(Base) {\r\nb\r\n}\r\n");
  file->DeleteEntry(0);
  // After First is deleted, index 0 is Second. Retitling moves the entry to the end, so the order
  // becomes Third, Second; indexes held from before such an edit are stale.
  file->SetEntryTitle(0, "Renamed");
  EXPECT_EQ(ReadFile(name),
            "class Third(Base) {\r\nb\r\n}\r\n\r\nSecond {\r\ndefault: title=\"Renamed\"\r\n}\r\n");
  EXPECT_EQ(EntryNames(*file), (std::vector<std::string>{"Third", "Second"}));
  // One announcement for each of the three edits: append, delete and retitle.
  ASSERT_EQ(recorder.Calls.size(), 3u);
  EXPECT_EQ(recorder.Calls[0], std::vector<std::string>{name});
  // Held back while updates are suspended; the same name twice is announced once.
  FileManager().BeginUpdate();
  // Index 1 is Second by now, because the retitling moved it behind Third.
  file->DeleteEntry(1);
  file->CopyEntryAs(*file->GetEntry(0), "Copy", ecCompressed);
  EXPECT_EQ(recorder.Calls.size(), 3u);
  // The two held-back edits touch the same file, so they arrive as one call carrying the name
  // once.
  FileManager().EndUpdate();
  ASSERT_EQ(recorder.Calls.size(), 4u);
  EXPECT_EQ(recorder.Calls[3], std::vector<std::string>{name});
}

TEST(EntryFile, FileOpenedThroughALinkIsSavedWhereTheLinkLeads) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  WriteFile(folder / "real/target.zfm", "First {\r\n  a\r\n}\r\n");
  std::filesystem::create_symlink(folder / "real/target.zfm", folder / "link.zfm");
  const TEntryFileHandle file = FileManager().OpenFile(folder / "link.zfm", false);
  // Deleting the only entry leaves an empty file at the target. Had the save replaced the opened
  // path itself, the link would have become a regular file and the target kept its old text.
  file->DeleteEntry(0);
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.zfm")) << "the link stays a link";
  EXPECT_EQ(ReadFile(folder / "real/target.zfm"), "");
}

// For a parameter file, SetEntryTitle leaves the text on disk untouched. The upper-case extension
// shows that the check ignores case.
TEST(EntryFile, ParameterFilesKeepTheirTitles) {
  TempFolder folder;
  const std::string name = folder / "set.PAR";
  const std::string text = "P {\r\ndefault: title=\"Old\"\r\n}\r\n";
  WriteFile(name, text);
  TEntryFile file(name, false, false);
  file.SetEntryTitle(0, "New");
  EXPECT_EQ(ReadFile(name), text);
}

// Writes past a small file-size limit fail, for root as well as anyone else.
class FileSizeLimit {
public:
  // Lowers only the soft limit and keeps the hard one, so the destructor may raise it again
  // without privileges. SIGXFSZ is ignored because its default action would end the process; with
  // it ignored, the oversized write fails with an error. Both settings are process-wide, so keep
  // the object in a narrow scope.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FOld;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so the signal stays ignored for as long as a write could still
    // exceed it.
    setrlimit(RLIMIT_FSIZE, &FOld);
    signal(SIGXFSZ, FOldHandler);
  }

private:
  // The settings found at construction, which the destructor puts back.
  rlimit FOld{};
  sighandler_t FOldHandler;
};

TEST(EntryFile, FailedSaveLeavesTheFileAsItWas) {
  TempFolder folder;
  const std::string name = folder / "big.zfm";
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Entry" + std::to_string(i) + " {\r\n  some body text here\r\n}\r\n\r\n";
  // The text must stay well above the 1000-byte limit even after a delete. It is 10 entries of 38
  // bytes plus 30 of 39, 1550 in all, so removing Entry3 still leaves 1512 bytes to write.
  ASSERT_GT(text.size(), 1500u);
  WriteFile(name, text);
  const TEntryFileHandle file = FileManager().OpenFile(name, false);
  {
    // The limit ends with this block, before the checks that follow.
    FileSizeLimit limit(1000);
    TMemoryStream body;
    body.WriteString("x");
    EXPECT_THROW(file->AppendEntry(body, "More", false, ecPlain, ""), EStreamError);
    EXPECT_THROW(file->DeleteEntry(3), EStreamError);
    EXPECT_THROW(file->SetEntryTitle(3, "Renamed"), EStreamError);
  }
  EXPECT_EQ(ReadFile(name), text);
  // Counts what is in the folder: only big.zfm may be there, so a failed save leaves no temporary
  // file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()), 1);
  // The entries in memory must match the disk again, with none of the three failed edits showing.
  EXPECT_EQ(file->Count(), 40);
}

TEST(EntryFile, ReplaceEntryPutsTheNewBodyInPlaceOfTheOldOrAppends) {
  TempFolder folder;
  const std::string name = folder / "saved.zpr";
  WriteFile(name, "Keep {\r\n  k\r\n}\r\n\r\nSet {\r\n  old\r\n}\r\n");
  const TEntryFileHandle file = FileManager().OpenFile(name, false);
  TMemoryStream body;
  body.WriteString("  new\r\n");
  // The matched entry "Set" is removed and the new one is written at the end under the name as
  // passed, "set".
  file->ReplaceEntry(body, "set", ecPlain);  // entry names compare without regard to case
  EXPECT_EQ(ReadFile(name), "Keep {\r\n  k\r\n}\r\n\r\nset {\r\n  new\r\n}\r\n");
  // No entry has this name, so nothing is deleted and the body is simply appended.
  file->ReplaceEntry(body, "Other", ecPlain);
  EXPECT_EQ(EntryNames(*file), (std::vector<std::string>{"Keep", "set", "Other"}));
  // A failed write keeps the old entry: the delete and the append are one write.
  const std::string before = ReadFile(name);
  {
    // The limit equals the present file size, so any growth fails. Keep's body would grow from 5
    // bytes to 202.
    FileSizeLimit limit(static_cast<rlim_t>(before.size()));
    TMemoryStream longer;
    longer.WriteString(std::string(200, 'x') + "\r\n");
    EXPECT_THROW(file->ReplaceEntry(longer, "Keep", ecPlain), EStreamError);
  }
  EXPECT_EQ(ReadFile(name), before);
  EXPECT_EQ(file->Count(), 3);
}

TEST(EntryFile, ReplaceTitledEntriesDeletesEveryEntryOfTheTitleAndAppendsInOneWrite) {
  TempFolder folder;
  const std::string name = folder / "saved.zgr";
  // Builds one entry whose name and title differ, since the method matches old entries by title
  // but picks the new name by entry name.
  auto entry = [](const std::string& entryName, const std::string& title) {
    return entryName + " {\r\ngradient:\r\n  title=\"" + title + "\" index=0 color=1\r\n}\r\n";
  };
  // The title "dusk" matches A and B without regard to case. The entry named Dusk is titled Dawn,
  // so it stays and blocks that name.
  WriteFile(name, entry("A", "Dusk") + entry("Dusk", "Dawn") + entry("B", "DUSK") + entry("C", "Noon"));
  const TEntryFileHandle file = FileManager().OpenFile(name, false);
  TMemoryStream body;
  body.WriteString("gradient:\r\n  title=\"Dusk\" index=0 color=2\r\n");
  // "Dusk" is taken by an entry of another title: the new one gets the next free name.
  EXPECT_EQ(file->ReplaceTitledEntries(body, "dusk", "Dusk", ecPlain), "Dusk1");
  EXPECT_EQ(EntryNames(*file), (std::vector<std::string>{"Dusk", "C", "Dusk1"}));
  EXPECT_EQ(file->GetEntry(2)->GetTitle(), "Dusk");
  // Once the old entries are gone, their name is free again.
  EXPECT_EQ(file->ReplaceTitledEntries(body, "Dusk", "A", ecPlain), "A");
  EXPECT_EQ(EntryNames(*file), (std::vector<std::string>{"Dusk", "C", "A"}));
  // A failed write keeps every entry.
  const std::string before = ReadFile(name);
  {
    // As above, the limit is the current size, and the 200 extra characters push the rewritten
    // file past it.
    FileSizeLimit limit(static_cast<rlim_t>(before.size()));
    TMemoryStream longer;
    longer.WriteString("gradient:\r\n  title=\"Dusk\" " + std::string(200, 'x') + "\r\n");
    EXPECT_THROW(file->ReplaceTitledEntries(longer, "Noon", "N", ecPlain), EStreamError);
  }
  EXPECT_EQ(ReadFile(name), before);
  EXPECT_EQ(file->Count(), 3);
}

TEST(EntryFile, EditOfAVanishedFileFailsCleanly) {
  TempFolder folder;
  const std::string name = folder / "gone.zfm";
  WriteFile(name, "A {\r\n}\r\n");
  // The constructor reads the file while it still exists, so the edit below starts from entries
  // whose file has since gone.
  TEntryFile file(name, false, false);
  std::filesystem::remove(name);
  try {
    file.DeleteEntry(0);
    FAIL() << "expected EEntryError";
  } catch (const EEntryError& error) {
    // Either outcome is accepted: the edit cannot open the file, or it finds the list empty, which
    // puts index 0 out of range.
    EXPECT_TRUE(error.Message() == "Could not open '" + name + "'" ||
                error.Message().find("List index out of bounds") != std::string::npos)
        << error.Message();
  }
  // A failing edit must not bring the file back.
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(FileManager, FindEntryHandsOutALockedReference) {
  TempFolder folder;
  const std::string name = folder / "lib.zfm";
  WriteFile(name, "Plain {\r\n  p\r\n}\r\nclass Klass {\r\n  k\r\n}\r\n");
  std::atomic<bool> held{true};
  bool lockedWhileHeld = false;
  // Declared outside the block so that it can be joined after the found entry has been destroyed.
  // Joining while the entry is held would deadlock, as the thread waits for the same lock.
  std::thread other;
  {
    // Held by pointer so the test can choose the moment when lock and reference are given back.
    // "klass" finds "Klass" because names ignore case.
    auto found = std::make_unique<TFoundEntry>(FileManager().FindEntry(name, "klass", true));
    EXPECT_EQ(found->Index(), 1);
    EXPECT_EQ(found->Entry().GetName(), "Klass");
    EXPECT_EQ(found->File().GetReferenceCount(), 1);
    // Another thread gets the file's lock only once the found entry is gone.
    TEntryFile& file = found->File();
    other = std::thread([&] {
      const TLocker<TLockedObject> locked(file);
      // A plain bool is enough here, as the main thread reads it only after the join.
      lockedWhileHeld = held;
    });
    // Cleared before the lock is released. A thread that truly had to wait therefore reads false,
    // while one that got the lock early could read true.
    held = false;
    found.reset();
  }
  other.join();
  EXPECT_FALSE(lockedWhileHeld);
  struct Case {
    std::string file;
    std::string entry;
    bool isClass;
    std::string message;
  };
  // Four ways to fail: a class asked for as a plain entry, a plain entry asked for as a class, a
  // missing file, and an unknown virtual account. The wording differs only by the word "class".
  const Case failures[] = {
      {name, "Klass", false, "Could not open 'Klass' in '" + name + "'"},
      {name, "Plain", true, "Could not open class 'Plain' in '" + name + "'"},
      {folder / "none.zfm", "X", false, "Could not open 'X' in '" + folder / "none.zfm" + "'"},
      {"::nobody:0", "X", false, "Could not open 'X' in '::nobody:0'"},
  };
  for (const Case& c : failures) {
    try {
      FileManager().FindEntry(c.file, c.entry, c.isClass);
      ADD_FAILURE() << c.message;
    } catch (const EEntryError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
  const TEntryFileHandle check = FileManager().OpenFile(name, false);
  EXPECT_EQ(check->GetReferenceCount(), 1);  // every use and failure gave its reference and lock back
  // The body comes without the name line and braces. A class entry is refused here, as the next
  // check shows.
  auto stream = TEntryStream::CreateFromFileEntry(name, "Plain");
  EXPECT_EQ(stream->GetBody(), "  p\r\n");
  EXPECT_THROW(TEntryStream::CreateFromFileEntry(name, "Klass"), EEntryError);
}

TEST(FileManager, ResolvesNamesThroughTheSearchFolders) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "first/a/deep");
  std::filesystem::create_directories(folder / "second");
  WriteFile(folder / "first/a/deep/lib.zfm", "Wanted {\r\n}\r\n");
  WriteFile(folder / "first/lib.zfm", "Other {\r\n}\r\n");
  WriteFile(folder / "second/lib.zfm", "Wanted {\r\n}\r\n");
  // A link loop and a link out of the tree are not walked.
  std::filesystem::create_directory_symlink(folder / "first", folder / "first/a/loop");
  // Were this link followed, second/lib.zfm could also turn up as first/elsewhere/lib.zfm, under a
  // path outside its real folder.
  std::filesystem::create_directory_symlink(folder / "second", folder / "first/elsewhere");
  const std::vector<std::string> folders = {folder / "first", folder / "second"};
  std::string fileName = "lib.zfm";
  // first/lib.zfm has the right name but lacks the entry, so the search goes on into subfolders.
  // The match in first/a/deep wins over second/lib.zfm because the first folder is searched
  // through before the second.
  FileManager().ResolveFileName(folders, fileName, false, "wanted");
  EXPECT_EQ(fileName, folder / "first/a/deep/lib.zfm");
  // Absolute paths and virtual names already say where the file is, so they come back unchanged
  // even though neither exists here.
  for (const std::string& unchanged : {std::string("/abs/lib.zfm"), std::string("::0:1")}) {
    fileName = unchanged;
    FileManager().ResolveFileName(folders, fileName, false, "Wanted");
    EXPECT_EQ(fileName, unchanged);
  }
  // Looked up exactly first, then by case in the same folder; "\\" separates like "/".
  WriteFile(folder / "second/Other.ZFM", "Cased {\r\n}\r\n");
  fileName = "other.zfm";
  FileManager().ResolveFileName(folders, fileName, false, "cased");
  EXPECT_EQ(fileName, folder / "second/Other.ZFM");
  fileName = "a\\deep\\lib.zfm";
  FileManager().ResolveFileName(folders, fileName, false, "Wanted");
  EXPECT_EQ(fileName, folder / "first/a/deep/lib.zfm");
  fileName = "lib.zfm";
  EXPECT_FALSE(FileManager().SearchFolder("", fileName, false, "Wanted"));  // unset: not the current folder
  try {
    // With true as the third argument, failing to find a match raises an error that quotes the
    // name as it was asked for, not a candidate path.
    FileManager().ResolveFileName(folders, fileName, true, "Wanted");
    FAIL() << "a plain entry must not resolve as a class";
  } catch (const EEntryError& error) {
    EXPECT_EQ(error.Message(), "Could not open class 'Wanted' in 'lib.zfm'");
  }
}

TEST(FileManager, ThreadsShareTheCache) {
  TempFolder folder;
  std::vector<std::string> names;
  // More files than the sixteen the cache keeps, so threads constantly cause evictions and reopen
  // files while others use them.
  for (int i = 0; i < 24; ++i) {
    names.push_back(folder / ("t" + std::to_string(i) + ".zfm"));
    WriteFile(names.back(), "T" + std::to_string(i) + " {\r\n  x\r\n}\r\n");
  }
  // Threads only count mismatches; the single check comes after the joins.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 300; ++k) {
        // 7 and 24 share no factor, so a thread visits all 24 files in any 24 steps. Thread 0 goes
        // 0, 7, 14, 21, 4, while thread 1 starts at 5, which mixes the order between threads.
        const size_t i = static_cast<size_t>((k * 7 + t * 5) % 24);
        const TEntryFileHandle file = FileManager().OpenFileEx(names[i], false, k % 3 == 0);
        // Declared after the handle, so it is destroyed first: the lock is released while the
        // reference still keeps the file alive.
        const TLocker<TLockedObject> locked(*file);
        if (file->Count() != 1 || file->GetEntry(0)->GetName() != "T" + std::to_string(i) ||
            file->GetEntry(0)->GetBody() != "  x\r\n")
          ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(VirtualFiles, AccountsAndTheirFiles) {
  TVirtualAccount* first = FileManager().CreateVirtualAccount();
  TVirtualAccount* second = FileManager().CreateVirtualAccount();
  // Account names are hexadecimal numbers of eight digits, handed out in sequence.
  EXPECT_EQ(std::stoul(second->GetName(), nullptr, 16), std::stoul(first->GetName(), nullptr, 16) + 1);
  EXPECT_EQ(first->GetName().size(), 8u);
  TVirtualEntryFile* lib = first->GetFile("C:\\Formulas\\My.zlb");
  TVirtualEntryFile* other = first->GetFile("other.zlb");
  // A virtual file is named "::account:index", the index counting the account's files in the order
  // GetFile first made them.
  EXPECT_EQ(lib->GetFileName(), "::" + first->GetName() + ":0");
  EXPECT_EQ(other->GetFileName(), "::" + first->GetName() + ":1");
  EXPECT_EQ(first->GetFile("my.ZLB"), lib);  // a relative name matches the file-name part
  EXPECT_EQ(first->GetFile("C:\\FORMULAS\\MY.zlb"), lib);
  // An absolute path does not match a file registered under a bare name, although the file-name
  // parts agree; GetFile makes a new file instead.
  EXPECT_NE(first->GetFile("D:\\Elsewhere\\other.zlb"), other);
  // A relative name with a folder, as a client sends it for a formula folder given as ".": the entries
  // it sent and the parameters that name them meet in one file, and a file-name part finds it too.
  TVirtualEntryFile* dotted = first->GetFile("./Dotted.zfm");
  for (const char* name : {"./Dotted.zfm", "Dotted.zfm", "../formulas/DOTTED.zfm", "sub\\Dotted.zfm"})
    EXPECT_EQ(first->GetFile(name), dotted) << name;

  TMemoryStream body;
  body.WriteString("x = 1\r\n");
  // Stored compressed, yet GetBody below returns the plain text.
  lib->AppendEntry(body, "Sent", true, ecCompressed, "");
  {
    const TEntryFileHandle opened = FileManager().OpenFile(lib->GetFileName(), false);
    EXPECT_EQ(opened.Get(), lib);
    EXPECT_EQ(opened->GetEntry(0)->GetBody(), "x = 1\r\n");
  }
  // Every open counts a reference and every handle gives it back, as with files on disk.
  for (int i = 0; i < 3; ++i) {
    const TEntryFileHandle opened = FileManager().OpenVirtualFile(lib->GetFileName());
    EXPECT_EQ(lib->GetReferenceCount(), 1);
  }
  EXPECT_EQ(lib->GetReferenceCount(), 0);
  EXPECT_TRUE(FileManager().IsVirtualName("::x"));
  EXPECT_FALSE(FileManager().IsVirtualName(":x"));
  // Copied first, because the account pointer must not be used once the account is freed.
  const std::string accountName = first->GetName();
  FileManager().FreeVirtualAccount(first);
  try {
    FileManager().OpenFile("::" + accountName + ":0", false);
    FAIL() << "the freed account's file opened";
  } catch (const EEntryError& error) {
    EXPECT_EQ(error.Message(), "Could not open '::" + accountName + ":0'");
  }
  // The second account exists but was never asked for a file, so index 0 is unknown and opening it
  // raises rather than creating one.
  EXPECT_THROW(FileManager().OpenVirtualFile("::" + second->GetName() + ":0"), EEntryError);
  FileManager().FreeVirtualAccount(second);

  TVirtualAccount named("0000000A");
  EXPECT_EQ(named.GetFile("a.zlb")->GetFileName(), "::0000000A:0");
  EXPECT_EQ(named.GetFile("b.zlb")->GetFileName(), "::0000000A:1");
  // FindFile takes the index part as text and, unlike GetFile, never creates: an unknown index
  // gives null.
  EXPECT_EQ(named.FindFile("1")->GetClientFileName(), "b.zlb");
  EXPECT_EQ(named.FindFile("2"), nullptr);
}

TEST(FileManager, Subscriptions) {
  // Static so that the lambda can reach it without a capture; a lambda with captures would not
  // convert to the function pointer Subscribe takes. Being static, it also keeps its contents
  // between runs, hence the clear.
  static std::vector<int> order;
  order.clear();
  auto record = [](void* data, TFileManager&, const std::vector<std::string>&) {
    order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data)));
  };
  // The data pointers are just small numbers used as labels and are never dereferenced.
  for (intptr_t i = 1; i <= 3; ++i) FileManager().Subscribe(record, reinterpret_cast<void*>(i));
  FileManager().Unsubscribe(record, reinterpret_cast<void*>(2));
  FileManager().NotifyFileChanged("/x/one");
  // Subscribers are called in the order they subscribed, and removing the middle one leaves the
  // others in place.
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  try {
    FileManager().Unsubscribe(record, reinterpret_cast<void*>(2));
    FAIL() << "expected an error";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "TFileManager.Unsubscribe: Cannot find handler");
  }
  FileManager().Unsubscribe(record, reinterpret_cast<void*>(1));
  FileManager().Unsubscribe(record, reinterpret_cast<void*>(3));

  // A subscriber that raises goes to the crash reporter; the ones after it still hear of the change,
  // and the edit that caused it is not turned into a failure.
  TempFolder folder;
  const std::string name = folder / "noisy.zfm";
  const TEntryFileHandle file = FileManager().OpenFile(name, true);
  auto raise = [](void*, TFileManager&, const std::vector<std::string>&) { throw EEntryError("listener broke"); };
  order.clear();
  // Subscribed ahead of number 4, so that 4 is called only if the manager carries on after the
  // exception.
  FileManager().Subscribe(raise, nullptr);
  FileManager().Subscribe(record, reinterpret_cast<void*>(4));
  {
    test::RecordingHooks reports;
    TMemoryStream body;
    body.WriteString("x\r\n");
    EXPECT_NO_THROW(file->AppendEntry(body, "Added", false, ecPlain, ""));
    EXPECT_EQ(reports.GetReports(), std::vector<std::string>{"listener broke"});
  }
  EXPECT_EQ(order, std::vector<int>{4});
  EXPECT_EQ(file->Count(), 1);
  FileManager().Unsubscribe(raise, nullptr);
  FileManager().Unsubscribe(record, reinterpret_cast<void*>(4));
  int added = 0;
  try {
    // Tries one more than the maximum. The last attempt raises before `added` is increased, so it
    // ends equal to MaxSubscriptions. A subscription left over from earlier would make the count
    // fall short.
    for (; added <= TFileManager::MaxSubscriptions; ++added) FileManager().Subscribe(record, nullptr);
  } catch (const EEntryError& error) {
    EXPECT_EQ(error.Message(), "TFileManager.Subscribe: Too many subscriptions");
  }
  EXPECT_EQ(added, TFileManager::MaxSubscriptions);
  // The same pair was subscribed many times; each call removes one of them, so the loop must run
  // exactly `added` times.
  for (int i = 0; i < added; ++i) FileManager().Unsubscribe(record, nullptr);
}

class PrefixWriter : public TEmbeddedEntryWriter {
public:
  using TEmbeddedEntryWriter::TEmbeddedEntryWriter;
  // Joins the file's name without folder and extension to the entry name: "/f/lib.zfm" with "Foo"
  // gives "lib_Foo", and the class "Base" from "/f/lib.zlb" gives "class_lib_Base". The prefix
  // keeps a class and a plain entry of the same name apart.
  std::string MakeEmbeddedName(const std::string& fileName, const std::string& entryName, bool isClass) override {
    return (isClass ? "class_" : "") + std::filesystem::path(fileName).stem().string() + "_" + entryName;
  }
};

TEST(EmbeddedEntryWriter, WritesEachEntryOnceAndReplacesOldCopies) {
  TEntryWriter target;
  TMemoryStream old;
  old.WriteString("old\r\n");
  // A copy left from an earlier save, under the very name that PrefixWriter makes for Foo.
  target.AppendEntry(old, "lib_Foo", false, ecPlain, "");
  PrefixWriter writer(target, ecPlain);
  // The first write of Foo replaces the old copy.
  writer.WriteEntry("/f/lib.zfm", "Foo", false, "", "new\r\n");
  // The same file and entry again is ignored, so the body stays "new" and does not become "newer".
  writer.WriteEntry("/f/lib.zfm", "Foo", false, "", "newer\r\n");
  writer.WriteEntry("/f/lib.zlb", "Base", true, "p", "k\r\n");
  // An entry without a file name is not embedded, so nothing of it reaches the target.
  writer.WriteEntry("", "Skipped", false, "", "s\r\n");
  EXPECT_EQ(target.GetText(), "lib_Foo {\r\nnew\r\n}\r\n\r\nclass_lib_Base(p) {\r\nk\r\n}\r\n");
}

}  // namespace
}  // namespace zv
