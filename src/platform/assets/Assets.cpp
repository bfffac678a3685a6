/*
 * Finds, builds and caches assets by type and key. Immediate loads, folder loads and the queued
 * loads that Update completes all end in LoadNow, which tries the cache, then a registered
 * factory, then a JSON file under the root. All of them share one State without a lock, so calls
 * must come from one thread. Parsers and factories have to be registered before the first request
 * that needs them, or that request fails with a logged error.
 */
#include "platform/assets/Assets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/base/Log.h"

namespace fs = std::filesystem;

namespace Assets {
namespace {
using Key = std::pair<std::type_index, std::string>;
struct ParserEntry {
  std::string typeName;
  AnyParser parse;
};
struct Pending {
  std::type_index type;
  std::string key;
  std::vector<std::function<void(AnyPtr)>> done;
};
// The type is part of the cache key, so one key can hold assets of different types side by side.
// `keys` maps an asset's address back to its key and owns nothing.
struct State {
  std::string root;
  std::map<std::type_index, ParserEntry> parsers;
  std::map<Key, AnyFactory> factories;
  std::map<Key, AnyPtr> cache;
  std::map<const void*, std::string> keys;
  std::vector<Pending> pending;
};
State& S() {
  static State s;
  return s;
}

std::string TypeName(std::type_index t) {
  auto it = S().parsers.find(t);
  return it == S().parsers.end() ? std::string(t.name()) : it->second.typeName;
}

// Failures are not cached, so each request after one tries again and logs again. A factory wins
// over a file with the same key, and its key skips the path check because it is not used as a
// path.
AnyPtr LoadNow(std::type_index type, const std::string& key) {
  State& s = S();
  auto cached = s.cache.find({type, key});
  if (cached != s.cache.end()) return cached->second;
  std::string error;
  AnyPtr asset;
  std::string where;
  auto f = s.factories.find({type, key});
  if (f != s.factories.end()) {
    where = "template " + key;
    try {
      asset = f->second(error);
    } catch (const std::exception& e) {
      error = e.what();
    }
  } else {
    auto p = s.parsers.find(type);
    where = PathOf(key);
    if (!IsSafeKey(key)) {
      error = "the key leaves the asset folder";
    } else if (p == s.parsers.end()) {
      error = "no loader for assets of type " + TypeName(type);
    } else {
      std::ifstream in(where, std::ios::binary);
      if (!in) {
        error = "missing file";
      } else {
        std::stringstream buf;
        buf << in.rdbuf();
        // Parsing with exceptions off yields a discarded value for malformed text, which is tested
        // on the next line.
        nlohmann::json doc = nlohmann::json::parse(buf.str(), nullptr, false);
        if (doc.is_discarded()) {
          error = "not valid JSON";
        } else {
          try {
            asset = p->second.parse(doc, key, error);
          } catch (const std::exception& e) {
            asset = nullptr;
            error = e.what();
          }
        }
      }
    }
  }
  if (!asset) {
    Log::Error("Asset \"" + key + "\" (" + where + "): " + (error.empty() ? "could not be loaded" : error));
    return nullptr;
  }
  s.cache[{type, key}] = asset;
  s.keys[asset.get()] = key;
  return asset;
}
}  // namespace

void SetRoot(const std::string& dir) { S().root = dir; }
const std::string& Root() { return S().root; }

std::string FindDefaultRoot(const std::string& argv0) {
  // A non-empty WOBBLE_ASSETS wins over all the folders tried below, and is not checked for
  // existence.
  if (const char* env = std::getenv("WOBBLE_ASSETS"); env && *env) return env;
  std::error_code ec;
  fs::path exe = fs::weakly_canonical(fs::path(argv0), ec);
  // On Linux this link names the running binary even when argv0 is a bare command name.
  if (fs::exists("/proc/self/exe")) exe = fs::read_symlink("/proc/self/exe", ec);
  fs::path dir = exe.parent_path();
  // For a binary in /g/build/bin this tries /g/build/bin/assets, /g/build/assets and /g/assets, in
  // that order.
  for (fs::path c : {dir / "assets", dir.parent_path() / "assets", dir.parent_path().parent_path() / "assets"})
    if (fs::is_directory(c, ec)) return c.string();
#ifdef WOBBLE_SOURCE_ASSETS
  return WOBBLE_SOURCE_ASSETS;
#else
  return "assets";
#endif
}

// Whole path parts are compared, so "a..b" passes, while "a/../b" is refused even though it would
// stay under the root. A backslash is refused because some platforms treat it as a separator.
bool IsSafeKey(const std::string& key) {
  if (key.empty() || key[0] == '/' || key.find('\\') != std::string::npos || key.find('\0') != std::string::npos)
    return false;
  fs::path p(key);
  for (auto& part : p)
    if (part == ".." || part == ".") return false;
  return true;
}

std::string PathOf(const std::string& key) { return (fs::path(S().root) / (key + ".json")).string(); }

void RegisterParserAny(std::type_index type, const std::string& typeName, AnyParser parser) {
  S().parsers.insert_or_assign(type, ParserEntry{typeName, std::move(parser)});
}

void RegisterFactoryAny(std::type_index type, const std::string& key, AnyFactory factory) {
  S().factories[{type, key}] = std::move(factory);
  // Without this the next load would return the asset made by the earlier factory; those who hold
  // that one keep it.
  S().cache.erase({type, key});
}

void LoadAsyncAny(std::type_index type, const std::string& key, std::function<void(AnyPtr)> done) {
  State& s = S();
  auto cached = s.cache.find({type, key});
  if (cached != s.cache.end()) {
    if (done) done(cached->second);
    return;
  }
  // Requests for the same type and key join one entry, so a single load answers them in the order
  // they were made.
  for (auto& p : s.pending) {
    if (p.type == type && p.key == key) {
      p.done.push_back(std::move(done));
      return;
    }
  }
  s.pending.push_back({type, key, {}});
  s.pending.back().done.push_back(std::move(done));
}

AnyPtr LoadAny(std::type_index type, const std::string& key) { return LoadNow(type, key); }

AnyPtr GetLoadedAny(std::type_index type, const std::string& key) {
  auto it = S().cache.find({type, key});
  return it == S().cache.end() ? nullptr : it->second;
}

std::vector<AnyPtr> LoadAllAny(std::type_index type, const std::string& folder, std::vector<std::string>* keys) {
  std::vector<AnyPtr> out;
  // An empty folder name is refused here too, so the root itself cannot be listed.
  if (!IsSafeKey(folder)) {
    Log::Error("Asset folder \"" + folder + "\" leaves the asset folder");
    return out;
  }
  fs::path dir = fs::path(S().root) / folder;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    Log::Error("Asset folder \"" + folder + "\" (" + dir.string() + "): missing");
    return out;
  }
  std::vector<std::string> stems;
  for (auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().extension() == ".json") stems.push_back(e.path().stem().string());
  // Directory order is unspecified; sorting makes the result the same on every machine.
  std::sort(stems.begin(), stems.end());
  for (auto& stem : stems) {
    std::string key = folder + "/" + stem;
    if (AnyPtr a = LoadNow(type, key)) {
      // Assets and keys are appended together, so out[i] belongs to the i-th key added even when
      // bad files are skipped.
      out.push_back(a);
      if (keys) keys->push_back(key);
    }
  }
  return out;
}

