// Small file operations with the rules the helper's home and the data folder need:
// "exists" means an existing regular file, reads never block on special files, and
// replaced files are written beside the target and renamed over it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quarn::util {

// True when path names an existing regular file. A folder of that name, or a path that
// cannot be examined, counts as missing.
bool is_regular_file(const std::filesystem::path& path) noexcept;

// The whole content of a regular file; none when it is missing, not a regular file (a FIFO
// would block), unreadable, or larger than max_bytes.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = 64u << 20);

// Puts a file with data at path (markers and other small files whose content a crash may
// lose): written to a new temporary sibling and renamed over path, so whatever was at path
// (a link, a FIFO) is replaced, never followed or opened.
std::error_code write_file(const std::filesystem::path& path, std::string_view data);

// The temporary sibling write_file_atomically uses: the target with its extension replaced by
// "tmp", the process id, "-" and a process-wide counter that starts at 0 ("server.json" ->
// "server.tmp4242-0"), so concurrent writers of one target never share a temporary file.
std::filesystem::path temp_sibling(const std::filesystem::path& target);

// Writes data to a temporary sibling, flushes it to disk and renames it over target, so a
// reader sees the old content or the new, never a mix. The temporary file is created new
// (anything under its name is removed first), so a planted link or FIFO never receives the
// write; a link at target is replaced, not followed. On failure the target is unchanged
// and the temporary file is removed.
std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view data);
// The same with a caller-chosen temporary path (some files have a fixed temporary name).
std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view data,
                                      const std::filesystem::path& temp);

// Replaces the content of a file the user chose, through a temporary sibling as
// write_file_atomically does, so a failed write leaves the old file whole. A symbolic link is
// followed to the file it names, and an existing file keeps its permission bits; a new file
// gets the usual ones (0666 less the umask).
std::error_code replace_file(const std::filesystem::path& target, std::string_view data);

// The short description of a failed file operation's kind ("entity not found", "permission
// denied"), as a page shows it; never the system's full message with paths.
std::string error_kind_text(std::error_code ec);

// Creates the folder and its parents; a failure is returned, an existing folder is fine.
std::error_code create_folders(const std::filesystem::path& dir);

}  // namespace quarn::util
