/*
 * Keeps one record per window in a process-wide registry and turns those records into native
 * windows, page URLs and a JSON file. A page command reserves or changes a record under the
 * registry lock; the framework window is then built or updated with the lock released, the new
 * list is broadcast as "chat-windows", and the file is rewritten. Restoring has to come first:
 * saving does nothing until the stored list was read, and nothing again once quitting has begun.
 * Moves and resizes take a throttled path to the same save. Reading the file is all or nothing, so
 * one malformed value discards the stored list.
 */
#include "chatwin.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>

#include "framework/log.h"
#include "framework/runtime.h"
#include "command.h"
#include "server.h"
#include "state.h"
#include "util/files.h"
#include "util/utf8.h"

namespace quarn {

// Holds true until a restore loads the stored choice. Each save writes the current value into the
// file, so a change has to be stored here before saving.
std::atomic<bool> reopen_windows{true};

namespace {

auto chatwin_log() { return fw::log::target("quarn_desktop_lib::windows"); }

constexpr const char* kTitle = "Quarn AI";
constexpr double kDefaultW = 960, kDefaultH = 720;
constexpr int kMinW = 560, kMinH = 420;
// A new window opens 28 right of and below the anchor, or at 80,80 when no frame is known. The
// three wrap values bring a position that would leave the screen back to between 40 and 120, for
// coordinates that are not negative.
constexpr double kOffset = 28, kFallback = 80, kWrap = 120, kWrapCap = 80, kWrapBase = 40;
constexpr std::size_t kWindowTitleChars = 120;
// The comparison includes the limit: a change exactly 500 ms after the last save is still held
// back.
constexpr auto kGeometrySaveGap = std::chrono::milliseconds(500);

// Set once by the first restore, whether or not a file was found; saves check it.
std::atomic<bool> restored{false};

// The geometry throttle: when the list was last saved for a move or resize, and whether a
// later change still waits for its save.
struct GeometrySave {
  std::mutex m;
  // Empty until the first geometry save, so the first move or resize is written at once.
  std::optional<util::Clock::Steady::time_point> last;
  bool pending = false;
  // True while a timeout is queued, so a burst of changes queues one and not one for each event.
  bool timer = false;
};
GeometrySave& geometry() {
  static GeometrySave g;
  return g;
}
// The services' clock; the system's before setup.
util::Clock& geometry_clock() {
  AppState* state = app_state();
  return state ? clock_of(*state) : util::system_clock();
}

// Runs fn with the registry lock held. The mutex is not recursive, so fn must not call anything
// that takes the lock again, such as chat_window_options or list_chat_windows. Return copies from
// fn: a Win pointer is unprotected once the lock is released.
template <class F>
auto with_registry(F&& fn) {
  std::lock_guard lock(registry_mutex());
  return fn(registry());
}

bool finite(const Frame& f) {
  return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.w) && std::isfinite(f.h);
}

// "win-" and an unsigned 32-bit decimal number (digits, an optional leading "+").
std::optional<std::uint32_t> label_number(std::string_view label) {
  // "win-7" gives 7; "win-", "win-7a" and "main" give nothing.
  if (!label.starts_with("win-")) return std::nullopt;
  std::string_view rest = label.substr(4);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // A number past 32 bits, such as 4294967296, ends here with an out-of-range error and counts as
  // no number.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

}  // namespace

// --- registry --------------------------------------------------------------------------

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

WindowRegistry& registry() {
  static WindowRegistry* r = new WindowRegistry();  // never dropped: used until the process ends
  return *r;
}

// The pointer goes into the vector, so it is good only until a record is added or removed, and
// only while the lock is held.
Win* WindowRegistry::find(std::string_view label) {
  for (auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

// Records without a chat never match, so several empty windows can exist side by side.
const Win* WindowRegistry::find_record_by_chat(std::string_view key) const {
  for (const auto& w : windows)
    if (w.chat && *w.chat == key) return &w;
  return nullptr;
}

// Looks up the chat, checks the limit and adds the record in one call, so under the caller's lock
// two requests cannot claim the same chat or label. The window does not exist yet: a caller that
// fails to build it must remove the record again.
std::pair<Reserved, std::string> WindowRegistry::reserve_chat_window(const std::optional<std::string>& key,
                                                                     bool sidebar) {
  // Comes before the limit check, so a chat that is already shown is found even when 12 windows
  // are open.
  if (key)
    if (const Win* w = find_record_by_chat(*key)) return {Reserved::Existing, w->label};
  // The main window has no "win-" label and does not count toward the limit.
  auto open = std::count_if(windows.begin(), windows.end(), [](const Win& w) { return w.label.starts_with("win-"); });
  if (static_cast<std::size_t>(open) >= kMaxChatWindows) return {Reserved::Full, ""};
  for (;;) {
    ++label_counter;
    std::string label = "win-" + std::to_string(label_counter);
    // A restored label can carry the highest 32-bit number; the counter then wraps to 0 and may
    // meet labels still in use, so it keeps counting until one is free.
    if (find(label)) continue;
    windows.push_back(Win{label, key, "", sidebar, std::nullopt});
    return {Reserved::New, label};
  }
}

void WindowRegistry::upsert_window_record(Win record) {
  // Moves the counter past labels that come from outside. Restoring "win-9" with the counter at 0
  // sets it to 9, and the next new window becomes "win-10".
  if (auto n = label_number(record.label); n && *n > label_counter) label_counter = *n;
  // Dropping the old record first keeps labels unique. The replacement goes to the end of the
  // list, which is also the order in which windows are saved and restored.
  std::erase_if(windows, [&](const Win& w) { return w.label == record.label; });
  windows.push_back(std::move(record));
}

// Upholds the rule of one window per chat. An empty key clears the chat and cannot conflict, and
// setting the chat a window already has is no conflict either. An unknown label changes nothing
// and also returns none, so callers that need a record must add it first.
std::optional<std::string> WindowRegistry::set_record_chat(std::string_view label,
                                                           const std::optional<std::string>& key) {
  if (key)
    if (const Win* other = find_record_by_chat(*key); other && other->label != label) return other->label;
  if (Win* w = find(label)) w->chat = key;
  return std::nullopt;
}

void WindowRegistry::set_record_title(std::string_view label, std::string title) {
  if (Win* w = find(label)) w->title = std::move(title);
}

void WindowRegistry::set_record_sidebar(std::string_view label, bool open) {
  if (Win* w = find(label)) w->sidebar = open;
}

void WindowRegistry::set_record_frame(std::string_view label, const Frame& frame) {
  // A frame that is not finite cannot be placed or saved; the last good one stays.
  if (!finite(frame)) return;
  // The size of the chat window changed last becomes the size of the next new one; the main window
  // has no influence on it.
  if (label.starts_with("win-")) last_size = {frame.w, frame.h};
  if (Win* w = find(label)) w->frame = frame;
}

// The record is moved out before the erase, which would otherwise destroy it; the iterator is not
// used again.
std::optional<Win> WindowRegistry::remove_window_record(std::string_view label) {
  for (auto it = windows.begin(); it != windows.end(); ++it)
    if (it->label == label) {
      Win out = std::move(*it);
      windows.erase(it);
      return out;
    }
  return std::nullopt;
}

std::string too_many_windows_text() {
  return "You can have at most " + std::to_string(kMaxChatWindows) +
         " chat windows open. Close one to open another.";
}

// --- keys and URLs ---------------------------------------------------------------------

std::string chat_key(std::string_view chat_id, const std::optional<std::string>& helper) {
  // Chat "c1" with helper "h" gives "c1|h"; an empty helper gives plain "c1", the same key as no
  // helper at all.
  std::string key(chat_id);
  if (helper && !helper->empty()) key += "|" + *helper;
  return key;
}

// Without a bar find returns npos and the whole key comes back. The result is a view into key, so
// key has to outlive it.
std::string_view chat_part(std::string_view key) { return key.substr(0, key.find('|')); }

// Works byte by byte, so a UTF-8 character becomes several escapes: "é" turns into "%C3%A9" and a
// space into "%20". The bytes are read as unsigned because kHex is indexed with the upper four
// bits, which must not be negative.
std::string percent_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '~' || c == '|' || c == ':';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Label "win-3" with key "c1|h" and a closed sidebar gives
// "index.html?win=win-3&sb=0&chat=c1&helper=h". A record without a chat ends after the sb value.
std::string chat_window_url(const Win& record) {
  std::string url = "index.html?win=" + percent_encode(record.label) + "&sb=" + (record.sidebar ? "1" : "0");
  if (record.chat) {
    const std::string& key = *record.chat;
    url += "&chat=" + percent_encode(chat_part(key));
    // Splits at the first bar, as chat_part does, so "c1|a|b" gives chat "c1" and helper "a|b".
    if (auto bar = key.find('|'); bar != std::string::npos) url += "&helper=" + percent_encode(key.substr(bar + 1));
  }
  return url;
}

fw::WindowOptions chat_window_options(const Win& record) {
  fw::WindowOptions o;
  o.label = record.label;
  o.url = chat_window_url(record);
  o.title = record.title.empty() ? kTitle : record.title;
  // The size comes from the record's own frame, else from the chat window sized last, else from
  // the defaults. Reading the last size takes the registry lock, so the caller must not hold it.
  std::pair<double, double> size{kDefaultW, kDefaultH};
  if (record.frame) {
    size = {record.frame->w, record.frame->h};
  } else if (auto last = with_registry([](WindowRegistry& r) { return r.last_size; })) {
    size = *last;
  }
  o.width = static_cast<int>(std::lround(size.first));
  o.height = static_cast<int>(std::lround(size.second));
  o.min_width = kMinW;
  o.min_height = kMinH;
  // A position is given only with a stored frame; a record without one is centred.
  if (record.frame) {
    o.x = static_cast<int>(std::lround(record.frame->x));
    o.y = static_cast<int>(std::lround(record.frame->y));
  } else {
    o.center = true;
  }
  o.menu_bar = true;
  // Dropped files go to the page: the framework has no drop handling of its own.
  return o;
}

// --- chat windows ----------------------------------------------------------------------

std::expected<fw::WebWindow*, std::string> build_chat_window(fw::App& app, const Win& record) {
  fw::WindowOptions o = chat_window_options(record);
  // A null window is reported as a label already in use.
  if (fw::WebWindow* w = app.create_window(o)) return w;
  return std::unexpected("a window labelled " + record.label + " already exists");
}

// Reserves a record, builds its window and then completes the record, undoing the earlier steps
// when a later one fails. A chat shown by another window is not opened twice: that window comes
// forward and its label is returned. With no chat_id the new window starts empty.
std::expected<std::string, std::string> create_chat_window(fw::App& app, const std::optional<std::string>& chat_id,
                                                           const std::optional<std::string>& helper,
                                                           const std::optional<std::string>& asking) {
  // A window opened from the tray before any window was shown: the saved windows come first,
  // so that the new one neither takes a saved label nor replaces the saved list.
  restore_chat_windows(app);

  std::optional<std::string> key;
  if (chat_id) key = chat_key(*chat_id, helper);

  // When the asking window shows this very chat, its record is cleared first. Otherwise the
  // reservation below would find that record and answer Existing with the asking window itself,
  // and no new window would open.
  bool moved_out = false;
  if (key && asking) {
    moved_out = with_registry([&](WindowRegistry& r) {
      Win* w = r.find(*asking);
      if (!w || w->chat != key) return false;
      r.set_record_chat(*asking, std::nullopt);  // the chat moves to the new window
      return true;
    });
  }

  // Picked before the new window is built, so the new one cannot become its own anchor.
  fw::WebWindow* anchor = pick_anchor_window(app);

  auto [kind, label] = with_registry([&](WindowRegistry& r) { return r.reserve_chat_window(key, false); });
  if (kind == Reserved::Existing) {
    if (fw::WebWindow* w = app.window(label)) bring_forward(*w);
    return label;
  }

  // Gives the asking window its chat back when the new window does not come.
  auto give_back = [&] {
    if (!moved_out) return;
    with_registry([&](WindowRegistry& r) {
      Win* w = r.find(*asking);
      // Only an asking window that is still empty gets the chat back; a chat it took on in the
      // meantime stays.
      if (w && !w->chat) r.set_record_chat(*asking, key);
    });
  };
  if (kind == Reserved::Full) {
    give_back();
    return std::unexpected(too_many_windows_text());
  }

  // Takes a copy so that the framework calls below run without the lock, which chat_window_options
  // needs for itself.
  auto copy = with_registry([&](WindowRegistry& r) -> std::optional<Win> {
    if (Win* w = r.find(label)) return *w;
    return std::nullopt;
  });
  if (!copy) {
    give_back();
    return std::unexpected(std::string("window vanished"));
  }

  auto [width, height] =
      with_registry([](WindowRegistry& r) { return r.last_size.value_or(std::pair{kDefaultW, kDefaultH}); });
  double x = kFallback, y = kFallback;
  if (auto frame = anchor ? window_logical_frame(*anchor) : std::nullopt) {
    x = frame->x + kOffset;
    y = frame->y + kOffset;
    auto [sw, sh] = primary_monitor_logical_size(app);
    // Both coordinates wrap even if only one side runs over. On a 1440 by 900 screen, x 728 with
    // width 960 ends at 1688; 728 mod 120 is 8, so x becomes 48. The cap turns a remainder of 100
    // into 80, which gives 120.
    if (x + width > sw || y + height > sh) {
      x = std::min(std::fmod(x, kWrap), kWrapCap) + kWrapBase;
      y = std::min(std::fmod(y, kWrap), kWrapCap) + kWrapBase;
    }
  }
  Frame frame{x, y, width, height};
  // With a frame in the copy, chat_window_options uses this position instead of centring the
  // window.
  copy->frame = frame;

  auto built = build_chat_window(app, *copy);
  if (!built) {
    // Frees the label and the place under the limit. It has to precede give_back, because
    // set_record_chat refuses a key that this record still holds.
    with_registry([&](WindowRegistry& r) { r.remove_window_record(label); });
    give_back();
    return std::unexpected("cannot open a window: " + built.error());
  }
  // Stored only after the build succeeded; this also makes the size the default for the next
  // window.
  with_registry([&](WindowRegistry& r) { r.set_record_frame(label, frame); });
  bring_forward(**built);
  emit_chat_windows(app);
  save_window_list(app);
  return label;
}

// Returns nothing to its caller, so a refusal, such as too many windows, ends in the log.
void open_new_chat_window(fw::App& app) {
  if (auto r = create_chat_window(app, std::nullopt, std::nullopt, std::nullopt); !r) chatwin_log()->error("{}", r.error());
}

// Records which chat a window now shows. If another window has that chat already, it comes
// forward, its label is returned, and this window's chat and title stay as they were.
std::optional<std::string> set_window_chat(fw::App& app, const std::string& label,
                                           const std::optional<std::string>& chat_id,
                                           const std::optional<std::string>& helper,
                                           const std::optional<std::string>& title) {
  std::optional<std::string> key;
  if (chat_id) key = chat_key(*chat_id, helper);
  auto other = with_registry([&](WindowRegistry& r) {
    // set_record_chat ignores labels without a record, so one is added first. Doing both under one
    // lock keeps another window from claiming the chat in between. A fresh record starts with its
    // sidebar open only for the main window.
    if (!r.find(label)) r.upsert_window_record(Win{label, std::nullopt, "", label == kMainLabel, std::nullopt});
    return r.set_record_chat(label, key);
  });
  if (other) {
    if (fw::WebWindow* w = app.window(*other)) bring_forward(*w);
    return other;
  }
  // Stays empty when no title is given, which clears the stored one and puts the default title on
  // the window.
  std::string text;
  if (title) {
    text = util::take_chars(*title, kWindowTitleChars);
    if (util::trim(text).empty()) text.clear();  // white space of any script is no title
  }
  with_registry([&](WindowRegistry& r) { r.set_record_title(label, text); });
  if (fw::WebWindow* w = app.window(label)) w->set_title(text.empty() ? kTitle : text);
  emit_chat_windows(app);
  save_window_list(app);
  return std::nullopt;
}

void set_window_sidebar(fw::App& app, const std::string& label, bool open) {
  // Pages are not notified: the list they receive holds only chats and labels.
  with_registry([&](WindowRegistry& r) { r.set_record_sidebar(label, open); });
  save_window_list(app);
}

// Stops at the first focused app window. If that one has no record or no chat the answer is none,
// the same as with no focus at all.
std::optional<std::string> focused_chat(fw::App& app) {
  for (const auto& label : app.labels()) {
    if (!is_app_window(label)) continue;
    fw::WebWindow* w = app.window(label);
    if (!w || !w->focused()) continue;
    return with_registry([&](WindowRegistry& r) -> std::optional<std::string> {
      const Win* rec = r.find(label);
      return rec ? rec->chat : std::nullopt;
    });
  }
  return std::nullopt;
}

void forget_chat_window(fw::App& app, const std::string& label) {
  if (quitting.load()) return;  // the list saved last keeps every window open at quit
  if (label == kMainLabel) return;
  // When the record is already gone nothing has changed, so there is no broadcast and no save.
  if (!with_registry([&](WindowRegistry& r) { return r.remove_window_record(label).has_value(); })) return;
  emit_chat_windows(app);
  save_window_list(app);
}

// Does nothing when no change is waiting, so it can be called at any moment. The flag is cleared
// and the new gap started under the throttle lock; the save follows after it is released, so file
// work never holds that lock.
void flush_geometry_save(fw::App& app) {
  auto& g = geometry();
  {
    std::lock_guard lock(g.m);
    if (!g.pending) return;
    g.pending = false;
    g.last = geometry_clock().now();
  }
  save_window_list(app);
}

void track_window_geometry(fw::App& app, fw::WebWindow& window) {
  const std::string label = window.label();
  if (!label.starts_with("win-")) return;
  // The frame of a minimized or full-screen window is not the place to reopen it at; the last
  // normal frame stays in the record.
  if (window.minimized() || window.fullscreen()) return;
  fw::WebWindow* w = app.window(label);
  if (!w) return;
  auto frame = window_logical_frame(*w);
  if (!frame) return;
  // The record is updated on every change; only writing the file is throttled.
  with_registry([&](WindowRegistry& r) { r.set_record_frame(label, *frame); });

  auto& g = geometry();
  const auto now = geometry_clock().now();
  bool schedule = false, save_now = false;
  {
    std::lock_guard lock(g.m);
    // With a save at 0 ms, a change at 100 ms sets pending and queues the timer for about 600 ms,
    // and one at 300 ms only sets pending again. The timer then writes both in one save. A change
    // at 550 ms would be saved at once instead.
    if (g.last && now - *g.last <= kGeometrySaveGap) {
      // Held back, not dropped: the last change before a pause (or before quitting) must
      // reach the file, so a trailing save follows.
      g.pending = true;
      // Read before the flag is set on the next line; in the other order no timer would ever be
      // queued.
      schedule = !g.timer;
      g.timer = true;
    } else {
      g.last = now;
      // This save writes the whole list, including a change held back earlier, so a timer still
      // queued finds nothing to do.
      g.pending = false;
      save_now = true;
    }
  }
  if (schedule) {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kGeometrySaveGap).count();
    // The callback is a plain C function without captures and gets the app as a raw pointer, so
    // the app must still exist when the timeout fires.
    g_timeout_add(
        static_cast<guint>(wait),
        +[](gpointer p) -> gboolean {
          {
            // The lock ends with this block because flush_geometry_save takes the same mutex.
            // Clearing the flag first lets a later change queue a new timer.
            std::lock_guard lock(geometry().m);
            geometry().timer = false;
          }
          flush_geometry_save(*static_cast<fw::App*>(p));
          return G_SOURCE_REMOVE;
        },
        &app);
  }
  if (save_now) save_window_list(app);
}

// --- the list --------------------------------------------------------------------------

std::vector<OpenChat> list_chat_windows() {
  // Includes the main window when it shows a chat; windows without one are left out.
  return with_registry([](WindowRegistry& r) {
    std::vector<OpenChat> out;
    for (const auto& w : r.windows)
      if (w.chat) out.push_back({*w.chat, w.label});
    return out;
  });
}

nlohmann::json chat_windows_json() {
  nlohmann::json out = nlohmann::json::array();
  for (auto& c : list_chat_windows()) out.push_back({{"chat", c.chat}, {"label", c.label}});
  return out;
}

// To every window, the Quick Ask bar and the approval sheet included.
void emit_chat_windows(fw::App& app) { app.emit_all("chat-windows", chat_windows_json()); }

std::optional<std::filesystem::path> window_list_path(fw::App&) {
  AppState* state = app_state();
  // Without the state there is no resolved data folder; nothing is read or written.
  if (!state || state->data_dir.empty() || !state->data_dir.is_absolute()) return std::nullopt;
  // One file per chosen server, so the windows of one server are not reopened against another.
  std::string name = state->server_choice ? "chat-windows-" + server_key(*state->server_choice) + ".json"
                                          : std::string("chat-windows.json");
  (void)util::create_folders(state->data_dir);
  return state->data_dir / name;
}

// Uses the ordered JSON type, so the keys appear in the file in the order they are set here. An
// absent chat, frame or last size is written as null, which the reader accepts for these fields.
std::string saved_list_text(const Saved& saved) {
  using oj = nlohmann::ordered_json;
  oj windows = oj::array();
  for (const auto& w : saved.windows) {
    oj frame = nullptr;
    // A value that is not finite would be written as null and make the whole file unreadable;
    // the window then comes back without its place instead.
    if (w.frame && finite(*w.frame)) frame = oj{{"x", w.frame->x}, {"y", w.frame->y}, {"w", w.frame->w}, {"h", w.frame->h}};
    oj rec;
    rec["label"] = w.label;
    rec["chat"] = w.chat ? oj(*w.chat) : oj(nullptr);
    rec["title"] = w.title;
    rec["sidebar"] = w.sidebar;
    rec["frame"] = std::move(frame);
    windows.push_back(std::move(rec));
  }
  oj top;
  top["reopen"] = saved.reopen;
  top["windows"] = std::move(windows);
  if (saved.last_size && std::isfinite(saved.last_size->first) && std::isfinite(saved.last_size->second))
    top["last_size"] = oj::array({saved.last_size->first, saved.last_size->second});
  else
    top["last_size"] = nullptr;
  return top.dump(2);
}

std::error_code write_json_pretty(const std::filesystem::path& target, const Saved& saved) {
  std::string text;
  // Building the text can throw, for instance on a string that is not valid UTF-8. The file has
  // not been touched then, and the caller gets an error code like any other write failure.
  try {
    text.reserve(128);
    text = saved_list_text(saved);
  } catch (const std::exception&) {
    return std::make_error_code(std::errc::io_error);
  }
  return util::write_file_atomically(target, text);
}

void save_window_list(fw::App& app) {
  if (quitting.load()) return;
  // Until the saved list was read, the registry does not hold its windows or its choice.
  if (!restored.load()) return;
  auto path = window_list_path(app);
  if (!path) return;
  // Copies the records under the lock and writes the file after releasing it. Only "win-" records
  // go in, so the main window is never stored.
  Saved saved = with_registry([](WindowRegistry& r) {
    Saved s;
    for (const auto& w : r.windows)
      if (w.label.starts_with("win-")) s.windows.push_back(w);
    s.last_size = r.last_size;
    return s;
  });
  saved.reopen = reopen_windows.load();
  if (auto ec = write_json_pretty(*path, saved)) chatwin_log()->warn("cannot save the window list: {}", ec.message());
}

namespace {

// Thrown by the readers below and caught in parse_saved_list; it does not leave this part of the
// code.
struct BadList {};

// One object of the list, given as an object or as a list of its values in field order.
class Fields {
 public:
  // A missing field becomes a null pointer and unknown object keys are ignored. An array may be
  // shorter than the names but not longer: ["win-1", null] gives a label and a null chat, and the
  // other fields count as missing. The pointers refer into v, so the parsed document has to
  // outlive this object.
  Fields(const nlohmann::json& v, std::initializer_list<const char*> names) {
    if (v.is_object()) {
      for (const char* n : names)
        if (auto it = v.find(n); it != v.end()) values_.push_back(&*it);
        else values_.push_back(nullptr);
    } else if (v.is_array()) {
      if (v.size() > names.size()) throw BadList{};
      for (std::size_t i = 0; i < names.size(); ++i) values_.push_back(i < v.size() ? &v[i] : nullptr);
    } else {
      throw BadList{};
    }
  }
  // No bounds check: i must be below the number of names given to the constructor.
  const nlohmann::json* operator[](std::size_t i) const { return values_[i]; }

 private:
  std::vector<const nlohmann::json*> values_;
};

// Missing, null and text values are rejected; integers are accepted and converted.
double number(const nlohmann::json* v) {
  if (!v || !v->is_number()) throw BadList{};
  return v->get<double>();
}

Frame read_frame(const nlohmann::json& v) {
  Fields f(v, {"x", "y", "w", "h"});
  return Frame{number(f[0]), number(f[1]), number(f[2]), number(f[3])};
}

// Only the label is required. Chat and frame may be missing or null; title and sidebar may be
// missing, but a null there rejects the list.
Win read_win(const nlohmann::json& v) {
  Fields f(v, {"label", "chat", "title", "sidebar", "frame"});
  Win w;
  if (!f[0] || !f[0]->is_string()) throw BadList{};
  w.label = f[0]->get<std::string>();
  if (f[1] && !f[1]->is_null()) {
    if (!f[1]->is_string()) throw BadList{};
    w.chat = f[1]->get<std::string>();
  }
  if (f[2]) {
    if (!f[2]->is_string()) throw BadList{};
    w.title = f[2]->get<std::string>();
  }
  if (f[3]) {
    if (!f[3]->is_boolean()) throw BadList{};
    w.sidebar = f[3]->get<bool>();
  }
  if (f[4] && !f[4]->is_null()) w.frame = read_frame(*f[4]);
  return w;
}

}  // namespace

std::optional<Saved> parse_saved_list(std::string_view text) {
  // A key given twice makes the list unreadable; the parser would keep the last silently.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  // Keeps one set of keys for each object still open, so the same key in two different windows is
  // fine and only a repeat within one object counts. Returning true keeps every parsed value.
  auto cb = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& v) {
    using E = nlohmann::json::parse_event_t;
    if (ev == E::object_start) keys.emplace_back();
    else if (ev == E::object_end) keys.pop_back();
    else if (ev == E::key && !keys.empty() && !keys.back().insert(v.get<std::string>()).second) duplicate = true;
    return true;
  };
  // Exceptions are turned off, so bad syntax yields a discarded value, which is checked next.
  nlohmann::json doc = nlohmann::json::parse(text, cb, false);
  if (doc.is_discarded() || duplicate) return std::nullopt;
  try {
    // Missing fields keep the defaults of Saved: "{}" reads as reopen on, no windows and no last
    // size.
    Fields f(doc, {"reopen", "windows", "last_size"});
    Saved s;
    if (f[0]) {
      if (!f[0]->is_boolean()) throw BadList{};
      s.reopen = f[0]->get<bool>();
    }
    if (f[1]) {
      if (!f[1]->is_array()) throw BadList{};
      for (const auto& w : *f[1]) s.windows.push_back(read_win(w));
    }
    if (f[2] && !f[2]->is_null()) {
      if (!f[2]->is_array() || f[2]->size() != 2) throw BadList{};
      s.last_size = std::pair{number(&(*f[2])[0]), number(&(*f[2])[1])};
    }
    return s;
  } catch (const BadList&) {
    return std::nullopt;
  }
}

// A missing file and an unreadable list end the same way, in an empty list with reopen on.
Saved read_saved_list(const std::filesystem::path& path) {
  auto text = util::read_file(path);
  if (!text) return {};
  return parse_saved_list(*text).value_or(Saved{});
}

// Fits the size first, because the room left for x and y depends on it. On a 1440 by 900 screen, x
// 1300, y -50, w 2000, h 300 becomes 0, 0, 1440, 420. On a screen below the minimum size the
// minimum wins and the window starts at 0.
Frame clamp_frame(const Frame& frame, double W, double H) {
  auto clamp = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
  double w = clamp(frame.w, kMinW, std::max(W, double(kMinW)));
  double h = clamp(frame.h, kMinH, std::max(H, double(kMinH)));
  double x = clamp(frame.x, 0, std::max(W - w, 0.0));
  double y = clamp(frame.y, 0, std::max(H - h, 0.0));
  return {x, y, w, h};
}

// Keeps the saved order and stops at the limit. Of several records with the same chat the first
// one wins, while windows without a chat are all kept.
std::vector<Win> select_windows_to_restore(const Saved& saved, double W, double H) {
  std::vector<Win> out;
  if (!saved.reopen) return out;
  for (const auto& w : saved.windows) {
    if (out.size() >= kMaxChatWindows) break;
    if (!w.label.starts_with("win-")) continue;
    if (w.chat && std::any_of(out.begin(), out.end(), [&](const Win& t) { return t.chat == w.chat; })) continue;
    Win copy = w;
    if (copy.frame) copy.frame = clamp_frame(*copy.frame, W, H);
    out.push_back(std::move(copy));
  }
  return out;
}

bool chat_windows_restored() { return restored.load(); }

void restore_chat_windows(fw::App& app) {
  // The exchange sets the flag and tests it in one step, so the work runs once even if it is asked
  // for again while still in progress.
  if (restored.exchange(true)) return;
  auto path = window_list_path(app);
  if (!path) return;
  Saved saved = read_saved_list(*path);
  // Taken over even if no window reopens; otherwise the next save would overwrite the user's
  // choice with the default.
  reopen_windows.store(saved.reopen);
  // Set before the windows are built, since a record without a frame takes its size from here.
  if (saved.last_size) with_registry([&](WindowRegistry& r) { r.last_size = saved.last_size; });
  auto [sw, sh] = primary_monitor_logical_size(app);
  for (auto& rec : select_windows_to_restore(saved, sw, sh)) {
    // The upsert also raises the label counter, so windows opened later get labels beyond the
    // restored ones.
    with_registry([&](WindowRegistry& r) { r.upsert_window_record(rec); });
    if (auto built = build_chat_window(app, rec); !built) {
      chatwin_log()->warn("cannot restore a window: {}", built.error());
      with_registry([&](WindowRegistry& r) { r.remove_window_record(rec.label); });
    }
  }
  emit_chat_windows(app);
}

// --- commands --------------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxIdBytes = 199;

// An empty id, or one of 200 bytes or more, counts as no chat and is not an error:
// open_chat_window then opens an empty window.
std::optional<std::string> keep_chat_id(std::optional<std::string> v) {
  if (v && (v->empty() || v->size() > kMaxIdBytes)) return std::nullopt;
  return v;
}
// An empty helper may pass, because chat_key treats it like none.
std::optional<std::string> keep_helper(std::optional<std::string> v) {
  if (v && v->size() > kMaxIdBytes) return std::nullopt;
  return v;
}

}  // namespace

