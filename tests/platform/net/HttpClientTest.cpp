/*
 * Runs HttpClient against httplib servers living in the same process on loopback ports. The server
 * routes record the requests they handle, so a test can compare what the client reported with what
 * reached the server. Callbacks are delivered by draining the main-thread queue, so a test posts,
 * polls while draining until an Outcome is filled, and then checks it. The plain HTTP tests share
 * a fixture with one server and one client; the TLS tests generate certificates and build their
 * own pairs.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "platform/PlatformTestUtil.h"
#include "platform/net/HttpClient.h"
#include "platform/scene/MainThread.h"

using platform_test::LogCapture;
using platform_test::TempDir;

namespace {

// A self-signed certificate for 127.0.0.1 tests; subjectAltName decides which names it covers.
struct TlsIdentity {
  // The key stays in memory for the server, while the certificate is also written to pemPath so
  // that a client can load it as its CA file.
  explicit TlsIdentity(const std::string& altNames, const std::string& pemPath) : pemPath(pemPath) {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, which the subjectAltName extension
    // needs.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("test server"), -1, -1,
                               0);
    // Issuer equal to subject makes the certificate its own root, so trusting this one PEM file is
    // enough to verify it.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, altNames.c_str())) {
      // X509_add_ext stores a copy, so the extension made here still has to be freed.
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the fields set above; changing one
    // afterwards would invalidate it.
    X509_sign(cert, key, EVP_sha256());
    if (FILE* f = std::fopen(pemPath.c_str(), "w")) {
      PEM_write_X509(f, cert);
      std::fclose(f);
    }
  }
  ~TlsIdentity() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string pemPath;
};

struct SeenRequest {
  std::string path;
  std::string body;
  // This multimap compares names case-sensitively, unlike httplib's own, so a lookup must use the
  // exact spelling that was sent.
  std::multimap<std::string, std::string> headers;
};

// A server on an ephemeral loopback port with the routes the tests need.
class TestServer {
 public:
  explicit TestServer(const TlsIdentity* tls = nullptr) {
    if (tls) {
      server_ = std::make_unique<httplib::SSLServer>(tls->cert, tls->key);
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    // Handlers run on httplib's threads, not the test's, which is why what they share with the
    // test is guarded by mutex_.
    server_->Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_content("pong", "text/plain");
    });
    // A POST to /status/404 captures "404" and answers with that code. A 204 gets no content,
    // since HTTP allows it no body.
    server_->Post(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.status = std::stoi(req.matches[1]);
      if (res.status != 204) res.set_content("status body", "text/plain");
    });
    server_->Post("/big", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_content(std::string(4096, 'b'), "application/octet-stream");
    });
    // "/redirect?status=303&to=URL" answers 303 with URL as its Location; without a status
    // parameter the answer is 307.
    server_->Post("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      // 307 keeps the method and body.
      res.status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 307;
      res.set_header("Location", req.get_param_value("to"));
    });
    server_->Post("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      // Recorded before the wait, so a test can tell that the request has arrived while it is
      // still unanswered.
      Record(req);
      std::unique_lock<std::mutex> lock(mutex_);
      // Waiting releases mutex_, so Seen() and other handlers keep working while this request is
      // held, for at most 60 seconds.
      gateCv_.wait_for(lock, std::chrono::seconds(60), [this] { return gateOpen_; });
      res.set_content("late", "text/plain");
    });
    server_->set_tcp_nodelay(true);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The thread starts only after the routes are registered and the port is known, so Url() is
    // valid as soon as the constructor returns.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~TestServer() {
    // A handler still held in /slow would otherwise keep the shutdown waiting for up to its 60
    // seconds.
    OpenGate();
    // A stop before the accept loop has started would be missed and the join would hang.
    platform_test::PollUntil([this] { return server_->is_running(); }, std::chrono::seconds(10));
    server_->stop();
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    const bool tls = dynamic_cast<httplib::SSLServer*>(server_.get()) != nullptr;
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Port() const { return port_; }
  // Returns a copy made under the lock, so the caller can walk it while handlers go on appending.
  std::vector<SeenRequest> Seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // The gate does not close again: once it is open, later /slow requests are answered at once.
  void OpenGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    gateOpen_ = true;
    gateCv_.notify_all();
  }

 private:
  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({req.path, req.body, {req.headers.begin(), req.headers.end()}});
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable gateCv_;
  bool gateOpen_ = false;
  std::vector<SeenRequest> seen_;
};

// What a completion saw, and whether it ran where it must: on the main thread, inside Drain.
struct Outcome {
  // A count rather than a flag, so that a completion delivered twice is noticed.
  int calls = 0;
  HttpResponse response;
  bool ranInsideDrain = false;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainThread::BindToCurrentThread();
    // A failed bind leaves no usable port; asserting here keeps the test body from running without
    // a server.
    ASSERT_GT(server.Port(), 0);
  }

  // The callback keeps a reference to out, so the Outcome must stay alive and in place until the
  // callback has run or can no longer run.
  HttpClient::Callback Capture(Outcome& out) {
    return [this, &out](const HttpResponse& r) {
      ++out.calls;
      out.response = r;
      // draining_ is raised only by Wait, so a callback run by a direct MainThread::Drain() call
      // would count as outside.
      out.ranInsideDrain = draining_ && MainThread::IsMainThread() && std::this_thread::get_id() == testThread_;
    };
  }

  // Each round drains first and then asks done, so a callback delivered in a round is seen in that
  // same round.
  bool Wait(const std::function<bool()>& done) {
    return platform_test::PollUntil([&] {
      draining_ = true;
      MainThread::Drain();
      draining_ = false;
      return done();
    });
  }
  bool Wait(const Outcome& out) {
    return Wait([&] { return out.calls > 0; });
  }

  LogCapture log;  // failure warnings are expected here
  TestServer server;
  // Declared after the server and so destroyed before it, while the server is still running.
  HttpClient client;

 private:
  bool draining_ = false;
  std::thread::id testThread_ = std::this_thread::get_id();
};

TEST_F(HttpClientTest, PostSendsBodyAndHeadersAndReturnsTheResponse) {
  const std::vector<uint8_t> body = {'{', '"', 'a', '"', ':', 0, 1, 0xff, '}'};  // bytes, NULs included
  Outcome out;
  client.Post(server.Url("/echo"), body, {{"Content-Type", "application/json"}, {"X-Wobble-Test", "abc 123"}},
              Capture(out));
  ASSERT_TRUE(Wait(out));
  EXPECT_EQ(out.calls, 1);
  EXPECT_TRUE(out.ranInsideDrain);
  EXPECT_FALSE(out.response.networkError);
  EXPECT_FALSE(out.response.httpError);
  EXPECT_EQ(out.response.responseCode, 200);
  EXPECT_EQ(out.response.body, "pong");
  EXPECT_EQ(out.response.error, "");

  const auto seen = server.Seen();
  ASSERT_EQ(seen.size(), 1u);
  // All nine bytes are compared. Treating the body as a C string would cut it at the zero, leaving
  // five.
  EXPECT_EQ(seen[0].body, std::string(body.begin(), body.end()));
  auto header = [&](const char* name) {
    auto it = seen[0].headers.find(name);
    return it == seen[0].headers.end() ? std::string("<missing>") : it->second;
  };
  EXPECT_EQ(header("Content-Type"), "application/json");
  EXPECT_EQ(header("X-Wobble-Test"), "abc 123");
}

TEST_F(HttpClientTest, CompletionRunsOnlyWhenTheMainThreadDrains) {
  Outcome out;
  client.Post(server.Url("/echo"), std::string("x"), {}, Capture(out));
  // Wait for the server to have answered without draining; the callback must still be pending.
  ASSERT_TRUE(platform_test::PollUntil([&] { return !server.Seen().empty(); }));
  ASSERT_EQ(server.Seen().size(), 1u);
  // Nothing has drained since Post, so a count above zero would mean the callback ran inside Post
  // or on another thread.
  EXPECT_EQ(out.calls, 0);
  ASSERT_TRUE(Wait(out));
  EXPECT_EQ(out.calls, 1);
  EXPECT_TRUE(out.ranInsideDrain);
}

TEST_F(HttpClientTest, StatusCodesMapToHttpError) {
  const std::vector<std::pair<int, bool>> cases = {{200, false}, {201, false}, {204, false}, {400, true},
                                                   {404, true},  {500, true},  {503, true}};
  for (const auto& [code, isError] : cases) {
    SCOPED_TRACE(code);
    Outcome out;
    client.Post(server.Url("/status/" + std::to_string(code)), std::string("b"), {}, Capture(out));
    ASSERT_TRUE(Wait(out));
    EXPECT_FALSE(out.response.networkError);
    EXPECT_EQ(out.response.httpError, isError);
    EXPECT_EQ(out.response.responseCode, code);
    // Error text must be present exactly when the status is an error: for 404 isError is true, so
    // empty() must be false.
    EXPECT_EQ(out.response.error.empty(), !isError);
    if (code != 204) {
      EXPECT_EQ(out.response.body, "status body");
    }
  }
}

TEST_F(HttpClientTest, ARedirectIsAnHttpErrorAndItsTargetIsNeverContacted) {
  // A second server keeps its own record, so a request to the redirect target cannot be confused
  // with the original one.
  TestServer elsewhere;
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    Outcome out;
    client.Post(server.Url("/redirect?status=" + std::to_string(code) + "&to=" + elsewhere.Url("/echo")),
                std::string("secret"), {}, Capture(out));
    ASSERT_TRUE(Wait(out));
    EXPECT_FALSE(out.response.networkError);
    EXPECT_TRUE(out.response.httpError);
    EXPECT_EQ(out.response.responseCode, code);
    EXPECT_NE(out.response.error.find("redirect"), std::string::npos) << out.response.error;
  }
  EXPECT_TRUE(elsewhere.Seen().empty());
}

TEST_F(HttpClientTest, UnreachableOrRefusedRequestsGiveNetworkError) {
  // Bound but not listening: connections are refused, and the port cannot be reused meanwhile.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  // addr started zeroed, so bind was given port 0 and the system picked one. This reads it back in
  // network byte order, hence the ntohs below.
  ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/echo";

  struct Case {
    const char* what;
    std::string url;
    HttpHeaders headers;
  };
  // The two header cases aim at the running server, so a request that slipped through would show
  // in Seen(). In the first, the line break inside the value would otherwise start a second
  // header.
  const std::vector<Case> cases = {
      {"closed port", closed, {}},
      {"malformed url", "not a url", {}},
      {"other scheme", "file:///etc/hostname", {}},
      {"header injection", server.Url("/echo"), {{"X-Ok", "a\r\nX-Injected: b"}}},
      {"header name with colon", server.Url("/echo"), {{"X-Bad:", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out;
    client.Post(c.url, std::string("b"), c.headers, Capture(out));
    ASSERT_TRUE(Wait(out));
    EXPECT_EQ(out.calls, 1);
    EXPECT_TRUE(out.ranInsideDrain);
    EXPECT_TRUE(out.response.networkError);
    EXPECT_FALSE(out.response.httpError);
    EXPECT_FALSE(out.response.error.empty());
  }
  EXPECT_TRUE(server.Seen().empty()) << "rejected requests must not reach the server";
  ::close(sock);
}

TEST_F(HttpClientTest, ManyConcurrentRequestsEachCompleteOnce) {
  constexpr int kCount = 24;
  // Sized up front because each callback holds a reference to its element; growing the vector
  // later would leave those dangling.
  std::vector<Outcome> outs(kCount);
  for (int i = 0; i < kCount; ++i) client.Post(server.Url("/echo"), "body " + std::to_string(i), {}, Capture(outs[i]));
  ASSERT_TRUE(Wait([&] {
    for (const auto& o : outs) {
      if (o.calls == 0) return false;
    }
    return true;
  }));
  std::set<std::string> bodies;
  // Bodies run from "body 0" to "body 23", so 24 distinct entries show that each request arrived
  // with its own content.
  for (const auto& s : server.Seen()) bodies.insert(s.body);
  EXPECT_EQ(bodies.size(), static_cast<size_t>(kCount));
  for (const auto& o : outs) {
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.response.body, "pong");
  }
}

TEST_F(HttpClientTest, TimeoutsAndSizeLimitsEndTransfers) {
  struct Case {
    const char* what;
    const char* path;
    HttpClientOptions options;
  };
  HttpClientOptions shortTimeout;
  // /slow withholds its answer far longer than 200 ms, so only the timeout can end this transfer
  // in time.
  shortTimeout.totalTimeout = std::chrono::milliseconds(200);
  HttpClientOptions smallLimit;
  // /big sends 4096 bytes, four times this limit.
  smallLimit.maxResponseBytes = 1024;
  for (const Case& c : {Case{"total timeout", "/slow", shortTimeout}, Case{"response too big", "/big", smallLimit}}) {
    SCOPED_TRACE(c.what);
    HttpClient limited(c.options);
    Outcome out;
    limited.Post(server.Url(c.path), std::string("b"), {}, Capture(out));
    ASSERT_TRUE(Wait(out));
    EXPECT_TRUE(out.response.networkError);
    EXPECT_FALSE(out.response.error.empty());
    // What had already arrived must be dropped, not handed over as if it were a complete body.
    EXPECT_TRUE(out.response.body.empty());
  }
}

TEST_F(HttpClientTest, SetTimeoutsAppliesToLaterRequests) {
  // The connect timeout comes first, then the total. The values differ, so swapping them would
  // fail the checks below.
  client.SetTimeouts(std::chrono::milliseconds(1500), std::chrono::milliseconds(150));
  EXPECT_EQ(client.Options().connectTimeout, std::chrono::milliseconds(1500));
  EXPECT_EQ(client.Options().totalTimeout, std::chrono::milliseconds(150));
  Outcome out;
  client.Post(server.Url("/slow"), std::string("b"), {}, Capture(out));
  ASSERT_TRUE(Wait(out));
  EXPECT_TRUE(out.response.networkError);
}

TEST_F(HttpClientTest, ShutdownCancelsRunningRequestsAndRefusesNewOnes) {
  Outcome cancelled;
  client.Post(server.Url("/slow"), std::string("b"), {}, Capture(cancelled));
  // Waiting for the server's record makes sure that Shutdown meets a request in flight, not one
  // still to be sent.
  ASSERT_TRUE(Wait([&] { return !server.Seen().empty(); }));
  client.Shutdown();
  client.Shutdown();  // idempotent
  server.OpenGate();
  // With the gate open the held handler can answer, so a stray completion would have a chance to
  // surface in these drains.
  for (int i = 0; i < 10; ++i) MainThread::Drain();
  EXPECT_EQ(cancelled.calls, 0) << "a cancelled request never calls back";

  Outcome refused;
  // Unlike a cancelled request, one posted after Shutdown does call back, with an error.
  client.Post(server.Url("/echo"), std::string("b"), {}, Capture(refused));
  ASSERT_TRUE(Wait(refused));
  EXPECT_TRUE(refused.response.networkError);
  EXPECT_NE(refused.response.error.find("shut down"), std::string::npos);
  EXPECT_EQ(server.Seen().size(), 1u);
}

TEST(HttpClientTlsTest, CertificatesAndHostNamesAreVerified) {
  MainThread::BindToCurrentThread();
  LogCapture log;
  TempDir dir;
  const TlsIdentity forLoopback("IP:127.0.0.1", dir / "loopback.pem");
  const TlsIdentity forOtherName("DNS:other.invalid", dir / "other.pem");
  struct Case {
    const char* what;
    // Held by reference because the identity frees its key and certificate when destroyed, so one
    // object must own them.
    const TlsIdentity& serverIdentity;
    std::string trusted;  // CA file for the client; empty = system store
    bool succeeds;
  };
  // The URL's host is 127.0.0.1. The second row removes only the trust and the third only the
  // matching name, so each failure has a single cause.
  const std::vector<Case> cases = {
      {"trusted and matching", forLoopback, forLoopback.pemPath, true},
      {"not trusted", forLoopback, "", false},
      {"trusted but for another name", forOtherName, forOtherName.pemPath, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer server(&c.serverIdentity);
    HttpClientOptions options;
    options.caBundlePath = c.trusted;
    HttpClient client(options);
    Outcome out;
    client.Post(server.Url("/echo"), std::string("secret"), {}, [&](const HttpResponse& r) {
      ++out.calls;
      out.response = r;
    });
    ASSERT_TRUE(platform_test::DrainUntil([&] { return out.calls > 0; }));
    EXPECT_EQ(out.response.networkError, !c.succeeds) << out.response.error;
    EXPECT_EQ(out.response.body, c.succeeds ? "pong" : "");
    EXPECT_EQ(server.Seen().size(), c.succeeds ? 1u : 0u) << "nothing is sent over an unverified connection";
  }
}

TEST(HttpClientTlsTest, RedirectsStayOnTheirScheme) {
  MainThread::BindToCurrentThread();
  LogCapture log;
  TempDir dir;
  const TlsIdentity identity("IP:127.0.0.1", dir / "loopback.pem");
  TestServer plain;
  TestServer secure(&identity);
  HttpClientOptions options;
  // Set for all rows, so a refused move from http to https cannot be put down to an untrusted
  // certificate.
  options.caBundlePath = identity.pemPath;
  options.followRedirects = true;
  struct Case {
    const char* what;
    std::string url;
    bool followed;
  };
  // No row passes a status, so each redirect is a 307, and following it repeats the POST that
  // /echo expects.
  const std::vector<Case> cases = {
      {"http to http", plain.Url("/redirect?to=" + plain.Url("/echo")), true},
      {"https to https", secure.Url("/redirect?to=" + secure.Url("/echo")), true},
      {"https to http", secure.Url("/redirect?to=" + plain.Url("/echo")), false},
      {"http to https", plain.Url("/redirect?to=" + secure.Url("/echo")), false},
  };
  int plainEchoes = 0;
  int secureEchoes = 0;
  // The /redirect requests are recorded too, so only those that reached the target path are
  // counted.
  auto echoes = [](const TestServer& s) {
    int n = 0;
    for (const auto& r : s.Seen()) n += r.path == "/echo";
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpClient client(options);
    Outcome out;
    client.Post(c.url, std::string("b"), {}, [&](const HttpResponse& r) {
      ++out.calls;
      out.response = r;
    });
    ASSERT_TRUE(platform_test::DrainUntil([&] { return out.calls > 0; }));
    // Both servers serve all rows and their records only grow, so the earlier totals are
    // subtracted. In the second row that is 1 + 1 - 1 - 0 = 1.
    const int newEchoes = echoes(plain) + echoes(secure) - plainEchoes - secureEchoes;
    plainEchoes = echoes(plain);
    secureEchoes = echoes(secure);
    if (c.followed) {
      EXPECT_FALSE(out.response.networkError) << out.response.error;
      EXPECT_EQ(out.response.body, "pong");
      EXPECT_EQ(newEchoes, 1);
    } else {
      // Either outcome counts as not following: a failed transfer, or the 307 itself handed back.
      EXPECT_TRUE(out.response.networkError || out.response.responseCode == 307) << out.response.error;
      EXPECT_NE(out.response.body, "pong");
      EXPECT_EQ(newEchoes, 0) << "the redirect target must not be contacted";
    }
  }
}

}  // namespace
