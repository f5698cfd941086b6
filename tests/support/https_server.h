// A small HTTPS server on 127.0.0.1 for tests: GIO's TLS over real sockets, an ephemeral
// port, one request per connection, handlers that run on the connection's own thread (so
// they may hold an answer back), and a record of every request in arrival order.
// Also: a test certificate authority and a server certificate, made with the openssl tool.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/http_server.h"

typedef struct _GCancellable GCancellable;
typedef struct _GSocket GSocket;
typedef struct _GTlsCertificate GTlsCertificate;

namespace testing_support {

struct TestCertificates {
  std::filesystem::path ca;    // the authority's certificate (PEM), for the client to trust
  std::filesystem::path cert;  // the server's certificate for 127.0.0.1, signed by the authority
  std::filesystem::path key;   // the server's private key
};

// Makes a fresh authority and server certificate in dir (created when missing).
TestCertificates make_test_certificates(const std::filesystem::path& dir);

using HttpsRequest = HttpRequest;

struct HttpsResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

using HttpsHandler = std::function<HttpsResponse(const HttpsRequest&)>;

class HttpsServer {
 public:
  explicit HttpsServer(const TestCertificates& certs);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;  // "https://127.0.0.1:<port>" + path

  // Exact path; unrouted paths answer 404. A route may be replaced at any time.
  void route(const std::string& path, HttpsHandler handler);

  std::vector<HttpsRequest> requests() const;
  std::size_t count(std::string_view path) const;  // requests received for path

 private:
  void accept_loop();
  void serve(GSocket* socket);

  GTlsCertificate* cert_ = nullptr;
  GSocket* listener_ = nullptr;
  GCancellable* cancel_ = nullptr;
  int port_ = 0;
  mutable std::mutex m_;
  std::map<std::string, HttpsHandler> routes_;
  std::vector<HttpsRequest> requests_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace testing_support
