// Deep links: URLs of the schemes the program registers with the desktop, found among the
// arguments of this start and of later starts that single instance hands over.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string href;    // the normalised text
};

// Parses text as an absolute URL. URLs of non-special schemes (every deep-link scheme) follow
// the WHATWG URL standard and href is its serialisation; the special schemes (http, https,
// ws, wss, ftp, file) are only checked for shape. Nothing when the text is not a URL or not
// valid UTF-8.
std::optional<ParsedUrl> parse_url(std::string_view text);

// The deep-link service. UI thread only.
class DeepLinks {
 public:
  // The event raised for links of a later start; its payload is a JSON list of URL texts.
  static constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

  // schemes: the registered ones; launch_args: this process's command line, program first.
  DeepLinks(std::vector<std::string> schemes, std::span<const std::string> launch_args);

  // The arguments (program path excluded) that are URLs of a registered scheme, normalised,
  // in order.
  std::vector<std::string> links_in(std::span<const std::string> args) const;

  // The links this process was started with.
  const std::vector<std::string>& current() const { return launch_links_; }

  // Listeners of kNewUrlEvent get the event's payload text.
  void listen(std::function<void(const std::string& payload)> fn);

  // A later start's command line (program first): raises kNewUrlEvent when it holds links.
  void raise(std::span<const std::string> args);

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> launch_links_;
  std::vector<std::function<void(const std::string&)>> listeners_;
};

}  // namespace fw
