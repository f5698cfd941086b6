/*
 * Answers HTTPS requests from a client under test and makes the certificates that this needs. The
 * constructor binds a loopback port and starts the acceptor thread, which gives each accepted
 * socket a thread running serve(): handshake, one request head, record, handler, answer, close.
 * Routes, records and the thread list are shared under m_, while cancel_ gets blocked socket calls
 * to return when the server is destroyed. The certificate files have to exist before the server is
 * constructed.
 */
#include "support/https_server.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_support {

namespace {

void run(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("command failed: " + cmd);
}

// The quotes keep spaces and shell characters in a path literal; the path itself must contain no
// single quote.
std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Takes ownership of err, copying its message before freeing it; a null err is allowed.
[[noreturn]] void fail(const char* what, GError* err) {
  std::string text = std::string(what) + ": " + (err ? err->message : "unknown error");
  if (err) g_error_free(err);
  throw std::runtime_error(text);
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  auto ca_key = dir / "ca.key", csr = dir / "server.csr", ext = dir / "server.ext";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run("openssl req -x509 -new" + ec + " -days 2 -subj '/CN=Update Test CA' -keyout " + q(ca_key) + " -out " + q(c.ca));
  run("openssl req -new" + ec + " -subj '/CN=127.0.0.1' -keyout " + q(c.key) + " -out " + q(csr));
  // Clients match an IP address against subjectAltName, which the signing step takes from this
  // file. The temporary stream closes at the end of the statement, so the file is complete before
  // openssl reads it.
  std::ofstream(ext) << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                        "subjectAltName=IP:127.0.0.1\n";
  run("openssl x509 -req -days 2 -in " + q(csr) + " -CA " + q(c.ca) + " -CAkey " + q(ca_key) +
      " -CAcreateserial -extfile " + q(ext) + " -out " + q(c.cert));
  return c;
}

HttpsServer::HttpsServer(const TestCertificates& certs) {
  GError* err = nullptr;
  if (!g_tls_backend_supports_tls(g_tls_backend_get_default()))
    throw std::runtime_error("GIO has no TLS backend (install glib-networking)");
  cert_ = g_tls_certificate_new_from_files(certs.cert.c_str(), certs.key.c_str(), &err);
  if (!cert_) fail("cannot load the test certificate", err);
  listener_ = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &err);
  if (!listener_) fail("cannot make a socket", err);
  GInetAddress* lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the kernel pick a free one, which is read back below once the socket is bound.
  GSocketAddress* addr = g_inet_socket_address_new(lo, 0);
  g_object_unref(lo);
  bool bound = g_socket_bind(listener_, addr, TRUE, &err);
  g_object_unref(addr);
  // When bind failed, || skips listen, which must not be given an err that is already set.
  if (!bound || !g_socket_listen(listener_, &err)) fail("cannot listen", err);
  GSocketAddress* local = g_socket_get_local_address(listener_, &err);
  if (!local) fail("cannot read the port", err);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
  g_object_unref(local);
  cancel_ = g_cancellable_new();
  // Started last, because the loop uses listener_ and cancel_ at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Joining the acceptor first means that no thread can be added after the swap. The threads are
// joined without m_, since serve() takes it and would otherwise deadlock. A handler that holds its
// answer back also holds up this destructor.
HttpsServer::~HttpsServer() {
  g_cancellable_cancel(cancel_);
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(m_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  g_object_unref(listener_);
  g_object_unref(cancel_);
  g_object_unref(cert_);
}

std::string HttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpsServer::route(const std::string& path, HttpsHandler handler) {
  std::lock_guard lk(m_);
  routes_[path] = std::move(handler);
}

std::vector<HttpsRequest> HttpsServer::requests() const {
  std::lock_guard lk(m_);
  return requests_;
}

std::size_t HttpsServer::count(std::string_view path) const {
  std::lock_guard lk(m_);
  std::size_t n = 0;
  for (const auto& r : requests_) n += r.path == path;
  return n;
}

void HttpsServer::accept_loop() {
  for (;;) {
    GError* err = nullptr;
    GSocket* s = g_socket_accept(listener_, cancel_, &err);
    if (!s) {
      bool cancelled = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_clear_error(&err);
      if (cancelled) return;
      continue;
    }
    std::lock_guard lk(m_);
    threads_.emplace_back([this, s] { serve(s); });
  }
}

void HttpsServer::serve(GSocket* socket) {
  g_socket_set_timeout(socket, 10);
  GSocketConnection* conn = g_socket_connection_factory_create_connection(socket);
  g_object_unref(socket);
  GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(conn), cert_, nullptr);
  auto done = [&] {
    if (tls) {
      g_io_stream_close(tls, nullptr, nullptr);
      g_object_unref(tls);
    }
    g_object_unref(conn);
  };
  // A client that refuses the certificate ends here.
  if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls), cancel_, nullptr)) return done();

  std::string head;
  GInputStream* in = g_io_stream_get_input_stream(tls);
  char buf[4096];
  // Stops at the blank line that ends the head. A request body is not read, and bytes of it that
  // arrived in buf are not passed on.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, cancel_, nullptr);
    if (n <= 0) return done();
    head.append(buf, static_cast<std::size_t>(n));
  }
  HttpsRequest req;
  if (!parse_request_head(std::string_view(head).substr(0, head.find("\r\n\r\n")), req)) return done();

  // The handler is copied and run outside m_, so it may block or call route() and requests() on
  // this server. The request is recorded first, so a test can see one whose answer is still held
  // back.
  HttpsHandler handler;
  {
    std::lock_guard lk(m_);
    requests_.push_back(req);
    if (auto it = routes_.find(req.path); it != routes_.end()) handler = it->second;
  }
  HttpsResponse res = handler ? handler(req) : HttpsResponse{404, "not found", {}};

  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
  // These statuses carry no body and so no length. HEAD, by contrast, states the length of the
  // body it leaves out: "not found" gives Content-Length: 9.
  if (res.status == 204 || res.status == 304)
    res.body.clear();
  else
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  out += "\r\n";
  if (req.method != "HEAD") out += res.body;
  g_output_stream_write_all(g_io_stream_get_output_stream(tls), out.data(), out.size(), nullptr, cancel_, nullptr);
  done();
}

}  // namespace testing_support
