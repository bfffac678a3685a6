/*
 * Keeps JSON records and small preferences in one SQLite file, and sets a damaged file aside
 * instead of overwriting it. Open prepares the file, inspects it, replaces a broken one with an
 * empty one, switches to WAL mode and attaches the commit counter, in that order. Each write is a
 * transaction of its own, and one that fails is reported to SaveHealth. Database work runs under
 * the store's mutex; a second mutex guards the process-wide shared pointer.
 */
#include "platform/storage/SaveStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/Log.h"
#include "platform/storage/DataDir.h"
#include "platform/storage/SaveHealth.h"
#include "platform/time/Clock.h"

namespace {
// CreateSchema repeats this number as a literal in its SQL, so the two must change together.
constexpr int kSchemaVersion = 1;
// Files SQLite keeps beside the database; they travel with it when it is moved aside.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// Codes that mean the bytes on disk are not a usable save, as opposed to a lock or I/O trouble.
bool IsBrokenCode(int rc) {
  // Extended result codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and
  // 267 & 0xff is 11, SQLITE_CORRUPT.
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself, so a dangling symlink also counts as a name in use.
  return ::lstat(path.c_str(), &st) == 0;
}

// Renames without ever replacing an existing file.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two are read as "flag not supported". Any other error goes back to the caller, including
  // EEXIST, on which MoveAside tries its next name.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: link fails rather than replaces.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Owns one prepared statement and finalizes it at the end of the scope; finalizing a null
// statement does nothing, so a failed prepare needs no special case.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  // SQLite reports OK with a null statement for SQL that holds only blanks or comments, hence both
  // tests.
  bool Ok() const { return rc_ == SQLITE_OK && stmt_; }
  int PrepareCode() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  void BindText(int i, const std::string& s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before Step.
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  int Step() { return sqlite3_step(stmt_); }
  std::string ColumnText(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    // The byte count is asked for after the text, so it measures the UTF-8 form just returned. An
    // SQL NULL becomes an empty string.
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

std::mutex g_sharedMutex;
std::shared_ptr<SaveStore> g_shared;
}  // namespace

// The connection and the work done on it. Nothing in here locks: SaveStore's methods take the
// mutex first, and it is not recursive, so this code must not call back into them.
struct SaveStore::Impl {
  mutable std::mutex mutex;
  sqlite3* db = nullptr;
  std::string path;
  int busyTimeoutMs = 5000;
  // Atomic because CommittedTransactions reads it without the mutex.
  std::atomic<int64_t> commits{0};

  // Outcome of looking at a file before it is trusted.
  enum class Check { Good, Empty, Broken, Unusable };

  std::string Err() const { return db ? sqlite3_errmsg(db) : "database closed"; }

  // Runs each statement in the text in turn and stops at the first failure, which can leave a
  // transaction open for the caller to roll back.
  bool Exec(const char* sql) const {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
      Log::Error(std::string("Save store: '") + sql + "' failed: " + (msg ? msg : sqlite3_errstr(rc)));
      sqlite3_free(msg);
      return false;
    }
    return true;
  }

  void CloseDb() {
    if (!db) return;
    // The v2 close also accepts a connection with unfinalized statements and frees it once they
    // are gone.
    sqlite3_close_v2(db);
    db = nullptr;
  }

  // Makes sure the file exists as a private regular file before SQLite sees it; SQLite gives the
  // -wal and -shm files the same permission bits as the database.
  bool PrepareFile(std::string* error) {
    // O_EXCL creates the file or fails with EEXIST if the name is in use, even by a symlink. The
    // second open then takes the existing file but refuses a symlink.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) *error = path + " is not a regular file";
    // The umask may have narrowed a new file's mode, and an old file may be wider, such as 0644.
    // fchmod works on the open descriptor, so it changes the very file that was just checked.
    if (ok && (st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
      *error = "cannot make " + path + " private: " + std::strerror(errno);
      ok = false;
    }
    ::close(fd);
    for (const char* suffix : kCompanionSuffixes) {
      const std::string companion = path + suffix;
      // Leftover companions lose access for group and others: 0644 & 077 is 044, so that file is
      // set to 0600. A failure here does not stop the open.
      if (::stat(companion.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(companion.c_str(), 0600);
    }
    return ok;
  }

  // Opens the connection and leaves it open whatever the verdict: Open goes on using it for Good
  // and Empty, and closes it for the other two.
  Check Inspect(std::string* problem) {
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // A failed open usually still returns a handle, which carries the message and has to be
    // closed; without one, only the code can be described.
    if (rc != SQLITE_OK) {
      *problem = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      return IsBrokenCode(rc) ? Check::Broken : Check::Unusable;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // Until the file is trusted, closing must not fold a WAL into it: a broken file is kept as found.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    {
      // The full check: the quick one does not look at key order, and a save whose keys are out
      // of order answers reads with the wrong record and loses its writes. The file is small.
      Stmt check(db, "PRAGMA integrity_check");
      // SQLite puts off reading the file until the first statement, so a file that is not a
      // database usually shows up here rather than at the open.
      if (!check.Ok()) {
        *problem = Err();
        return IsBrokenCode(check.PrepareCode()) ? Check::Broken : Check::Unusable;
      }
      std::string report;
      while ((rc = check.Step()) == SQLITE_ROW) {
        if (!report.empty()) report += "; ";
        report += check.ColumnText(0);
      }
      if (rc != SQLITE_DONE) {
        *problem = Err();
        return IsBrokenCode(rc) ? Check::Broken : Check::Unusable;
      }
      // A sound database answers with the single row "ok"; otherwise the rows are problems, joined
      // above with "; ".
      if (report != "ok") {
        *problem = "integrity check failed: " + report;
        return Check::Broken;
      }
    }

    // -1 marks a query that gave no answer, since 0 is a valid result for both.
    int version = -1;
    int objects = -1;
    {
      Stmt v(db, "PRAGMA user_version");
      if (v.Ok() && v.Step() == SQLITE_ROW) version = sqlite3_column_int(v.get(), 0);
      Stmt n(db, "SELECT count(*) FROM sqlite_master");
      if (n.Ok() && n.Step() == SQLITE_ROW) objects = sqlite3_column_int(n.get(), 0);
    }
    if (version < 0 || objects < 0) {
      *problem = "cannot read the schema: " + Err();
      return Check::Broken;
    }
    // A newly created file has no objects and version 0. Tables with version 0 fail the next test
    // instead and count as broken.
    if (objects == 0 && version == 0) return Check::Empty;
    if (version != kSchemaVersion) {
      *problem = "unknown schema version " + std::to_string(version);
      return Check::Broken;
    }
    // LIMIT 0 returns no rows, but preparing the query still resolves the table and column names,
    // so a missing one fails at prepare.
    for (const char* probe : {"SELECT key, json FROM records LIMIT 0", "SELECT key, value FROM prefs LIMIT 0"}) {
      Stmt s(db, probe);
      if (!s.Ok() || s.Step() != SQLITE_DONE) {
        *problem = "unexpected schema: " + Err();
        return Check::Broken;
      }
    }
    return Check::Good;
  }

  // Moves the database and its companions to save.db.broken-<UTC stamp>[-N]; nothing is replaced.
  bool MoveAside(std::string* movedTo, std::string* error) {
    const std::string stamp = path + ".broken-" + Clock::FormatCompactUtc(Clock::UtcNowUnixSeconds());
    // The first try uses the plain stamp, the next ones add "-1", "-2" and so on up to "-999". The
    // database must be closed by now.
    for (int n = 0; n < 1000; ++n) {
      const std::string target = n == 0 ? stamp : stamp + "-" + std::to_string(n);
      // A name is free only if its companion names are too: SQLite finds a WAL by the database's
      // name plus suffix, so the set must stay together.
      bool taken = Exists(target);
      for (const char* suffix : kCompanionSuffixes) taken = taken || Exists(target + suffix);
      if (taken) continue;
      // The database goes first: if the name is lost to a race, nothing has moved yet and the next
      // number can be tried.
      const int err = RenameNoReplace(path, target);
      if (err == EEXIST) continue;  // lost a race for this name
      if (err != 0) {
        *error = "cannot move " + path + " aside: " + std::strerror(err);
        return false;
      }
      *movedTo = target;
      // A stale WAL left beside a fresh database would be replayed into it, so these must go too.
      for (const char* suffix : kCompanionSuffixes) {
        const std::string from = path + suffix;
        if (!Exists(from)) continue;
        const int cerr = RenameNoReplace(from, target + suffix);
        if (cerr != 0) {
          *error = "cannot move " + from + " aside: " + std::strerror(cerr);
          return false;
        }
      }
      return true;
    }
    *error = "no free name to move " + path + " aside";
    return false;
  }

  bool CreateSchema() {
    // The tables and the version are committed together. A process killed midway leaves an empty
    // file, not tables with version 0, which Inspect would call broken.
    if (!Exec("BEGIN IMMEDIATE")) return false;
    const bool ok = Exec(
        "CREATE TABLE IF NOT EXISTS records(key TEXT PRIMARY KEY NOT NULL, json TEXT NOT NULL) WITHOUT ROWID;"
        // No declared type on value: text stays text and integers stay integers.
        "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID;"
        "PRAGMA user_version = 1;");
    if (!ok) {
      Exec("ROLLBACK");
      return false;
    }
    return Exec("COMMIT");
  }

  bool Configure() {
    {
      Stmt mode(db, "PRAGMA journal_mode = WAL");
      if (!mode.Ok() || mode.Step() != SQLITE_ROW || mode.ColumnText(0) != "wal") {
        Log::Error("Save store: cannot switch " + path + " to WAL mode: " + Err());
        return false;
      }
    }
    // In WAL mode NORMAL survives a killed process; only a power loss can cost the last commits.
    return Exec("PRAGMA synchronous = NORMAL");
  }

  // Folds what an earlier run left in the write-ahead log into the file, then starts the log with
  // one write. Both wait for the disk (the fold; a new log's header and its directory entry), so
  // they are done while the game starts instead of in the frame of the first save.
  void StartLog() {
    // Passive: it never waits for another connection; what it leaves is folded by a later checkpoint.
    Exec("PRAGMA wal_checkpoint(PASSIVE)");
    // Writes the version the file already has, so the content stays the same. A failure is only
    // logged and does not fail Open.
    if (!Exec("BEGIN IMMEDIATE")) return;
    const std::string version = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (Exec(version.c_str()) && Exec("COMMIT")) return;
    // Autocommit is off while a transaction is open. Some errors roll back by themselves, and a
    // second ROLLBACK would then fail and be logged.
    if (!sqlite3_get_autocommit(db)) Exec("ROLLBACK");
  }

  // Called last in Open, so the commits of CreateSchema and StartLog are not counted. The hook
  // returns 0 to let the commit proceed; any other value would turn it into a rollback.
  void Attach() {
    sqlite3_commit_hook(
        db,
        [](void* self) -> int {
          static_cast<Impl*>(self)->commits.fetch_add(1, std::memory_order_relaxed);
          return 0;
        },
        this);
    // The file has passed inspection, so the ban on checkpointing at close that Inspect set is
    // lifted.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  }

  // One statement inside its own IMMEDIATE transaction; a failure means progress is being lost.
  template <typename Bind>
  bool Write(const char* sql, const std::string& key, Bind bind) {
    if (WriteOnce(sql, key, bind)) return true;
    // A write with no database open is reported as well. Before the first Open the path is empty,
    // and the bare file name is used.
    SaveHealth::Report("writing '" + key + "' to " + (path.empty() ? std::string(kFileName) : path) +
                       " failed: " + Err());
    return false;
  }

  template <typename Bind>
  bool WriteOnce(const char* sql, const std::string& key, Bind bind) {
    if (!db) {
      Log::Error("Save store: write of '" + key + "' ignored, no database is open");
      return false;
    }
    // Takes the write lock at once, waiting up to the busy timeout, so a competing writer is met
    // here and not halfway through.
    if (!Exec("BEGIN IMMEDIATE")) return false;
    bool ok = false;
    {
      // The block ends before COMMIT or ROLLBACK, so the statement is finalized by then. Parameter
      // 1 is the key; bind fills in the rest.
      Stmt s(db, sql);
      if (s.Ok()) {
        s.BindText(1, key);
        bind(s);
        ok = s.Step() == SQLITE_DONE;
      }
      if (!ok) Log::Error("Save store: write of '" + key + "' failed: " + Err());
    }
    if (ok && Exec("COMMIT")) return true;
    // A COMMIT that fails because the database is busy leaves the transaction open, and the next
    // BEGIN would then fail.
    if (!sqlite3_get_autocommit(db)) Exec("ROLLBACK");
    return false;
  }

  // Runs a lookup by key; fn sees the row if there is one.
  template <typename Fn>
  bool Read(const char* sql, const std::string& key, Fn fn) const {
    // False stands for a closed store, a missing row and an error alike; callers then keep their
    // default.
    if (!db) return false;
    Stmt s(db, sql);
    if (!s.Ok()) {
      Log::Error("Save store: read of '" + key + "' failed: " + Err());
      return false;
    }
    s.BindText(1, key);
    const int rc = s.Step();
    if (rc == SQLITE_ROW) {
      // fn must copy what it needs, because the statement is finalized on return.
      fn(s);
      return true;
    }
    if (rc != SQLITE_DONE) Log::Error("Save store: read of '" + key + "' failed: " + Err());
    return false;
  }
};

SaveStore::SaveStore() : impl_(std::make_unique<Impl>()) {}
SaveStore::~SaveStore() { Close(); }

SaveOpenResult SaveStore::Open(const std::string& dataDir, std::chrono::milliseconds busyTimeout) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& m = *impl_;
  // An open store may be opened again: the old connection is dropped and the commit count starts
  // from zero.
  m.CloseDb();
  m.commits = 0;
  SaveOpenResult result;
  m.path = dataDir + "/" + kFileName;
  m.busyTimeoutMs = static_cast<int>(busyTimeout.count());
  result.dbPath = m.path;
  // Each failure leaves the store closed, but keeps the path and any brokenPath already set in the
  // result.
  auto fail = [&](const std::string& error) {
    m.CloseDb();
    result.status = SaveOpenStatus::Failed;
    result.error = error;
    Log::Error("Save store: " + error);
    return result;
  };

  if (!EnsurePrivateDir(dataDir)) return fail("cannot use data directory " + dataDir);
  std::string error;
  if (!m.PrepareFile(&error)) return fail(error);

  std::string problem;
  Impl::Check check = m.Inspect(&problem);
  if (check == Impl::Check::Unusable) return fail("cannot open " + m.path + ": " + problem);
  if (check == Impl::Check::Broken) {
    // Closed before the rename, so this store holds no connection to files whose names are about
    // to change.
    m.CloseDb();
    std::string movedTo;
    if (!m.MoveAside(&movedTo, &error)) return fail(error + " (" + problem + ")");
    Log::Error("Save store: " + m.path + " was unreadable (" + problem + "); moved it to " + movedTo +
               " and started an empty save");
    result.brokenPath = movedTo;
    result.error = problem;
    if (!m.PrepareFile(&error)) return fail(error);
    check = m.Inspect(&problem);
    // The name was just vacated, so anything but an empty database is refused, even a Good one
    // that another process put there meanwhile.
    if (check != Impl::Check::Empty) return fail("cannot start a fresh " + m.path + ": " + problem);
    result.status = SaveOpenStatus::Recovered;
  } else {
    result.status = check == Impl::Check::Empty ? SaveOpenStatus::Fresh : SaveOpenStatus::Opened;
  }

  if (!m.Configure()) return fail("cannot configure " + m.path + ": " + m.Err());
  // True for a recovered save as well as a fresh one, since check was renewed after the move.
  if (check == Impl::Check::Empty) {
    // The tables' write has started the log.
    if (!m.CreateSchema()) return fail("cannot create tables in " + m.path);
  } else {
    m.StartLog();
  }
  m.Attach();
  return result;
}

void SaveStore::Close() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->CloseDb();
}

bool SaveStore::IsOpen() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->db != nullptr;
}

std::string SaveStore::Path() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Still set after Close or a failed Open; empty only before the first Open.
  return impl_->path;
}

bool SaveStore::HasRecord(const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->Read("SELECT 1 FROM records WHERE key = ?1", key, [](Stmt&) {});
}

std::optional<nlohmann::json> SaveStore::GetRecord(const std::string& key) const {
  // Takes no lock here: GetRecordText locks the same non-recursive mutex, and holding it already
  // would deadlock.
  const std::optional<std::string> text = GetRecordText(key);
  if (!text) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    Log::Error("Save store: record '" + key + "' is not valid JSON; using defaults (the stored text is kept)");
    return std::nullopt;
  }
  return value;
}

