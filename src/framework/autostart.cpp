/*
 * Turns launch at login on and off by writing, reading and deleting one desktop-entry file. Each
 * operation works out the path from the stored options and goes to the file again, so an edit made
 * elsewhere between two calls is seen. Reading goes from the whole text to lines, then to the
 * index of a key in the main group, then to its value; replacing the Exec value takes the same
 * route and joins the lines again. One process-wide instance is held here and has to be installed
 * before it is fetched.
 */
#include "framework/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <system_error>

#include "framework/paths.h"
#include "util/files.h"

namespace fw::autostart {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";

// Quoting inside a double-quoted Exec argument.
std::string quote_arg(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool needs_quotes(std::string_view arg) {
  // An empty argument needs quotes too, or it would vanish between two spaces. "%" is not in the
  // list because escape_value() doubles it whether quoted or not.
  return arg.empty() || arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

// The string-value escapes of the desktop-entry format, and "%" doubled for the Exec field codes.
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '%': out += "%%"; break;
      default: out += c;
    }
  }
  return out;
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// The lines of a file, each without its "\n".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  // Text that ends in "\n" gives no extra empty line, and a last line without "\n" is still kept.
  return lines;
}

// The index of the main group's line starting with key + "=", if any.
std::optional<std::size_t> find_key(const std::vector<std::string>& lines, std::string_view key) {
  bool in_main = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    if (l.starts_with('[')) {
      // Any other group header ends the main group, so an Exec line of a desktop action is not
      // taken for the program's own.
      in_main = l == kGroup;
      continue;
    }
    if (!in_main || !l.starts_with(key)) continue;
    // Only spaces may stand between the key and "=". For "Exec", the line "Exec = a" matches,
    // while "ExecX=a" does not.
    auto rest = l.substr(key.size());
    auto eq = rest.find_first_not_of(' ');
    if (eq != std::string_view::npos && rest[eq] == '=') return i;
  }
  return std::nullopt;
}

// Expects a line that find_key() matched, so "=" is present. "Hidden= true" gives "true"; spaces
// at the end are kept.
std::string value_at(const std::string& line) {
  auto eq = line.find('=');
  auto v = line.substr(eq + 1);
  auto start = v.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : v.substr(start);
}

std::unique_ptr<Service> g_service;

}  // namespace

// Quoting comes before escaping, since a reader of the file undoes them in the opposite order. The
// argument a$b is first quoted as "a\$b", and its backslash is then doubled, so the file holds
// "a\\$b".
std::string exec_value(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::string line = quote_arg(program.string());
  for (const auto& a : args) line += " " + (needs_quotes(a) ? quote_arg(a) : a);
  return escape_value(line);
}

Service::Service(Options options) : options_(std::move(options)) {}

std::filesystem::path Service::entry_path() const {
  auto dir = options_.config_dir.empty() ? fw::paths::config_root() : options_.config_dir;
  return dir / "autostart" / (options_.id + ".desktop");
}

std::optional<std::filesystem::path> Service::executable() const {
  if (!options_.executable.empty()) return options_.executable;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::expected<bool, std::string> Service::is_enabled() const {
  auto path = entry_path();
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  // Tested before ec, because a missing file can set ec as well, and here it simply means "off". A
  // dangling link counts as missing too, since status() follows links.
  if (st.type() == std::filesystem::file_type::not_found) return false;
  if (ec) return std::unexpected(path.string() + ": " + ec.message());
  auto text = quarn::util::read_file(path);
  if (!text) return std::unexpected(path.string() + ": cannot read the launch-at-login entry");
  auto lines = split_lines(*text);
  if (auto i = find_key(lines, "Hidden"); i && value_at(lines[*i]) == "true") return false;
  return true;
}

std::expected<void, std::string> Service::enable() const {
  auto exe = executable();
  if (!exe) return std::unexpected(std::string("the program's own path is unknown"));
  auto path = entry_path();
  if (auto ec = quarn::util::create_folders(path.parent_path()))
    return std::unexpected(path.parent_path().string() + ": " + ec.message());
  std::string entry = std::string(kGroup) + "\n" +
                      "Type=Application\n"
                      "Name=" + escape_value(options_.name) + "\n" +
                      "Exec=" + exec_value(*exe, options_.args) + "\n" +
                      "Terminal=false\n"
                      "X-GNOME-Autostart-enabled=true\n";
  // The whole file is replaced, so lines added to an earlier entry are lost; write_exec() is the
  // one that keeps them.
  if (auto ec = quarn::util::write_file_atomically(path, entry)) return std::unexpected(path.string() + ": " + ec.message());
  return {};
}

std::expected<void, std::string> Service::disable() const {
  auto path = entry_path();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_text(path.string()));
  return {};
}

std::optional<std::string> Service::read_exec() const {
  auto text = quarn::util::read_file(entry_path());
  if (!text) return std::nullopt;
  auto lines = split_lines(*text);
  auto i = find_key(lines, "Exec");
  if (!i) return std::nullopt;
  return value_at(lines[*i]);
}

// The value goes in as it stands, so it must already be quoted and escaped, as exec_value() and
// read_exec() return it, and hold no line break.
std::expected<void, std::string> Service::write_exec(const std::string& value) const {
  auto path = entry_path();
  auto text = quarn::util::read_file(path);
  if (!text) return std::unexpected(path.string() + ": cannot read the launch-at-login entry");
  auto lines = split_lines(*text);
  auto i = find_key(lines, "Exec");
  if (!i) return std::unexpected(path.string() + ": the entry has no Exec line");
  lines[*i] = "Exec=" + value;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  if (auto ec = quarn::util::write_file_atomically(path, out)) return std::unexpected(path.string() + ": " + ec.message());
  return {};
}

// A second call destroys the earlier service, and pointers got from service() before it must not
// be used any more.
void install(Options options) { g_service = std::make_unique<Service>(std::move(options)); }

const Service* service() { return g_service.get(); }

}  // namespace fw::autostart
