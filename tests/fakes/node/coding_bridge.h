// The stand-in's coding bridge: a loopback HTTP endpoint that performs Git and project
// operations with the real `git` on repositories under the helper's home (or the folders the
// user gave it), for the coding workbench's pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common.h"

namespace fake {

class CodingBridge {
 public:
  // Listens on 127.0.0.1 (port 0: any free one) with a new random token; serves from its own
  // threads until the process ends. Null when it cannot listen.
  static CodingBridge* start(const fs::path& home, std::uint16_t port);

  std::string url() const;
  const std::string& token() const { return token_; }
  // The page origins allowed to call it (the desktop names them when it asks for the bridge).
  void allow_origins(const std::vector<std::string>& origins);

 private:
  CodingBridge(fs::path home, std::string token) : home_(std::move(home)), token_(std::move(token)) {}
  void accept_loop(int lfd);
  void stream_run(int fd, const std::string& extra, const fs::path& cwd, const json& request);

  fs::path home_;
  std::string token_;
  std::uint16_t port_ = 0;
};

// One operation of the bridge ({"op", …params}), as POST /op performs it: {"result": R} or
// {"error": {"code", "message"}}. Public so the stand-in's tests can drive it without HTTP.
json perform_bridge_op(const fs::path& home, const json& request);

}  // namespace fake
