/*
 * Exercises SaveStore against real SQLite files: round trips, commits, file modes, damaged or
 * blocked files, a killed writer and disk flushes. A typical test writes through one store, then
 * opens another on the same directory and checks what it finds, since a new connection can see
 * only what reached the files. The open status carries much of the meaning: Fresh for a new store,
 * Opened for an existing one, Recovered when a damaged file was moved aside, Failed when the files
 * were left alone. Tests that patch bytes need the store closed first, so that save.db holds the
 * whole content.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/PlatformTestUtil.h"
#include "platform/storage/DiskFlushCounter.h"
#include "platform/storage/SaveStore.h"
#include "platform/time/Clock.h"

using nlohmann::json;
using platform_test::LogCapture;
using platform_test::ModeOf;
using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::WriteFile;

namespace {

class SaveStoreTest : public ::testing::Test {
 protected:
  void TearDown() override { Clock::SetFake(std::nullopt); }

  // Opens a new instance on the data directory, as a restarted game would.
  std::unique_ptr<SaveStore> Reopen(SaveOpenStatus expected = SaveOpenStatus::Opened) {
    auto store = std::make_unique<SaveStore>();
    const SaveOpenResult r = store->Open(dataDir);
    // A wrong status fails the test but does not end it, and the store is returned anyway. Stores
    // handed out earlier stay open, so two can share the directory.
    EXPECT_EQ(r.status, expected) << r.error;
    return store;
  }

  // A closed store file with one record; closing folds the WAL into save.db.
  void MakeValidFile() {
    // dataDir must not hold a store yet, or the Fresh check fails. The run of A's makes the record
    // easy to find in the raw bytes later.
    auto store = Reopen(SaveOpenStatus::Fresh);
    ASSERT_TRUE(store->SetRecord("hero", {{"hp", "AAAAAAAA"}}));
    ASSERT_TRUE(store->SetString("name", "zed"));
    store->Close();
    // Patching save.db works only without a WAL beside it: pages in the log take precedence over
    // the same pages in the main file.
    ASSERT_EQ(ModeOf(DbPath() + "-wal"), -1) << "closing should have checkpointed the WAL";
  }

  std::string DbPath() const { return dataDir + "/save.db"; }

  // Must stay declared before dataDir, whose initializer calls dir.Path(); members are initialized
  // in declaration order.
  TempDir dir;
  std::string dataDir = dir.Path();  // cases that need several directories point this elsewhere
};

TEST_F(SaveStoreTest, RecordsAndPrefsRoundTripAcrossReopen) {
  const json hero = {{"name", "Zoë"}, {"hp", 12}, {"skins", {"red", "blue"}}, {"nested", {{"x", 1.5}, {"ok", true}}}};
  {
    auto store = Reopen(SaveOpenStatus::Fresh);
    EXPECT_FALSE(store->HasRecord("hero"));
    EXPECT_EQ(store->GetRecord("hero"), std::nullopt);
    EXPECT_FALSE(store->HasKey("volume"));
    EXPECT_EQ(store->GetInt("volume", 7), 7);
    EXPECT_EQ(store->GetString("lang", "en"), "en");

    ASSERT_TRUE(store->SetRecord("hero", hero));
    ASSERT_TRUE(store->SetRecord("gone", {{"a", 1}}));
    ASSERT_TRUE(store->SetString("lang", "de"));
    ASSERT_TRUE(store->SetString("digits", "0123"));  // must stay text, leading zero and all
    ASSERT_TRUE(store->SetString("empty", ""));
    ASSERT_TRUE(store->SetInt("volume", -42));
    ASSERT_TRUE(store->SetInt("big", 2147483647));
    ASSERT_TRUE(store->SetInt("dropped", 1));
    // Deleted before the reopen, so the checks below show that the deletion itself was stored, not
    // just hidden in this instance.
    ASSERT_TRUE(store->DeleteRecord("gone"));
    ASSERT_TRUE(store->DeleteKey("dropped"));
  }
  auto store = Reopen();
  EXPECT_EQ(store->GetRecord("hero"), hero);
  EXPECT_FALSE(store->HasRecord("gone"));
  EXPECT_EQ(store->GetString("lang"), "de");
  EXPECT_EQ(store->GetString("digits"), "0123");
  EXPECT_EQ(store->GetInt("digits", -1), -1) << "text does not read as an integer";
  EXPECT_TRUE(store->HasKey("empty"));
  EXPECT_EQ(store->GetString("empty", "default"), "");
  EXPECT_EQ(store->GetInt("volume"), -42);
  EXPECT_EQ(store->GetString("volume", "none"), "none") << "an integer does not read as text";
  EXPECT_EQ(store->GetInt("big"), 2147483647);
  EXPECT_FALSE(store->HasKey("dropped"));
  EXPECT_EQ(store->GetInt("dropped", 5), 5);
  // Records and prefs are separate name spaces.
  EXPECT_FALSE(store->HasKey("hero"));
  EXPECT_FALSE(store->HasRecord("lang"));
}

TEST_F(SaveStoreTest, EachWriteIsOneCommittedTransaction) {
  auto store = Reopen(SaveOpenStatus::Fresh);
  auto observer = Reopen();  // a second connection sees only committed data
  struct Case {
    const char* what;
    std::function<bool(SaveStore&)> write;
    std::function<bool(SaveStore&)> visible;
  };
  // The order matters, because a case builds on the rows left by those before it: "replaced
  // record" needs "r" to exist, and "int pref over string" needs "p" to hold text. The last two
  // leave both keys gone.
  const std::vector<Case> cases = {
      {"new record",
       [](SaveStore& s) {
         return s.SetRecord("r", {{"v", 1}});
       },
       [](SaveStore& s) {
         return s.GetRecord("r") == json{{"v", 1}};
       }},
      {"replaced record",
       [](SaveStore& s) {
         return s.SetRecord("r", {{"v", 2}});
       },
       [](SaveStore& s) {
         return s.GetRecord("r") == json{{"v", 2}};
       }},
      {"string pref", [](SaveStore& s) { return s.SetString("p", "x"); },
       [](SaveStore& s) { return s.GetString("p") == "x"; }},
      {"int pref over string", [](SaveStore& s) { return s.SetInt("p", 3); },
       [](SaveStore& s) { return s.GetInt("p") == 3; }},
      {"deleted pref", [](SaveStore& s) { return s.DeleteKey("p"); }, [](SaveStore& s) { return !s.HasKey("p"); }},
      {"deleted record", [](SaveStore& s) { return s.DeleteRecord("r"); },
       [](SaveStore& s) { return !s.HasRecord("r"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = store->CommittedTransactions();
    ASSERT_TRUE(c.write(*store));
    // Replacing a value or changing its type must still count as one commit. A delete and an
    // insert committed separately would give before + 2, and a crash between them would lose the
    // value.
    EXPECT_EQ(store->CommittedTransactions(), before + 1);
    EXPECT_TRUE(c.visible(*observer));
  }
  const int64_t before = store->CommittedTransactions();
  store->HasRecord("r");
  store->GetRecord("r");
  store->GetString("p");
  store->GetInt("p");
  EXPECT_EQ(store->CommittedTransactions(), before) << "reads must not commit";
}

TEST_F(SaveStoreTest, FilesArePrivateWhateverTheUmask) {
  // With no umask to remove bits, a file created with a wider mode would show it here.
  const mode_t oldMask = ::umask(0);
  {
    auto store = Reopen(SaveOpenStatus::Fresh);
    ASSERT_TRUE(store->SetRecord("r", {{"v", 1}}));
    EXPECT_EQ(ModeOf(dir.Path()), 0700);
    EXPECT_EQ(ModeOf(DbPath()), 0600);
    // Both exist while the store is open in WAL mode.
    EXPECT_EQ(ModeOf(DbPath() + "-wal"), 0600);
    // SQLite removes both side files when the last connection closes, so their modes have to be
    // read inside this block.
    EXPECT_EQ(ModeOf(DbPath() + "-shm"), 0600);
  }
  ::umask(oldMask);

  // A file left world-readable by something else is tightened on open.
  ASSERT_EQ(::chmod(DbPath().c_str(), 0644), 0);
  auto store = Reopen();
  EXPECT_EQ(ModeOf(DbPath()), 0600);
  EXPECT_EQ(store->GetRecord("r"), (json{{"v", 1}}));
}

TEST_F(SaveStoreTest, AnExistingSharedFolderKeepsItsModeAndTheFilesInItArePrivate) {
  dataDir = dir / "shared";
  ASSERT_EQ(::mkdir(dataDir.c_str(), 0700), 0);
  // Set by chmod because mkdir's mode argument is cut by the umask. 01777 is the mode of a typical
  // shared temporary folder.
  ASSERT_EQ(::chmod(dataDir.c_str(), 01777), 0);
  const mode_t oldMask = ::umask(0);
  LogCapture log;
  auto store = Reopen(SaveOpenStatus::Fresh);
  ::umask(oldMask);
  ASSERT_TRUE(store->SetRecord("r", {{"v", 1}}));
  EXPECT_EQ(ModeOf(dataDir), 01777);
  for (const std::string& file : {DbPath(), DbPath() + "-wal", DbPath() + "-shm"})
    EXPECT_EQ(ModeOf(file), 0600) << file;
  EXPECT_EQ(log.Count(Log::Level::Warning, {dataDir}), 1);
}

TEST_F(SaveStoreTest, UnreadableFileIsMovedAsideUntouchedAndAFreshStoreOpens) {
  // Patches a valid, checkpointed file into something that must not be trusted.
  struct Case {
    const char* what;
    std::function<void(std::string& bytes)> damage;
  };
  const std::vector<Case> cases = {
      {"not a database", [](std::string& b) { b = std::string(3000, 'g') + "garbage"; }},
      {"unknown schema version", [](std::string& b) { b[60 + 3] = 99; }},  // user_version, big-endian at 60
      {"damaged table page",
       [](std::string& b) {
         // The page size is a big-endian pair at offset 16: bytes 0x10 0x00 give (16 << 8) | 0 =
         // 4096. The casts keep bytes from 0x80 up from turning negative where char is signed.
         const size_t pageSize = (static_cast<unsigned char>(b[16]) << 8) | static_cast<unsigned char>(b[17]);
         ASSERT_GE(b.size(), 2 * pageSize);
         std::memset(b.data() + pageSize, 0xA5, pageSize);  // page 2, the first table's root
       }},
      {"page that no table owns",
       [](std::string& b) {
         const size_t pageSize = (static_cast<unsigned char>(b[16]) << 8) | static_cast<unsigned char>(b[17]);
         // The file and the page count in its header must grow together; otherwise the added page
         // would lie outside the database and go unnoticed. Counted but neither used nor on the
         // free list, it is something SQLite's integrity check reports.
         b.append(pageSize, '\0');
         b[31] = static_cast<char>(b[31] + 1);  // page count in the header, big-endian at 28
       }},
  };
  const int64_t when = 1797984000 + 36000 + 123;  // 2026-12-23 10:02:03 UTC
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for this case, since MakeValidFile expects to create the store and the
    // previous case left files behind.
    TempDir caseDir;
    dataDir = caseDir.Path();
    MakeValidFile();
    std::string bytes = ReadFile(DbPath());
    c.damage(bytes);
    WriteFile(DbPath(), bytes);

    // Frozen before Open, so that the time in the moved file's name can be predicted to the
    // second.
    Clock::SetFake(when);
    const std::string expected = DbPath() + ".broken-" + Clock::FormatCompactUtc(when);
    LogCapture log;
    SaveStore store;
    const SaveOpenResult r = store.Open(dataDir);
    EXPECT_EQ(r.status, SaveOpenStatus::Recovered) << r.error;
    EXPECT_EQ(r.brokenPath, expected);
    EXPECT_EQ(ReadFile(expected), bytes) << "the broken file must be kept byte for byte";
    EXPECT_EQ(log.CountErrors({expected}), 1) << "one error naming where the file went";
    EXPECT_FALSE(store.HasRecord("hero"));
    EXPECT_TRUE(store.SetRecord("fresh", {{"ok", true}}));
    EXPECT_TRUE(store.CheckIntegrity());
    store.Close();
    // Reopen expects Opened here: the replacement store is an ordinary one, and the next start
    // must not recover again.
    EXPECT_EQ(Reopen()->GetRecord("fresh"), (json{{"ok", true}}));
  }
}

TEST_F(SaveStoreTest, MovingAsideNeverReplacesAndTakesTheWalAlong) {
  Clock::SetFake(1797984000 + 36000);  // 2026-12-23 10:00:00 UTC
  const std::string first = DbPath() + ".broken-20261223T100000Z";
  LogCapture log;
  // The clock stands still, so each round asks for the same time stamp. The first gets the plain
  // name; the later ones find it taken and must move on to "-1" and "-2".
  for (const std::string& target : {first, first + "-1", first + "-2"}) {
    SCOPED_TRACE(target);
    const std::string junk = "junk for " + target + std::string(600, 'j');
    const std::string junkWal = "wal junk for " + target;
    WriteFile(DbPath(), junk);
    // A WAL can hold the newest writes of its database, so it has to move under the matching name.
    // Left behind, it would sit beside the new save.db, to which it does not belong.
    WriteFile(DbPath() + "-wal", junkWal);
    SaveStore store;
    const SaveOpenResult r = store.Open(dataDir);
    ASSERT_EQ(r.status, SaveOpenStatus::Recovered) << r.error;
    EXPECT_EQ(r.brokenPath, target);
    store.Close();
    EXPECT_EQ(ReadFile(target), junk);
    EXPECT_EQ(ReadFile(target + "-wal"), junkWal);
  }
  // Every earlier file is still there with its own bytes.
  EXPECT_EQ(ReadFile(first).rfind("junk for " + first, 0), 0u);
  // rfind with position 0 tries only the start of the text, so a result of 0 means that it begins
  // with these words.
  EXPECT_EQ(ReadFile(first + "-1").rfind("junk for " + first + "-1", 0), 0u);
}

TEST_F(SaveStoreTest, RecordWithBrokenJsonReadsAsMissingAndIsKept) {
  MakeValidFile();
  {
    auto store = Reopen();
    ASSERT_TRUE(store->SetRecord("other", {{"fine", 1}}));
  }
  std::string bytes = ReadFile(DbPath());
  const std::string good = "{\"hp\":\"AAAAAAAA\"}";
  const size_t at = bytes.find(good);
  ASSERT_NE(at, std::string::npos);
  // SQLite keeps the text's length in the row, so an equal length (17 bytes here) leaves the page
  // well formed. The database still opens as sound, and the fault shows only when the value is
  // parsed.
  bytes.replace(at, good.size(), "{\"hp\":\"AAAAAAAA,,");  // same length, no longer JSON
  WriteFile(DbPath(), bytes);

  // The second round shows that the first neither removed nor rewrote the bad row: a new instance
  // meets the same error and still has the key.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    LogCapture log;
    auto store = Reopen();
    EXPECT_EQ(store->GetRecord("hero"), std::nullopt);
    EXPECT_EQ(log.CountErrors({"'hero'"}), 1) << "the error names the key";
    EXPECT_TRUE(store->HasRecord("hero")) << "the row is kept for inspection";
    EXPECT_EQ(store->GetRecord("other"), (json{{"fine", 1}}));
    EXPECT_EQ(store->GetString("name"), "zed");
  }
  auto store = Reopen();
  ASSERT_TRUE(store->SetRecord("hero", {{"hp", 3}}));
  EXPECT_EQ(store->GetRecord("hero"), (json{{"hp", 3}}));
}

TEST_F(SaveStoreTest, ProblemsThatAreNotDamageLeaveFilesAlone) {
  // Each arranges a data directory under root that cannot hold a store, and returns its path.
  struct Case {
    const char* what;
    std::function<std::string(const std::string& root)> arrange;
  };
  const std::vector<Case> cases = {
      {"save.db is a directory",
       [](const std::string& root) {
         ::mkdir((root + "/data").c_str(), 0700);
         ::mkdir((root + "/data/save.db").c_str(), 0700);
         return root + "/data";
       }},
      {"data dir is a file",
       [](const std::string& root) {
         WriteFile(root + "/data", "x");
         return root + "/data";
       }},
      {"parent is a file",
       [](const std::string& root) {
         WriteFile(root + "/data", "x");
         // The path runs through a regular file, so the directory can be neither found nor
         // created.
         return root + "/data/inner";
       }},
  };
  auto listing = [](const std::string& root) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) names.push_back(e.path().string());
    // Directory iteration has no set order; without sorting, two listings of the same tree could
    // differ.
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const std::string target = c.arrange(root.Path());
    const auto before = listing(root.Path());
    LogCapture log;
    SaveStore store;
    const SaveOpenResult r = store.Open(target);
    EXPECT_EQ(r.status, SaveOpenStatus::Failed);
    EXPECT_TRUE(r.brokenPath.empty());
    EXPECT_FALSE(store.IsOpen());
    EXPECT_GE(log.CountErrors(), 1);
    EXPECT_EQ(listing(root.Path()), before) << "nothing renamed or created";
    // A closed store answers defaults and refuses writes.
    EXPECT_EQ(store.GetInt("k", 9), 9);
    EXPECT_EQ(store.GetRecord("k"), std::nullopt);
    EXPECT_FALSE(store.SetInt("k", 1));
  }
}

TEST_F(SaveStoreTest, FileLockedByAnotherProgramIsNotDamage) {
  MakeValidFile();
  // Read before the lock is taken, and again only after the holder is closed. With POSIX file
  // locks, closing any descriptor of a file drops the locks the process holds on it, so a plain
  // read in between could release the holder's.
  const std::string bytes = ReadFile(DbPath());
  // Another program holding an exclusive lock, as a second game instance or a backup tool might.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &holder), SQLITE_OK);
  // In WAL mode BEGIN EXCLUSIVE alone still lets others read. Exclusive locking mode, set before
  // the first access, shuts out other connections entirely.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    LogCapture log;
    SaveStore store;
    // A short wait keeps the test quick, as the lock is not released while Open runs.
    const SaveOpenResult r = store.Open(dataDir, std::chrono::milliseconds(50));
    EXPECT_EQ(r.status, SaveOpenStatus::Failed) << r.error;
    EXPECT_TRUE(r.brokenPath.empty());
    EXPECT_FALSE(store.IsOpen());
  }
  // In exclusive locking mode the end of the transaction does not free the file; closing the
  // connection does.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(ReadFile(DbPath()), bytes);
  for (const auto& e : std::filesystem::directory_iterator(dataDir)) {
    EXPECT_EQ(e.path().filename().string().find(".broken-"), std::string::npos) << e.path();
  }
  EXPECT_EQ(Reopen()->GetString("name"), "zed") << "usable again once the lock is gone";
}

TEST_F(SaveStoreTest, KilledWriterKeepsLastCommittedRecord) {
  // Kill points vary so the signal lands in different phases of a write.
  for (int killAfter : {1, 20, 60, 150, 300}) {
    SCOPED_TRACE(killAfter);
    TempDir caseDir;
    // The child sends a number through the pipe only after both of its writes for that number
    // returned, so what the parent reads is a lower bound for what was committed.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      Log::SetQuiet(true);
      SaveStore store;
      // The child leaves through _exit, here and below, so it never returns into the test runner
      // or flushes output buffers copied from the parent.
      if (!store.Open(caseDir.Path()).Ok()) ::_exit(2);
      for (int64_t i = 1;; ++i) {
        // The padding's length follows from n, for example 101 for n = 1 and 120 for n = 20. A
        // record mixing two writes would therefore fail the size check after the kill.
        const json record = {{"n", i}, {"pad", std::string(static_cast<size_t>(100 + i % 3000), 'p')}};
        if (!store.SetRecord("progress", record) || !store.SetInt("n", static_cast<int>(i))) ::_exit(3);
        if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(4);
      }
    }
    ::close(fds[1]);
    // The parent's own write end is closed by now. If it were open, read would never see the end
    // of the pipe after the child's death, and the loop would sit until poll's timeout.
    int64_t last = 0;
    bool killed = false;
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 60'000) <= 0) break;  // only guards against a hang
      int64_t v = 0;
      if (::read(fds[0], &v, sizeof v) != sizeof v) break;
      last = v;
      // Reading goes on after the kill, because numbers may still wait in the pipe. With killAfter
      // 20 the child may have sent 25 by then; last must reach 25 for the bounds below to hold.
      if (!killed && last >= killAfter) {
        ::kill(child, SIGKILL);
        killed = true;
      }
    }
    ::close(fds[0]);
    int status = 0;
    // The child must be gone before the store is opened, or it could still hold locks or finish a
    // write.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(killed) << "child ended early with status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    SaveStore store;
    ASSERT_EQ(store.Open(caseDir.Path()).status, SaveOpenStatus::Opened);
    std::string details;
    EXPECT_TRUE(store.CheckIntegrity(&details)) << details;
    const auto record = store.GetRecord("progress");
    ASSERT_TRUE(record.has_value());
    const int64_t n = record->at("n").get<int64_t>();
    // Everything reported was committed; at most the write in flight may also have landed.
    EXPECT_GE(n, last);
    // With last = 25, the child may have been stopped anywhere in round 26: n is 25 or 26, but
    // never 27, because 26 would have been reported first.
    EXPECT_LE(n, last + 1);
    EXPECT_EQ(record->at("pad").get<std::string>().size(), static_cast<size_t>(100 + n % 3000));
    const int pref = store.GetInt("n", -1);
    // The record is written before the pref in a round, so a stop between the two leaves the pref
    // one behind: n = 26 with pref 25.
    EXPECT_TRUE(pref == n || pref == n - 1) << pref << " vs " << n;
  }
}

// Writes go to the write-ahead log without waiting for the disk, whatever state the last run left
// the file in; what waits (folding an old log, starting a new one) happens in Open, while the
// game starts. A run that stopped between two writes (the files as they were on disk then) opens
// with every write before the stop.
TEST_F(SaveStoreTest, WritesWaitForNoDiskFlushAfterAnyStart) {
  struct Case {
    const char* lastRun;
    std::function<void(const std::string& dir)> leave;
    int64_t hp;  // the record's value the next run finds; 0 for none
  };
  const std::vector<Case> cases = {
      {"none", [](const std::string&) {}, 0},
      {"quit",
       [](const std::string& dir) {
         SaveStore store;
         ASSERT_TRUE(store.Open(dir).Ok());
         ASSERT_TRUE(store.SetRecord("hero", {{"hp", 1}}));
       },
       1},
      {"stopped between writes",
       [](const std::string& dir) {
         TempDir running;
         SaveStore store;
         ASSERT_TRUE(store.Open(running.Path()).Ok());
         for (int64_t hp = 1; hp <= 3; ++hp) ASSERT_TRUE(store.SetRecord("hero", {{"hp", hp}}));
         // The store is still open, so its writes are in the log. Closing it first would fold them
         // into save.db, and the copy would look like a normal quit.
         ASSERT_TRUE(std::filesystem::exists(running / "save.db-wal"));
         for (const char* name : {"save.db", "save.db-wal"})
           std::filesystem::copy_file(running / name, dir + "/" + name);
         // Goes to the original files only, so the next run on the copy must find 3, not 4.
         ASSERT_TRUE(store.SetRecord("hero", {{"hp", 4}}));  // after the stop
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastRun);
    TempDir caseDir;
    c.leave(caseDir.Path());
    // Has to exist before the store opens, as only connections opened during its lifetime are
    // counted.
    platform_test::DiskFlushCounter flushes;
    SaveStore store;
    const SaveOpenResult opened = store.Open(caseDir.Path());
    ASSERT_TRUE(opened.Ok()) << opened.error;
    EXPECT_EQ(store.GetRecord("hero").value_or(json{{"hp", 0}}).at("hp"), c.hp);
    // Flushes made during Open are allowed, so counting starts again from here.
    flushes.Reset();
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(store.SetRecord("hero", {{"hp", 10 + i}}));
      ASSERT_TRUE(store.SetInt("n", i));
    }
    ASSERT_TRUE(store.DeleteKey("n"));
    // Taken before Close, which may flush while folding the log. The 41 writes above (20 rounds of
    // two and one delete) must add nothing.
    EXPECT_EQ(flushes.Count(), 0);
    store.Close();
    dataDir = caseDir.Path();
    // The last round wrote 10 + 19 = 29.
    EXPECT_EQ(Reopen()->GetRecord("hero"), (json{{"hp", 29}}));
  }
}

TEST_F(SaveStoreTest, SharedStoreIsProcessWide) {
  auto store = std::make_shared<SaveStore>();
  ASSERT_TRUE(store->Open(dir.Path()).Ok());
  // The shared store outlives this test, so the earlier one is kept and put back at the end.
  const auto previous = SaveStore::Shared();
  SaveStore::SetShared(store);
  EXPECT_EQ(SaveStore::Shared(), store);
  SaveStore::Shared()->SetInt("k", 4);
  EXPECT_EQ(store->GetInt("k"), 4);
  SaveStore::SetShared(nullptr);
  EXPECT_EQ(SaveStore::Shared(), nullptr);
  SaveStore::SetShared(previous);
}

}  // namespace
