#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "util/io_error.h"

namespace quarn::util {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::error_code write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::atomic<unsigned long long> g_temp_counter{0};

}  // namespace

bool is_regular_file(const std::filesystem::path& path) noexcept {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && !ec;
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK so that opening a FIFO placed under the expected name does not hang.
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (f.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return std::nullopt;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::filesystem::path temp_sibling(const std::filesystem::path& target) {
  auto n = g_temp_counter.fetch_add(1);
  std::filesystem::path p = target;
  p.replace_extension("tmp" + std::to_string(::getpid()) + "-" + std::to_string(n));
  return p;
}

std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view data) {
  return write_file_atomically(target, data, temp_sibling(target));
}

namespace {

// Writes data to temp, flushes it (when durable) and renames it over target. The temporary
// file is always created new: whatever had its name before (a stale file, a link planted to
// redirect the write, a FIFO that would block the open) is removed first, and the open
// refuses to find anything there. create_mode is handed to open (the umask applies);
// keep_mode, when given, is set on the file as it is.
std::error_code write_through_temp(const std::filesystem::path& target, std::string_view data,
                                   const std::filesystem::path& temp, mode_t create_mode,
                                   std::optional<mode_t> keep_mode, bool durable = true) {
  auto fail = [&](std::error_code ec) {
    ::unlink(temp.c_str());
    return ec;
  };
  {
    ::unlink(temp.c_str());
    Fd f(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, create_mode));
    if (f.fd < 0) return last_error();
    if (keep_mode && ::fchmod(f.fd, *keep_mode) != 0) return fail(last_error());
    if (auto ec = write_all(f.fd, data)) return fail(ec);
    // Flushed before the rename, so a crash never leaves an empty file under the target's name.
    if (durable && ::fdatasync(f.fd) != 0) return fail(last_error());
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return fail(last_error());
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_error());
  return {};
}

}  // namespace

std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view data,
                                      const std::filesystem::path& temp) {
  return write_through_temp(target, data, temp, 0644, std::nullopt);
}

std::error_code write_file(const std::filesystem::path& path, std::string_view data) {
  // Its own temporary names, so the counter of write_file_atomically's names is untouched.
  static std::atomic<unsigned long long> counter{0};
  std::filesystem::path temp = path;
  temp += ".new" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return write_through_temp(path, data, temp, 0644, std::nullopt, false);
}

std::error_code replace_file(const std::filesystem::path& target, std::string_view data) {
  std::filesystem::path real = target;
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) {
    // Through the link to the file it names, as an in-place write would go.
    auto resolved = std::filesystem::weakly_canonical(target, ec);
    if (!ec) real = resolved;
  }
  std::optional<mode_t> keep;
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) keep = st.st_mode & 07777;
  return write_through_temp(real, data, temp_sibling(real), 0666, keep);
}

std::error_code create_folders(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return ec;
}

std::string error_kind_text(std::error_code ec) {
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return ec.message();
  return io_error_kind(ec.value());
}

}  // namespace quarn::util
