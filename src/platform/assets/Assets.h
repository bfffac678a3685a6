#pragma once
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <typeindex>
#include <vector>

// The asset loader. Assets are found by string key and type:
//  - code-made assets (object templates) are registered under a key with a factory;
//  - file assets live under the asset root, one JSON file per asset ("Color/RGB" is
//    <root>/Color/RGB.json) and are parsed by the parser registered for their type.
// LoadAsync completes at once when the asset is loaded already, else on a later frame.
// A failed load logs an error naming the key and the path and passes no asset; it is
// retried by the next request. Loaded assets stay loaded.
namespace Assets {
// Parser of one file asset: returns the asset, or nullptr with `error` set.
template <class T>
using Parser = std::function<std::shared_ptr<T>(const nlohmann::json& doc, const std::string& key, std::string& error)>;
template <class T>
using Factory = std::function<std::shared_ptr<T>(std::string& error)>;
template <class T>
using Completion = std::function<void(std::shared_ptr<T>)>;

void SetRoot(const std::string& dir);
const std::string& Root();
// The asset folder next to the binary, else the source tree's, else WOBBLE_ASSETS.
std::string FindDefaultRoot(const std::string& argv0);
// A key names a file under the root; keys that could escape it ("..", absolute) are refused.
bool IsSafeKey(const std::string& key);
std::string PathOf(const std::string& key);

// Untyped core.
using AnyPtr = std::shared_ptr<void>;
using AnyParser = std::function<AnyPtr(const nlohmann::json&, const std::string&, std::string&)>;
using AnyFactory = std::function<AnyPtr(std::string&)>;
void RegisterParserAny(std::type_index type, const std::string& typeName, AnyParser parser);
void RegisterFactoryAny(std::type_index type, const std::string& key, AnyFactory factory);
void LoadAsyncAny(std::type_index type, const std::string& key, std::function<void(AnyPtr)> done);
AnyPtr LoadAny(std::type_index type, const std::string& key);
AnyPtr GetLoadedAny(std::type_index type, const std::string& key);
std::vector<AnyPtr> LoadAllAny(std::type_index type, const std::string& folder, std::vector<std::string>* keys);

template <class T>
void RegisterParser(const std::string& typeName, Parser<T> parser) {
  RegisterParserAny(std::type_index(typeid(T)), typeName,
                    [parser](const nlohmann::json& j, const std::string& k, std::string& err) -> AnyPtr {
                      return parser(j, k, err);
                    });
}
template <class T>
void RegisterFactory(const std::string& key, Factory<T> factory) {
  RegisterFactoryAny(std::type_index(typeid(T)), key, [factory](std::string& err) -> AnyPtr { return factory(err); });
}
template <class T>
void LoadAsync(const std::string& key, Completion<T> done) {
  LoadAsyncAny(std::type_index(typeid(T)), key, [done](AnyPtr p) {
    if (done) done(std::static_pointer_cast<T>(p));
  });
}
// Loads now (the resource-folder style of load); nullptr on failure.
template <class T>
std::shared_ptr<T> Load(const std::string& key) {
  return std::static_pointer_cast<T>(LoadAny(std::type_index(typeid(T)), key));
}
// The asset if its load has completed, else nullptr.
template <class T>
std::shared_ptr<T> GetLoaded(const std::string& key) {
  return std::static_pointer_cast<T>(GetLoadedAny(std::type_index(typeid(T)), key));
}
// Every asset of the folder that parses as T, in file-name order; bad files are reported and left out.
template <class T>
std::vector<std::shared_ptr<T>> LoadAll(const std::string& folder, std::vector<std::string>* keys = nullptr) {
  std::vector<std::shared_ptr<T>> out;
  for (auto& p : LoadAllAny(std::type_index(typeid(T)), folder, keys)) out.push_back(std::static_pointer_cast<T>(p));
  return out;
}
// The key under which an asset was loaded ("" when unknown).
std::string KeyOf(const void* asset);

// Drops the loaded assets that nothing but the cache holds any more, so their memory goes;
// a later load reads them again. Templates made by code stay: copies are made from them by key
// (the object pool's). Returns how many went.
int ReleaseUnused();

// Engine side: completes pending loads (once per frame); drops everything (tests).
void Update();
void ResetPending();
void UnloadAll();
int PendingCount();
}  // namespace Assets