bool SaveStore::SetRecord(const std::string& key, const nlohmann::json& value) {
  std::string text;
  try {
    // dump throws on strings that are not valid UTF-8; the stored record is then left untouched.
    text = value.dump();
  } catch (const nlohmann::json::exception& e) {
    Log::Error("Save store: record '" + key + "' cannot be written as JSON: " + e.what());
    return false;
  }
  return SetRecordText(key, text);
}

std::optional<std::string> SaveStore::GetRecordText(const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::optional<std::string> text;
  // Set only when a row exists, so a stored empty text differs from a missing record.
  impl_->Read("SELECT json FROM records WHERE key = ?1", key, [&](Stmt& s) { text = s.ColumnText(0); });
  return text;
}

bool SaveStore::SetRecordText(const std::string& key, const std::string& text) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->Write(
      "INSERT INTO records(key, json) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET json = excluded.json", key,
      [&](Stmt& s) { s.BindText(2, text); });
}

bool SaveStore::DeleteRecord(const std::string& key) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Deleting a key that is not there also succeeds.
  return impl_->Write("DELETE FROM records WHERE key = ?1", key, [](Stmt&) {});
}

bool SaveStore::HasKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->Read("SELECT 1 FROM prefs WHERE key = ?1", key, [](Stmt&) {});
}

