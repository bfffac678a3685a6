#pragma once
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform_test {

// Counts SQLite's disk flushes (a file's sync, with the directory's that may come with it) on the
// connections opened while one is alive: it stands in front of the default file layer. Connections
// opened meanwhile may outlive it; they keep working and are no longer counted.
class DiskFlushCounter {
 public:
  DiskFlushCounter() {
    Layer& layer = TheLayer();
    layer.flushes = 0;
    layer.counting = true;
    sqlite3_vfs_register(&layer.vfs, 1);
  }
  ~DiskFlushCounter() {
    Layer& layer = TheLayer();
    layer.counting = false;
    sqlite3_vfs_register(layer.base, 1);
  }
  DiskFlushCounter(const DiskFlushCounter&) = delete;
  DiskFlushCounter& operator=(const DiskFlushCounter&) = delete;

  int Count() const { return TheLayer().flushes.load(); }
  void Reset() { TheLayer().flushes = 0; }

 private:
  // A file's own methods with the sync counted; the file itself is the lower layer's.
  struct Methods {
    sqlite3_io_methods counted;
    const sqlite3_io_methods* lower;
  };

  struct Layer {
    Layer() {
      sqlite3_initialize();
      base = sqlite3_vfs_find(nullptr);
      vfs = *base;
      vfs.zName = "wobble-flush-counter";
      vfs.pNext = nullptr;
      vfs.xOpen = &Open;
    }
    sqlite3_vfs* base = nullptr;
    sqlite3_vfs vfs{};
    std::atomic<int> flushes{0};
    std::atomic<bool> counting{false};
    std::mutex mutex;
    std::vector<std::unique_ptr<Methods>> methods;  // one per lower method table, kept for the process
  };

  static Layer& TheLayer() {
    static Layer layer;
    return layer;
  }

  static int Sync(sqlite3_file* file, int flags) {
    if (TheLayer().counting) ++TheLayer().flushes;
    return reinterpret_cast<const Methods*>(file->pMethods)->lower->xSync(file, flags);
  }

  static const sqlite3_io_methods* Counted(const sqlite3_io_methods* lower) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    for (const auto& m : layer.methods)
      if (m->lower == lower) return &m->counted;
    auto m = std::make_unique<Methods>(Methods{*lower, lower});
    m->counted.xSync = &Sync;
    layer.methods.push_back(std::move(m));
    return &layer.methods.back()->counted;
  }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* base = TheLayer().base;
    const int rc = base->xOpen(base, name, file, flags, outFlags);
    if (file->pMethods) file->pMethods = Counted(file->pMethods);
    return rc;
  }
};

}  // namespace platform_test
