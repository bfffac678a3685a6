#pragma once
#include <httplib.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/EngineFixture.h"
#include "common/StandInReset.h"
#include "platform/PlatformTestUtil.h"
#include "platform/device/AppInfo.h"
#include "platform/device/Haptics.h"
#include "platform/net/HttpClient.h"
#include "platform/scene/GameObject.h"
#include "platform/sdk/AdNetwork.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/OptionalSdks.h"
#include "platform/sdk/SocialSdk.h"
#include "platform/storage/SaveStore.h"
#include "platform/time/Clock.h"
#include "platform/time/Time.h"
#include "services/Pulsegate.h"
#include "services/TidewellAdUnitID.h"

namespace services_test {

using platform_test::ScopedEnv;
using platform_test::TempDir;

// 12:00 UTC on 2024-03-05: far from a day boundary.
constexpr int64_t NOON = 1709640000;

// Every process-wide stand-in back to a new process's state, around an engine, with a fresh
// save store in a temporary directory and a fixed clock and region.
class ServicesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ResetProcessState();
    Clock::SetFake(NOON);
    AppInfo::SetRegionOverride("AT");
    OpenStore();
    AnalyticsSdk::Instance().SetDataDirectory(dir.Path());
    // Services that start the beacon by the way never reach a network; beacon tests set their own client.
    offline.Shutdown();
    Pulsegate::SetHttpClient(&offline);
  }
  void TearDown() override {
    EngineTest::TearDown();
    ResetProcessState();
    SaveStore::SetShared(nullptr);
    store.reset();
    Clock::SetFake(std::nullopt);
    AppInfo::SetRegionOverride(std::nullopt);
    AppInfo::SetReachabilityOverride(std::nullopt);
  }
  static void ResetProcessState() { ResetStandIns(); }
  void OpenStore() {
    SaveStore::SetShared(nullptr);
    store = std::make_shared<SaveStore>();
    ASSERT_TRUE(store->Open(dir.Path()).Ok());
    SaveStore::SetShared(store);
  }
  // A new process on the same data directory: fresh engine, stand-ins and store connection.
  void Restart() {
    engine.reset();
    Time::Reset();
    ResetProcessState();
    engine = std::make_unique<Engine>();
    OpenStore();
    AnalyticsSdk::Instance().SetDataDirectory(dir.Path());
    Pulsegate::SetHttpClient(&offline);
  }
  // Adds a component to a new object that is activated only after configure() ran, as an
  // editor would set the fields before the object wakes.
  template <class T, class F>
  T* Make(const char* name, F configure) {
    GameObject* go = GameObject::Create(name);
    go->SetActive(false);
    T* c = go->AddComponent<T>();
    configure(*c);
    go->SetActive(true);
    return c;
  }
  template <class T>
  T* Make(const char* name) {
    return Make<T>(name, [](T&) {});
  }
  // Steps until pred holds; false when maxSeconds of simulated time ran out first.
  bool RunUntil(const std::function<bool()>& pred, double maxSeconds = 60.0) {
    return engine->RunUntil(pred, static_cast<int>(maxSeconds * 60.0) + 1);
  }

  TempDir dir;
  std::shared_ptr<SaveStore> store;
  HttpClient offline;
};

// An HTTP server on the loopback interface, on a free port, answering POST /client/access with
// the scripted status codes (then 200; a 3xx sends the client to RedirectTo's URL) and keeping
// every request's body and content type.
class BeaconServer {
 public:
  explicit BeaconServer(std::vector<int> statuses = {}) : statuses_(statuses.begin(), statuses.end()) {
    server_.Post("/client/access", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      bodies_.push_back(req.body);
      contentTypes_.push_back(req.get_header_value("Content-Type"));
      int status = 200;
      if (!statuses_.empty()) {
        status = statuses_.front();
        statuses_.pop_front();
      }
      res.status = status;
      if (status >= 300 && status < 400) res.set_header("Location", redirectTo_);
      res.set_content(status < 300 ? "{\"ok\":true}" : "{\"ok\":false}", "application/json");
      count_.fetch_add(1);
    });
    // One request per connection, so stopping never waits for an idle keep-alive connection.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~BeaconServer() {
    // A stop before the accept loop has started would be missed and the join would hang.
    platform_test::PollUntil([this] { return server_.is_running(); }, std::chrono::seconds(10));
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  BeaconServer(const BeaconServer&) = delete;
  BeaconServer& operator=(const BeaconServer&) = delete;

  int Port() const { return port_; }
  // Where the scripted 3xx answers send the client.
  void RedirectTo(std::string url) {
    std::lock_guard<std::mutex> lock(mutex_);
    redirectTo_ = std::move(url);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/client/access"; }
  int Count() const { return count_.load(); }
  std::vector<std::string> Bodies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> ContentTypes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contentTypes_;
  }

 private:
  httplib::Server server_;
  mutable std::mutex mutex_;
  std::deque<int> statuses_;
  std::string redirectTo_;
  std::vector<std::string> bodies_;
  std::vector<std::string> contentTypes_;
  std::atomic<int> count_{0};
  int port_ = -1;
  std::thread thread_;
};

}  // namespace services_test