std::string SaveStore::GetString(const std::string& key, const std::string& defaultValue) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::string out = defaultValue;
  impl_->Read("SELECT value FROM prefs WHERE key = ?1", key, [&](Stmt& s) {
    // A value stored by SetInt gives the default here; it is not turned into text.
    if (sqlite3_column_type(s.get(), 0) == SQLITE_TEXT) out = s.ColumnText(0);
  });
  return out;
}

bool SaveStore::SetString(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->Write(
      "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
      [&](Stmt& s) { s.BindText(2, value); });
}

int SaveStore::GetInt(const std::string& key, int defaultValue) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  int out = defaultValue;
  impl_->Read("SELECT value FROM prefs WHERE key = ?1", key, [&](Stmt& s) {
    // The type must match: "7" stored through SetString stays text, so GetInt returns the default
    // and not 7.
    if (sqlite3_column_type(s.get(), 0) == SQLITE_INTEGER) out = sqlite3_column_int(s.get(), 0);
  });
  return out;
}

bool SaveStore::SetInt(const std::string& key, int value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->Write(
      "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
      [&](Stmt& s) { sqlite3_bind_int(s.get(), 2, value); });
}

bool SaveStore::DeleteKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->Write("DELETE FROM prefs WHERE key = ?1", key, [](Stmt&) {});
}

