/*
 * Sends HTTP POST requests through one worker thread that drives a libcurl multi handle, and hands
 * the outcomes back on the main thread. Post checks a request on the caller's thread and queues it
 * under the mutex; the worker takes the queue in batches, turns each request into a transfer, and
 * passes finished ones to Deliver. The multi handle outlives the worker: it is created before the
 * thread starts and freed after the join. Once stopping is set, new posts are answered with a
 * failure, and requests still queued or in flight are dropped without their callbacks running.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/base/Log.h"
#include "platform/scene/MainThread.h"

namespace {
std::once_flag g_curlInitOnce;
bool g_curlInitOk = false;

// Only the first call does the work, and a failed init is not retried. Later callers may read
// g_curlInitOk without a lock because call_once orders its write before their return.
void InitCurlOnce() {
  std::call_once(g_curlInitOnce, [] {
    g_curlInitOk = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!g_curlInitOk) Log::Error("HTTP: curl_global_init failed");
  });
}

// Logging happens here too, on the main thread, so the worker never touches the log sink.
void Deliver(HttpClient::Callback callback, HttpResponse response, std::string warning = {}) {
  MainThread::Post([callback = std::move(callback), response = std::move(response), warning = std::move(warning)] {
    if (!warning.empty()) Log::Warning(warning);
    if (callback) callback(response);
  });
}

HttpResponse NetworkFailure(std::string error) {
  HttpResponse r;
  r.networkError = true;
  r.error = std::move(error);
  return r;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Compares header names without regard to case. Both must end together: "Expec" against "Expect"
// stops at i = 5 with 't' left over, so it is no match. The casts matter because tolower is
// undefined for negative char values.
bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && !b[i];
}

// Scheme and host only: URLs can carry tokens in their query, and bodies are never logged.
struct UrlParts {
  std::string scheme;
  std::string host;
};

bool ParseUrl(const std::string& url, UrlParts* out) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* part = nullptr;
  if (ok && curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    out->scheme = part;
    curl_free(part);
  } else {
    ok = false;
  }
  part = nullptr;
  if (ok && curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    out->host = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  return ok;
}
}  // namespace

struct HttpClient::Impl {
  struct Request {
    std::string url;
    UrlParts parts;
    std::string body;
    HttpHeaders headers;
    Callback callback;
    HttpClientOptions options;
  };

  // Owns what curl only points to during a transfer: the URL and body's request, the header list
  // and the error buffer. It must stay at one address until the easy handle is gone, hence the
  // unique_ptr in the map. The destructor frees the handle before the list it uses.
  struct Transfer {
    std::unique_ptr<Request> request;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string response;
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    ~Transfer() {
      if (easy) curl_easy_cleanup(easy);
      curl_slist_free_all(headerList);
    }
  };

  mutable std::mutex mutex;
  std::mutex shutdownMutex;  // one Shutdown at a time joins the worker
  HttpClientOptions options;
  std::deque<std::unique_ptr<Request>> pending;  // guarded by mutex
  bool stopping = false;                         // guarded by mutex
  CURLM* multi = nullptr;
  std::thread worker;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;  // worker only, until joined

  static size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The limit is inclusive: with 1000 allowed and 900 held, a chunk of 100 is kept and one of
    // 101 aborts. The check comes before the append, so the stored body never exceeds the limit.
    if (t->response.size() + n > t->request->options.maxResponseBytes) {
      t->tooLarge = true;
      return 0;  // aborts the transfer
    }
    t->response.append(data, n);
    return n;
  }

  void Start(std::unique_ptr<Request> request) {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    Request& r = *t->request;
    t->easy = curl_easy_init();
    if (!t->easy) {
      Deliver(std::move(r.callback), NetworkFailure("cannot create a transfer"));
      return;
    }
    bool hasExpect = false;
    for (const auto& [name, value] : r.headers) {
      hasExpect = hasExpect || SameName(name, "Expect");
      // "Name;" is how an empty value is sent rather than the header being dropped.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      t->headerList = curl_slist_append(t->headerList, line.c_str());
    }
    // Skip the 100-continue wait curl adds for large bodies; it only costs a round trip.
    if (!hasExpect) t->headerList = curl_slist_append(t->headerList, "Expect:");

    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Pinning both protocol options to the request's own scheme keeps an https request from being
    // redirected to plain http.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, r.parts.scheme.c_str());
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, r.parts.scheme.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.options.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // curl does not copy the body, so it relies on the request staying alive. The explicit size
    // lets bodies contain zero bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.options.caBundlePath.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, r.options.caBundlePath.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.options.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.options.totalTimeout.count()));
    // Keeps curl from using signals for timeouts, which does not mix with a multi-threaded
    // process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    // On failure the transfer never enters the active map, so it is freed on return; the callback
    // has to be moved out first.
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
      Deliver(std::move(r.callback), NetworkFailure("cannot queue the transfer"));
      return;
    }
    active.emplace(e, std::move(t));
  }

  void Finish(CURL* easy, CURLcode result) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    // Taking ownership keeps the transfer alive to the end of this function, because the status
    // code and error text are still read after the handle leaves the multi handle.
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, easy);

    HttpResponse response;
    std::string warning;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.responseCode);
    if (result != CURLE_OK) {
      response.networkError = true;
      // An oversized body surfaces in curl as a mere write error, so the flag supplies the real
      // reason.
      if (t->tooLarge) {
        response.error = "response body exceeds " + std::to_string(t->request->options.maxResponseBytes) + " bytes";
      } else {
        response.error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(result);
      }
      warning =
          "HTTP POST to " + t->request->parts.scheme + "://" + t->request->parts.host + " failed: " + response.error;
    } else {
      // With redirects off, a 302 counts as an HTTP error although it is below 400. HTTP errors
      // keep their body and log no warning, unlike network errors.
      const bool redirect = response.responseCode >= 300 && response.responseCode < 400;
      response.httpError = response.responseCode >= 400 || (redirect && !t->request->options.followRedirects);
      if (response.httpError)
        response.error =
            "HTTP status " + std::to_string(response.responseCode) + (redirect ? " (redirect not followed)" : "");
      response.body = std::move(t->response);
    }
    Deliver(std::move(t->request->callback), std::move(response), std::move(warning));
  }

  void Run() {
    for (;;) {
      std::deque<std::unique_ptr<Request>> batch;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) break;
        // Swapping the queue out keeps the lock short, so posting threads don't wait while
        // transfers are set up.
        batch.swap(pending);
      }
      for (auto& r : batch) Start(std::move(r));
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        // Finish removes the handle, which invalidates msg, so its fields are passed by value and
        // msg is not touched afterwards.
        if (msg->msg == CURLMSG_DONE) Finish(msg->easy_handle, msg->data.result);
      }
      // Woken early by curl_multi_wakeup when work is posted or on shutdown.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Cancelled transfers leave the multi handle here; their callbacks are dropped by Shutdown's thread.
    for (auto& [easy, t] : active) curl_multi_remove_handle(multi, easy);
  }
};

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  InitCurlOnce();
  impl_->options = std::move(options);
  if (g_curlInitOk) impl_->multi = curl_multi_init();
  if (!impl_->multi) {
    Log::Error("HTTP: cannot start the client; requests will fail");
    // Marking the client stopped makes Post answer with a failure before it would reach the null
    // multi handle.
    impl_->stopping = true;
    return;
  }
  curl_multi_setopt(impl_->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 8L);
  impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
}

HttpClient::~HttpClient() { Shutdown(); }

void HttpClient::Post(const std::string& url, std::string body, HttpHeaders headers, Callback callback) {
  auto request = std::make_unique<Impl::Request>();
  if (!ParseUrl(url, &request->parts) || (request->parts.scheme != "http" && request->parts.scheme != "https")) {
    Deliver(std::move(callback), NetworkFailure("unsupported or malformed URL"));
    return;
  }
  for (const auto& [name, value] : headers) {
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos) {
      Deliver(std::move(callback), NetworkFailure("invalid header '" + name + "'"));
      return;
    }
  }
  request->url = url;
  request->body = std::move(body);
  request->headers = std::move(headers);
  request->callback = std::move(callback);

  std::unique_lock<std::mutex> lock(impl_->mutex);
  if (impl_->stopping) {
    // Unlocks first so that the failure is posted to the main thread without holding the mutex.
    lock.unlock();
    Deliver(std::move(request->callback), NetworkFailure("HTTP client is shut down"));
    return;
  }
  // Options are copied per request, so a later SetTimeouts affects only requests posted after it.
  request->options = impl_->options;
  impl_->pending.push_back(std::move(request));
  // Under the lock so Shutdown cannot free the multi handle in between.
  curl_multi_wakeup(impl_->multi);
}

void HttpClient::Post(const std::string& url, const std::vector<uint8_t>& body, HttpHeaders headers,
                      Callback callback) {
  Post(url, std::string(body.begin(), body.end()), std::move(headers), std::move(callback));
}

void HttpClient::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->options.connectTimeout = connect;
  impl_->options.totalTimeout = total;
}

HttpClientOptions HttpClient::Options() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->options;
}

// Can be called again: the second call finds no joinable thread, empty containers and a null
// handle. The order matters: after the join nothing else touches the active map, and transfers are
// freed before the multi handle.
void HttpClient::Shutdown() {
  std::lock_guard<std::mutex> once(impl_->shutdownMutex);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
    if (impl_->multi) curl_multi_wakeup(impl_->multi);
  }
  if (impl_->worker.joinable()) impl_->worker.join();
  impl_->active.clear();
  impl_->pending.clear();
  if (impl_->multi) {
    curl_multi_cleanup(impl_->multi);
    impl_->multi = nullptr;
  }
}

HttpClient& HttpClient::Shared() {
  static HttpClient client;
  return client;
}