std::string KeyOf(const void* asset) {
  auto it = S().keys.find(asset);
  return it == S().keys.end() ? std::string() : it->second;
}

void Update() {
  State& s = S();
  if (s.pending.empty()) return;
  std::vector<Pending> now;
  // Completions may request more assets. Those go into the emptied list and wait for the next
  // Update, so the loop below never runs over a list that is growing.
  now.swap(s.pending);
  for (auto& p : now) {
    AnyPtr a = LoadNow(p.type, p.key);
    for (auto& d : p.done) {
      if (!d) continue;
      // One broken completion must not take the frame, or the other completions, with it.
      try {
        d(a);
      } catch (const std::exception& e) {
        Log::Error("Completion of asset \"" + p.key + "\" threw: " + e.what());
      } catch (...) {
        Log::Error("Completion of asset \"" + p.key + "\" threw an unknown exception");
      }
    }
  }
}

void ResetPending() { S().pending.clear(); }
int PendingCount() { return static_cast<int>(S().pending.size()); }

int ReleaseUnused() {
  State& s = S();
  int released = 0;
  for (auto it = s.cache.begin(); it != s.cache.end();) {
    // A count of 1 is the cache's own reference. It is a single pass, so an asset held just by a
    // later entry that is released here stays until the next call.
    if (it->second.use_count() == 1 && !s.factories.count(it->first)) {
      // Erased first, while the entry still supplies the address; a later asset could be allocated
      // at the same place.
      s.keys.erase(it->second.get());
      it = s.cache.erase(it);
      ++released;
    } else {
      ++it;
    }
  }
  return released;
}

// Parsers, factories and the root are kept, so loading works again straight away.
void UnloadAll() {
  State& s = S();
  s.pending.clear();
  s.cache.clear();
  s.keys.clear();
}
}  // namespace Assets
