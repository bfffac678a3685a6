#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HttpResponse {
  bool networkError = false;  // the transfer failed: no connection, TLS, timeout, bad URL, shut down
  bool httpError = false;     // a response arrived with status >= 400, or a redirect that was not followed
  long responseCode = 0;
  std::string body;
  std::string error;  // what went wrong, empty on success
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpClientOptions {
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds totalTimeout{30'000};
  // Off: a redirect answer is an HTTP error and its target is never contacted (a body may carry
  // identifiers). On: redirects are followed, on the original scheme only.
  bool followRedirects = false;
  size_t maxResponseBytes = 8u << 20;
  // Trusted certificates (PEM file) used instead of the system store; empty uses the system store.
  std::string caBundlePath;
};

// Asynchronous HTTP on one background thread. Completions run on the main thread via MainThread::Post,
// so they are seen only when the engine drains it. Certificates are always verified.
class HttpClient {
 public:
  using Callback = std::function<void(const HttpResponse&)>;

  explicit HttpClient(HttpClientOptions options = {});
  // Shuts down: requests still running are cancelled and their callbacks never run.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void Post(const std::string& url, std::string body, HttpHeaders headers, Callback callback);
  void Post(const std::string& url, const std::vector<uint8_t>& body, HttpHeaders headers, Callback callback);

  // Applies to requests posted afterwards.
  void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);
  HttpClientOptions Options() const;

  // Stops the worker and waits for it. Later posts answer at once with networkError. Idempotent.
  void Shutdown();

  // The engine's instance; the engine calls Shared().Shutdown() at exit.
  static HttpClient& Shared();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
