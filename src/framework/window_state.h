// The window-state service: remembers each window's size, place and look by its label in one
// file, and gives a window of the same label that state back when it is built again.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace fw {

// The kinds of state kept; a service restores and saves only those it was given.
enum WindowStateFlags : unsigned {
  kStateSize = 1u << 0,
  kStatePosition = 1u << 1,
  kStateMaximized = 1u << 2,
  kStateVisible = 1u << 3,
  kStateDecorations = 1u << 4,
  kStateFullscreen = 1u << 5,
  kStateAll = (1u << 6) - 1,
};

// One window's remembered state. Size and position are logical pixels of the window in its
// normal (not maximised, not full-screen) form.
struct WindowStateRecord {
  int width = 0, height = 0;
  int x = 0, y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowStateRecord&) const = default;
};

using WindowStateMap = std::map<std::string, WindowStateRecord>;

// The file's text. Unreadable text, or records that are not objects, read as nothing.
WindowStateMap parse_window_state(std::string_view text);
std::string serialize_window_state(const WindowStateMap& records);

struct WindowStateOptions {
  std::filesystem::path file;
  unsigned flags = kStateAll;
  std::set<std::string> denylist;  // labels never restored or saved
};

class WindowStateService {
 public:
  explicit WindowStateService(WindowStateOptions options);
  ~WindowStateService();
  WindowStateService(const WindowStateService&) = delete;
  WindowStateService& operator=(const WindowStateService&) = delete;

  // Watches app's windows from now on: restores each new window, follows its moves and
  // resizes, and writes the file when a window closes and when the loop ends.
  void install(App& app);
  void uninstall();

  // UI thread. Puts the remembered state on a window that is not shown yet; show is cleared
  // when the window was hidden last time.
  void restore(WebWindow& w, bool& show) const;
  // Takes the window's current state into the records.
  void track(const WebWindow& w);
  // Writes the records to the file (atomically); false when that failed.
  bool save() const;

  const WindowStateMap& records() const { return records_; }

 private:
  bool kept(std::string_view label) const { return !options_.denylist.contains(std::string(label)); }
  WindowStateOptions options_;
  WindowStateMap records_;
  App* app_ = nullptr;
  int watcher_ = -1;
};

}  // namespace fw
