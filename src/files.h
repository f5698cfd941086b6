// Files for the pages, through two narrow doors: reading files the user has just chosen in an
// open dialog, and writing one file to a place the user has just chosen in a save dialog.
// Every other path is refused, so a page can never read or write a path it made up.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bridge.h"
#include "framework/dialogs.h"

namespace quarn {

struct AppState;

inline constexpr std::uint64_t kMaxReadBytes = 64ull << 20;  // exactly this much is allowed
inline constexpr std::uint64_t kMaxSaveBytes = 1ull << 30;
inline constexpr std::size_t kMaxSaveTargets = 8;

inline constexpr const char* kNotChosenHere = "That file was not chosen in this window.";
inline constexpr const char* kTooLargeToRead = "That file is larger than 64 MB.";

// One chosen file as the page sees it.
struct PickedMeta {
  std::string path;  // invalid UTF-8 replaced
  std::string name;  // the last part of the path, "file" when there is none
  std::uint64_t size = 0;
  std::string mime;
  nlohmann::ordered_json to_json() const;
};

// The dialog extensions for the accept list of a file input: sorted, without duplicates.
std::vector<std::string> accept_extensions(const std::vector<std::string>& accept);

// The MIME type of a file name by its extension, "application/octet-stream" when unknown.
std::string mime_for_name(std::string_view name);

// A suggested file name made safe to propose: its last part, without control characters and
// the characters Windows forbids, trimmed, without leading dots, at most 200 characters;
// "download" when nothing is left.
std::string clean_file_name(std::string_view name);

// Opens the open dialog for the window and remembers what was chosen for that window.
std::vector<PickedMeta> pick_files(AppState& state, fw::dialogs::FileDialogs& dialogs, const std::string& window,
                                   const std::vector<std::string>& accept, bool multiple);

// The bytes of a file chosen in this window, or the error text.
std::expected<std::vector<std::uint8_t>, std::string> read_picked(AppState& state, const std::string& window,
                                                                  const std::string& path);

// Opens the save dialog proposing the cleaned name; the chosen path, none when cancelled.
std::optional<std::string> save_file_target(AppState& state, fw::dialogs::FileDialogs& dialogs,
                                            const std::string& name);

// Writes a raw body to the save target its "x-save-path" header names; the error text when it
// could not.
std::expected<void, std::string> save_file(AppState& state, const fw::Call& call);

// The dialogs the commands open; tests put a test dialog in their place (null: the native ones).
void set_file_dialogs(fw::dialogs::FileDialogs* dialogs);

// Binds pick_files, read_picked, save_file_target and save_file.
void register_file_commands();

}  // namespace quarn
