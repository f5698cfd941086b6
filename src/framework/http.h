// HTTP for pages: the desktop sends a page's request itself, so the page's security
// policy and cross-origin rules do not apply; the call's URL scope decides where it may go.
//
// Commands (all take named JSON arguments):
//   "plugin:http|fetch"             {clientConfig: {method, url, headers: [[name, value]...],
//                                   data: null | [byte...], maxRedirections?,
//                                   connectTimeout? (ms, 0 to kMaxConnectTimeoutMs; 0: curl's own),
//                                   proxy?: {all?, http?, https?}}} -> request id
//                                   A raw call carries the body as its bytes and the same
//                                   clientConfig (without data) in the header
//                                   "x-http-client-config" (JSON, optionally percent-encoded).
//   "plugin:http|fetch_send"        {rid} -> {status, statusText, url, headers, rid}
//                                   once the final response's head has arrived
//   "plugin:http|fetch_read_body"   {rid} -> raw bytes: the next chunk of the body and one
//                                   flag byte, 1 at the end of the body, else 0
//   "plugin:http|fetch_cancel"      {rid} -> null
//   "plugin:http|fetch_cancel_body" {rid} -> null
//
// A request whose URL (or any redirect target) matches none of the scope's allow patterns,
// or one of its deny patterns, is refused before anything is sent. Scope values are maps
// {"url": pattern} (or the pattern itself) such as "https://*.example.com" (any subdomain,
// default port, any path) or "http://127.0.0.1:*" (any port).
// What one window may hold: live requests (created, not yet ended), the request bodies they
// carry, and how long a request may sit unused (created and never sent, or a response whose
// body waits for reads that never come) before it is given up. A window's requests are
// given up too when its page goes away.
#pragma once

#include <chrono>
#include <cstddef>

#include "framework/bridge.h"

namespace fw {

// The longest wait for a connection a page may ask for: an hour, far past any network's own.
inline constexpr long kMaxConnectTimeoutMs = 3'600'000;

struct HttpLimits {
  std::size_t requests_per_window = 64;
  std::size_t body_bytes_per_window = std::size_t{128} << 20;
  std::chrono::milliseconds idle = std::chrono::minutes(2);
};

void install_http_service(Bridge& bridge, HttpLimits limits = {});

}  // namespace fw
