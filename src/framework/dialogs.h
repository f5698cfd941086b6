// Native dialogs: choosing files to open, a place to save one, a folder, and a question with
// two buttons. Each call blocks the calling thread until the user answers, so it must never
// run on the UI thread; the dialog itself lives there. Several dialogs may be open at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fw {
class App;
}

namespace fw::dialogs {

struct FileFilter {
  std::string name;                     // shown in the dialog, e.g. "Files"
  std::vector<std::string> extensions;  // without the dot; matched without regard to case
};

struct OpenRequest {
  std::string title;
  std::optional<FileFilter> filter;  // none: every file
  bool multiple = false;
};

struct SaveRequest {
  std::string title;      // empty: the dialog's own
  std::string file_name;  // proposed to the user
};

// A chosen file is named by its local path, or by its URI when it has no local path.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen files in the dialog's order; empty when the user cancelled.
  virtual std::vector<std::string> open(const OpenRequest& request) = 0;
  // The chosen place, or none when the user cancelled. Replacing an existing file is
  // confirmed with the user inside the dialog.
  virtual std::optional<std::string> save(const SaveRequest& request) = 0;
};

// The GTK file chooser.
FileDialogs& native_file_dialogs();

// The GTK folder chooser: the chosen folder, or none when the user cancelled. Blocks like the
// file dialogs.
std::optional<std::string> pick_folder(const std::string& title);

// A message dialog with two buttons.
struct MessageDialog {
  std::string title;
  std::string message;
  std::string confirm_label;  // e.g. "Sign out"
  std::string cancel_label;   // e.g. "Cancel"
};

// The GTK message dialog, modal over the window with parent_label while that one is visible.
// True when the user chose the confirm button; cancelling, closing the dialog or the program
// closing it are all "no". Blocks like the file dialogs.
bool confirm(App& app, const std::string& parent_label, const MessageDialog& dialog);

// The glob that matches a file name ending in "." and ext, in any case: "pdf" -> "*.[pP][dD][fF]".
std::string extension_glob(const std::string& ext);

}  // namespace fw::dialogs
