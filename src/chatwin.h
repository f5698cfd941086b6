// Chat windows: one conversation each, never two windows for one chat. The registry keeps
// what each main or chat window shows; the list of chat windows is saved per server and the
// windows come back at the next start.
//
// Window work runs on the UI thread; registry operations take the registry lock themselves
// only where noted (the `*_record*` operations expect the caller to hold it).
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/app.h"
#include "util/clock.h"
#include "windows.h"

namespace quarn {

// One window record, and one element of the saved list.
struct Win {
  std::string label;
  std::optional<std::string> chat;
  std::string title;
  bool sidebar = false;
  std::optional<Frame> frame;
  bool operator==(const Win&) const = default;
};

// The saved list's top-level object.
struct Saved {
  bool reopen = true;
  std::vector<Win> windows;
  std::optional<std::pair<double, double>> last_size;
};

struct OpenChat {
  std::string chat, label;
  bool operator==(const OpenChat&) const = default;
};

// Existing: a window shows the chat already; Full: no further chat window may open.
enum class Reserved { Existing, New, Full };

struct WindowRegistry {
  std::optional<std::pair<double, double>> last_size;
  std::vector<Win> windows;
  std::uint32_t label_counter = 0;

  Win* find(std::string_view label);
  const Win* find_record_by_chat(std::string_view key) const;
  std::pair<Reserved, std::string> reserve_chat_window(const std::optional<std::string>& key, bool sidebar);
  void upsert_window_record(Win record);
  // None, or the label of another record that already shows the key (then nothing changes).
  std::optional<std::string> set_record_chat(std::string_view label, const std::optional<std::string>& key);
  void set_record_title(std::string_view label, std::string title);
  void set_record_sidebar(std::string_view label, bool open);
  void set_record_frame(std::string_view label, const Frame& frame);
  std::optional<Win> remove_window_record(std::string_view label);
};

// The process-wide registry and its lock.
std::mutex& registry_mutex();
WindowRegistry& registry();

// Whether chat windows come back at the next start (the user's choice).
extern std::atomic<bool> reopen_windows;

// The most chat windows open at once, the ones reopened at start included: each holds a web
// process of its own.
inline constexpr std::size_t kMaxChatWindows = 12;
// What a page or a menu is told when one more would pass that.
std::string too_many_windows_text();

// --- chat keys and URLs ---
std::string chat_key(std::string_view chat_id, const std::optional<std::string>& helper);
std::string_view chat_part(std::string_view key);
std::string percent_encode(std::string_view bytes);
std::string chat_window_url(const Win& record);
fw::WindowOptions chat_window_options(const Win& record);

// --- chat windows (UI thread) ---
// The window, or the framework's error text.
std::expected<fw::WebWindow*, std::string> build_chat_window(fw::App& app, const Win& record);
// The label of the window that now shows the chat, or an error text.
std::expected<std::string, std::string> create_chat_window(fw::App& app, const std::optional<std::string>& chat_id,
                                                           const std::optional<std::string>& helper,
                                                           const std::optional<std::string>& asking);
void open_new_chat_window(fw::App& app);
std::optional<std::string> set_window_chat(fw::App& app, const std::string& label,
                                           const std::optional<std::string>& chat_id,
                                           const std::optional<std::string>& helper,
                                           const std::optional<std::string>& title);
void set_window_sidebar(fw::App& app, const std::string& label, bool open);
std::optional<std::string> focused_chat(fw::App& app);
void forget_chat_window(fw::App& app, const std::string& label);
void track_window_geometry(fw::App& app, fw::WebWindow& window);
// Writes a geometry change that the throttle held back. Runs on its own shortly after the
// held change, and before quitting stops all saves.
void flush_geometry_save(fw::App& app);

// --- the list ---
std::vector<OpenChat> list_chat_windows();
nlohmann::json chat_windows_json();
void emit_chat_windows(fw::App& app);
std::optional<std::filesystem::path> window_list_path(fw::App& app);
std::string saved_list_text(const Saved& saved);
std::error_code write_json_pretty(const std::filesystem::path& target, const Saved& saved);
void save_window_list(fw::App& app);
std::optional<Saved> parse_saved_list(std::string_view text);
Saved read_saved_list(const std::filesystem::path& path);
Frame clamp_frame(const Frame& frame, double screen_w, double screen_h);
std::vector<Win> select_windows_to_restore(const Saved& saved, double screen_w, double screen_h);
// Reads the list and reopens its windows, once per process; later calls do nothing. Until it
// has run, nothing is saved, so a start without windows never overwrites the list.
void restore_chat_windows(fw::App& app);
bool chat_windows_restored();

// --- commands ---
void register_chat_window_commands();

// Tests: an empty registry, flags as at start.
void reset_chat_windows_for_test();

}  // namespace quarn
