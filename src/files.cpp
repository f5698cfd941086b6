/*
 * Moves file bytes between a page and the disk, but only for paths that came out of a file dialog.
 * pick_files stores the key of each accepted answer in state.picked_files under the window's name,
 * and read_picked looks there before it opens anything. save_file_target appends its answer to
 * state.save_targets, and save_file takes one entry out again for one write. All four compare
 * paths through path_key, so storing and looking up must keep using the same form.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

#include "framework/protocol.h"  // percent_decode
#include "command.h"
#include "state.h"
#include "util/ascii.h"
#include "util/files.h"
#include "util/utf8.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPickTitle = "Choose files for Quarn AI";
constexpr const char* kFilterName = "Files";

// Paths are compared by their parts, so "/a//b/./c/" and "/a/b/c" name the same entry.
fs::path path_key(const fs::path& p) {
  fs::path out;
  for (const auto& part : p) {
    // A trailing slash shows up as an empty last part and is dropped, like "." in the middle. A
    // "." at the very start stays, so "./a" and "a" differ, and ".." is not resolved: "/a/../b"
    // does not equal "/b".
    if (part.empty() || (part == "." && !out.empty())) continue;
    out /= part;
  }
  return out;
}

// A dialog's answer as a local path: a path, or a "file:" URL of this computer.
std::optional<fs::path> local_path(const std::string& chosen) {
  if (chosen.starts_with('/')) return fs::path(chosen);
  if (util::lower_ascii(std::string_view(chosen).substr(0, 5)) != "file:") return std::nullopt;
  std::string_view rest = std::string_view(chosen).substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = std::min(rest.find('/'), rest.size());
    std::string host = util::lower_ascii(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (!rest.starts_with('/')) return std::nullopt;
  return fs::path(fw::percent_decode(rest));
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// The whole file, refused past limit bytes (also when it grows while being read). A special
// file put in its place never blocks the read.
std::expected<std::vector<std::uint8_t>, std::string> read_limited(const fs::path& path, std::uint64_t limit) {
  // O_NONBLOCK lets the open of a pipe without a writer return at once, O_NOCTTY keeps a terminal
  // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs started
  // meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(util::error_kind_text(last_error()));
  // Closes the descriptor on every return below. An error text is built before this destructor
  // runs, so close cannot overwrite the errno it reads.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::vector<std::uint8_t> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(std::min<std::uint64_t>(st.st_size, limit));
  std::uint8_t buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(util::error_kind_text(last_error()));
    }
    if (n == 0) return out;
    // Tested before the bytes are added, so out never grows past limit. With 64 MB (67108864) and
    // full 65536-byte reads, the 1024th read reaches the limit exactly and passes; one more byte
    // is refused.
    if (out.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(std::string(kTooLargeToRead));
    out.insert(out.end(), buf, buf + n);
  }
}

std::atomic<fw::dialogs::FileDialogs*> g_dialogs{nullptr};

// The pointer is loaded once, so the null test and the use see the same value even if
// set_file_dialogs runs in between. The object is not owned here and must outlive its use.
fw::dialogs::FileDialogs& file_dialogs() {
  auto* d = g_dialogs.load();
  return d ? *d : fw::dialogs::native_file_dialogs();
}

}  // namespace

nlohmann::ordered_json PickedMeta::to_json() const {
  return {{"path", path}, {"name", name}, {"size", size}, {"mime", mime}};
}

std::vector<std::string> accept_extensions(const std::vector<std::string>& accept) {
  static const std::pair<std::string_view, std::vector<std::string>> wildcards[] = {
      {"image/*", {"png", "jpg", "jpeg", "gif", "webp", "heic"}},
      {"audio/*", {"mp3", "m4a", "wav"}},
      {"video/*", {"mp4", "mov"}},
      {"text/*", {"txt", "md", "csv", "html"}},
  };
  std::vector<std::string> out;
  for (const auto& entry : accept) {
    std::string e = util::lower_ascii(util::trim(entry));
    for (const auto& [pattern, exts] : wildcards)
      if (e == pattern) out.insert(out.end(), exts.begin(), exts.end());
    // ".pdf": a dot and one or more ASCII letters or digits.
    if (e.size() > 1 && e[0] == '.' &&
        std::all_of(e.begin() + 1, e.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
      out.push_back(e.substr(1));
  }
  // unique removes only neighbouring duplicates, so the sort must come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string mime_for_name(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> table[] = {
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"heic", "image/heic"},
      {"pdf", "application/pdf"},
      {"txt", "text/plain"},
      {"log", "text/plain"},
      {"md", "text/markdown"},
      {"csv", "text/csv"},
      {"json", "application/json"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"wav", "audio/wav"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
      {"zip", "application/zip"},
  };
  const std::string fallback = "application/octet-stream";
  // A leading dot starts a hidden name, not an extension; ".." has none either.
  auto dot = name.rfind('.');
  // ".png" has its only dot at 0 and gets the fallback, as does "notes" without one. ".." needs
  // its own test because its last dot is at 1.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return fallback;
  std::string_view ext = name.substr(dot + 1);
  if (!util::is_valid_utf8(ext)) return fallback;
  std::string key = util::lower_ascii(ext);
  for (const auto& [e, mime] : table)
    if (e == key) return std::string(mime);
  return fallback;
}

std::string clean_file_name(std::string_view name) {
  // Both separators count, so "C:\dir\a.txt" and "dir/a.txt" give "a.txt"; a name that ends in one
  // becomes empty and comes out as "download".
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string kept;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f || std::string_view("\"*:<>?|").find(static_cast<char>(c)) != std::string_view::npos)
      continue;
    // U+0080 to U+009F, the second block of control characters.
    if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(name[i + 1]) >= 0x80) {
      ++i;
      continue;
    }
    kept += static_cast<char>(c);
  }
  std::string_view out = util::trim(kept);
  while (out.starts_with('.')) out.remove_prefix(1);
  if (out.empty()) return "download";
  return util::take_chars(out, 200);
}

std::vector<PickedMeta> pick_files(AppState& state, fw::dialogs::FileDialogs& dialogs, const std::string& window,
                                   const std::vector<std::string>& accept, bool multiple) {
  fw::dialogs::OpenRequest request{kPickTitle, std::nullopt, multiple};
  if (auto exts = accept_extensions(accept); !exts.empty()) request.filter = fw::dialogs::FileFilter{kFilterName, exts};
  std::vector<std::string> chosen = dialogs.open(request);
  std::vector<PickedMeta> out;
  if (chosen.empty()) return out;
  state.picked_files.with([&](PickedFiles& picked) {
    // Adds to what this window chose before, so earlier picks stay readable. A cancelled dialog
    // has returned above and creates no entry.
    auto& mine = picked[window];
    for (const auto& answer : chosen) {
      auto path = local_path(answer);
      struct stat st {};
      // Folders, broken links and whatever cannot be examined are left out.
      if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::string file_name = path->filename().native();
      PickedMeta meta;
      meta.path = util::to_valid_utf8(path->native());
      meta.name = file_name.empty() ? "file" : util::to_valid_utf8(file_name);
      meta.size = static_cast<std::uint64_t>(st.st_size);
      meta.mime = mime_for_name(file_name);
      out.push_back(std::move(meta));
      mine.insert(path_key(*path));
    }
  });
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> read_picked(AppState& state, const std::string& window,
                                                                  const std::string& path) {
  const fs::path key = path_key(path);
  bool chosen = state.picked_files.with([&](PickedFiles& picked) {
    auto it = picked.find(window);
    return it != picked.end() && it->second.contains(key);
  });
  if (!chosen) return std::unexpected(std::string(kNotChosenHere));
  struct stat st {};
  // Refuses a file already too large before reading a byte; read_limited counts again because the
  // file can change or be swapped after this check.
  if (::stat(key.c_str(), &st) != 0) return std::unexpected(util::error_kind_text(last_error()));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) return std::unexpected(std::string(kTooLargeToRead));
  return read_limited(key, kMaxReadBytes);
}

std::optional<std::string> save_file_target(AppState& state, fw::dialogs::FileDialogs& dialogs,
                                            const std::string& name) {
  auto chosen = dialogs.save({"", clean_file_name(name)});
  if (!chosen) return std::nullopt;
  auto path = local_path(*chosen);
  if (!path) return std::nullopt;  // a place that is not a file of this computer
  state.save_targets.with([&](SaveTargets& targets) {
    // Keeps at most 8 unused targets: a ninth choice drops the oldest. A place chosen twice is
    // listed twice and can be written twice.
    if (targets.size() >= kMaxSaveTargets) targets.pop_front();
    targets.push_back(path_key(*path));
  });
  return util::to_valid_utf8(path->native());
}

// Checks the body and the header before touching save_targets, so a malformed call leaves the
// target usable for another try.
std::expected<void, std::string> save_file(AppState& state, const fw::Call& call) {
  if (!call.raw) return std::unexpected("Expected raw bytes.");
  if (call.body.size() > kMaxSaveBytes)
    return std::unexpected("That file is too large to save from here (limit 1 GB).");
  auto header = call.headers.find("x-save-path");
  // The raw header may hold only tab and printable ASCII, so other characters have to arrive
  // percent-encoded: "é" as "%C3%A9". Decoding can still yield arbitrary bytes, hence the UTF-8
  // check after it.
  if (header == call.headers.end() ||
      !std::all_of(header->second.begin(), header->second.end(),
                   [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); }))
    return std::unexpected("No save location.");
  std::string decoded = fw::percent_decode(header->second);
  if (!util::is_valid_utf8(decoded)) return std::unexpected("Bad save location.");
  const fs::path key = path_key(decoded);
  // The target is used up here, also when the write below fails.
  bool listed = state.save_targets.with([&](SaveTargets& targets) {
    auto it = std::find(targets.begin(), targets.end(), key);
    if (it == targets.end()) return false;
    targets.erase(it);
    return true;
  });
  if (!listed) return std::unexpected("That location was not chosen in the save dialog.");
  std::string_view data(reinterpret_cast<const char*>(call.body.data()), call.body.size());
  if (auto ec = util::replace_file(key, data)) return std::unexpected(util::error_kind_text(ec));
  return {};
}

void set_file_dialogs(fw::dialogs::FileDialogs* dialogs) { g_dialogs.store(dialogs); }

void register_file_commands() {
  register_command("pick_files", Run::Async, [](Invocation& inv) {
    auto accept = inv.args.texts("accept");
    bool multiple = inv.args.boolean("multiple");
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& meta : pick_files(inv.state, file_dialogs(), inv.window(), accept, multiple))
      list.push_back(meta.to_json());
    return fw::Reply::ordered(std::move(list));
  });
  register_command("read_picked", Run::Async, [](Invocation& inv) {
    auto bytes = read_picked(inv.state, inv.window(), inv.args.text("path"));
    if (!bytes) return fw::Reply::fail(bytes.error());
    return fw::Reply::raw(std::move(*bytes));
  });
  register_command("save_file_target", Run::Async, [](Invocation& inv) {
    auto path = save_file_target(inv.state, file_dialogs(), inv.args.text("name"));
    // A cancelled dialog and a place outside this computer both reach the page as null, with no
    // error.
    return fw::Reply::json(path ? nlohmann::json(*path) : nlohmann::json(nullptr));
  });
  register_command(
      "save_file", Run::Async,
      [](Invocation& inv) {
        if (auto saved = save_file(inv.state, inv.call); !saved) return fw::Reply::fail(saved.error());
        return fw::Reply::json(nullptr);
      },
      kMaxSaveBytes);
}

}  // namespace quarn