void register_chat_window_commands() {
  register_command("open_chat_window", Run::Sync, [](Invocation& inv) {
    auto chat = keep_chat_id(inv.args.opt_text("chatId"));
    auto helper = keep_helper(inv.args.opt_text("helper"));
    // The calling window is passed as the asking one, so a chat it shows moves to the new window.
    auto r = create_chat_window(inv.app, chat, helper, inv.window());
    return r ? fw::Reply::json(*r) : fw::Reply::fail(r.error());
  });
  register_command("window_set_chat", Run::Sync, [](Invocation& inv) {
    auto chat = keep_chat_id(inv.args.opt_text("chatId"));
    auto helper = keep_helper(inv.args.opt_text("helper"));
    auto title = inv.args.opt_text("title");
    auto other = set_window_chat(inv.app, inv.window(), chat, helper, title);
    // Null tells the page that its window now has the chat; a label names the other window that
    // shows it already.
    return fw::Reply::json(other ? nlohmann::json(*other) : nlohmann::json(nullptr));
  });
  register_command("window_set_sidebar", Run::Sync, [](Invocation& inv) {
    bool open = inv.args.boolean("open");
    set_window_sidebar(inv.app, inv.window(), open);
    return fw::Reply::json(nullptr);
  });
  register_command("chat_windows", Run::Sync, [](Invocation&) { return fw::Reply::json(chat_windows_json()); });
  register_command("windows_reopen", Run::Sync, [](Invocation& inv) {
    // Without "on" the command only reads the setting. The value is stored before the save because
    // the save reads it from there.
    if (auto on = inv.args.opt_bool("on")) {
      reopen_windows.store(*on);
      save_window_list(inv.app);
    }
    return fw::Reply::json(reopen_windows.load());
  });
}

void reset_chat_windows_for_test() {
  // The registry is emptied in place, so references handed out by registry() stay valid.
  with_registry([](WindowRegistry& r) { r = WindowRegistry{}; });
  reopen_windows.store(true);
  restored.store(false);
  auto& g = geometry();
  std::lock_guard lock(g.m);
  g.last.reset();
  g.pending = false;
}

}  // namespace quarn
