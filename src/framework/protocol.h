// The application protocol: answers every request a page makes to the application's origin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/assets.h"

namespace fw {

inline constexpr std::string_view kAppScheme = "quarn-app";
inline constexpr std::string_view kAppOrigin = "quarn-app://localhost";

struct AssetResponse {
  int status = 200;
  std::string key;  // the asset that answered
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The path of a request URL at the application's origin: query and fragment cut off.
std::string request_path(std::string_view url);

// The asset key a request resolves to: exact, + ".html", + "/index.html", else "/index.html".
std::string resolve_asset_key(const AssetSource& assets, std::string_view url);

// Content type from the file's signature, else from the extension, else "text/html".
std::string content_type_for(std::string_view path, const std::vector<std::uint8_t>& bytes);

AssetResponse serve_asset(const AssetSource& assets, std::string_view policy_text, std::string_view url);

std::string percent_decode(std::string_view s);

}  // namespace fw