bool SaveStore::CheckIntegrity(std::string* details) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->db) {
    if (details) *details = "database closed";
    return false;
  }
  Stmt s(impl_->db, "PRAGMA integrity_check");
  std::string report;
  // Starts as an error so that a failed prepare, which skips the loop, ends in the error branch
  // below.
  int rc = SQLITE_ERROR;
  if (s.Ok()) {
    while ((rc = s.Step()) == SQLITE_ROW) {
      if (!report.empty()) report += "; ";
      report += s.ColumnText(0);
    }
  }
  if (rc != SQLITE_DONE) report = impl_->Err();
  if (details) *details = report;
  return rc == SQLITE_DONE && report == "ok";
}

// Relaxed order is enough for a plain count, but reading it says nothing about the state of other
// data.
int64_t SaveStore::CommittedTransactions() const { return impl_->commits.load(std::memory_order_relaxed); }

std::shared_ptr<SaveStore> SaveStore::Shared() {
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  // The caller gets its own reference, so the store outlives a later SetShared for as long as it
  // is held.
  return g_shared;
}

void SaveStore::SetShared(std::shared_ptr<SaveStore> store) {
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  // If this drops the last reference, the old store closes its database here with g_sharedMutex
  // held, so its destructor must not call Shared or SetShared.
  g_shared = std::move(store);
}
