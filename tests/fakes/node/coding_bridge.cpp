/*
 * Serves a small HTTP API on the loopback address that lets a page run real git and folder
 * operations. accept_loop gives each connection a thread that reads one request, checks host,
 * origin and token in that order, and passes it to perform_bridge_op, to the approve and cancel
 * calls, or to stream_run for a coding run. Operations report trouble by throwing Failure, which
 * becomes an object with a code and a message. Threads share the allowed origins and the running
 * clones, each under its own mutex, while granted folders and the request log are files in the
 * home folder.
 */
#include "coding_bridge.h"

#include "coder_runs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "util/files.h"
#include "util/json.h"

extern char** environ;

namespace fake {

namespace {

// Limits on what is held in memory: 64 KiB for a request's head, 16 MiB for its body, 8 MiB for
// each git output stream and 2 MiB for a file to show.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16u << 20;
constexpr std::size_t kMaxOutput = 8u << 20;
constexpr std::size_t kMaxReadFile = 2u << 20;
// Two minutes for one git call, clones and pushes included; git's process group is killed after
// that.
constexpr std::int64_t kGitTimeoutMs = 120'000;
constexpr const char* kBridgeLog = "fake-bridge.jsonl";

// A failed operation: its code and the sentence a page shows.
struct OpError {
  std::string code, message;
};
// Carries the code beside the sentence through the throw. perform_bridge_op answers with that
// code, while another standard exception gets the general code "error".
struct Failure : std::runtime_error {
  OpError e;
  explicit Failure(OpError err) : std::runtime_error(err.message), e(std::move(err)) {}
};
[[noreturn]] void failed(const std::string& message, const std::string& code = "error") { throw Failure({code, message}); }

// ---- running git ------------------------------------------------------------------------

struct GitRun {
  // -1 stays when the fork failed, git was killed by a signal or the time ran out; 127 can come
  // from a child that could not change folder or start git.
  int code = -1;
  std::string out, err;
  bool cut = false;  // the output was longer than kMaxOutput and ends there
};

// What git wrote, up to kMaxOutput bytes; `cut` tells whether more was there.
std::string read_back(int fd, bool* cut = nullptr) {
  // The child wrote through a copy of this descriptor, and the copies share one file position, so
  // reading has to begin with a seek back to 0.
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Tests for more than the limit, not for reaching it: exactly 8 MiB is kept whole with cut
    // unset, while one byte more is dropped and sets it.
    if (text.size() > kMaxOutput) {
      text.resize(kMaxOutput);
      if (cut) *cut = true;
      break;
    }
  }
  return text;
}

// Makes a file with no name left on disk: it is unlinked at once and lives until its last
// descriptor closes, so nothing has to be deleted later, even after a crash. With content, the
// position goes back to 0 so that the child reads from the start.
int temp_fd(const std::string& content = {}) {
  char name[] = "/tmp/fake-bridge-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) failed("The helper could not make a temporary file.");
  ::unlink(name);
  if (!content.empty()) {
    write_fd(fd, content);
    ::lseek(fd, 0, SEEK_SET);
  }
  return fd;
}

// Runs git in `cwd` with these arguments (no shell), stdin from `input`. Output goes through
// temporary files, so a chatty git never blocks on a full pipe. Secrets such as an
// authorization header travel as configuration in the environment, never on the command line.
GitRun git(const fs::path& cwd, const std::vector<std::string>& args, const std::string& input = {},
           const std::vector<std::pair<std::string, std::string>>& config = {}, const std::function<void(pid_t)>& started = {}) {
  int in = temp_fd(input), out = temp_fd(), err = temp_fd();
  std::vector<std::string> env_text;
  // Inherited GIT_CONFIG_ entries would mix with the numbered ones written below, and old copies
  // of the other two names could hide the values set here.
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("GIT_CONFIG_") || v.starts_with("LC_ALL=") || v.starts_with("GIT_TERMINAL_PROMPT=")) continue;
    env_text.emplace_back(v);
  }
  // Git's messages have to be in English, because push looks for phrases such as "fetch first" and
  // git_message for "fatal: ".
  env_text.push_back("LC_ALL=C");
  // Nobody sits at a terminal here: prompts are off, the askpass programs answer with failure, and
  // the editor command "true" accepts a prepared message unchanged. Without these settings git
  // could wait for input until the timeout.
  env_text.push_back("GIT_TERMINAL_PROMPT=0");
  env_text.push_back("GIT_ASKPASS=/bin/false");
  env_text.push_back("SSH_ASKPASS=/bin/false");
  env_text.push_back("GIT_EDITOR=true");
  // Only transports that cannot run programs of a repository's choosing.
  env_text.push_back("GIT_ALLOW_PROTOCOL=file:http:https:ssh");
  // Git reads extra settings from GIT_CONFIG_COUNT and the numbered pairs. One setting gives a
  // count of 1, GIT_CONFIG_KEY_0 and GIT_CONFIG_VALUE_0.
  env_text.push_back("GIT_CONFIG_COUNT=" + std::to_string(config.size()));
  for (std::size_t i = 0; i < config.size(); ++i) {
    env_text.push_back("GIT_CONFIG_KEY_" + std::to_string(i) + "=" + config[i].first);
    env_text.push_back("GIT_CONFIG_VALUE_" + std::to_string(i) + "=" + config[i].second);
  }
  // These pointers refer into env_text, which must not change any more from here on; the same
  // holds for argv and argv_text below.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = {"git", "-c", "core.quotepath=off", "-c", "color.ui=false"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The strings and arrays are ready before the fork. Another thread may hold the allocator's lock
  // at that moment, and the child's copy of it would never be released, so the child must not
  // allocate before exec.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // _exit leaves without running the parent's exit handlers or flushing its buffers a second
    // time.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::setpgid(0, 0);
    ::execvpe("git", argv.data(), envp.data());
    ::_exit(127);
  }
  GitRun r;
  if (pid > 0) {
    // The child leads its own group from here on, so a cancel can end git and its helpers.
    ::setpgid(pid, pid);
    // Parent and child both call setpgid, so the group exists whichever of them runs first, and
    // the callback can already signal it by the negative pid.
    if (started) started(pid);
    auto until = now_ms() + kGitTimeoutMs;
    int status = 0;
    // Polls every 5 ms rather than blocking in waitpid, so that the time limit can be checked.
    for (;;) {
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) break;
      if (w < 0 && errno != EINTR) break;
      // The kill goes to the group, to reach git's helpers, and to the pid itself; the blocking
      // wait then reaps the child so that no zombie stays.
      if (now_ms() > until) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        status = -1;
        break;
      }
      sleep_ms(5);
    }
    r.code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_back(out, &r.cut);
    r.err = read_back(err);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  return r;
}

// Strips newlines, carriage returns and spaces from the end, but just spaces and newlines from the
// front. Git's one-line answers end in a newline, so callers pass them through here before
// comparing.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\n')) ++i;
  return s.substr(i);
}

// git's own words for a failure: its last "fatal:"/"error:" line, else its last line.
std::string git_message(const GitRun& r) {
  std::string text = trim(r.err.empty() ? r.out : r.err);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!trim(l).empty()) lines.push_back(trim(l));
  // Searches from the end and drops the prefix: "fatal: not a git repository" becomes "not a git
  // repository".
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->starts_with("fatal: ") || it->starts_with("error: ")) return it->substr(it->find(' ') + 1);
  return lines.empty() ? "Git failed." : lines.back();
}

// For calls where a nonzero exit is an error. Use git directly where the exit code is itself the
// answer, as with rev-parse --verify, or where 1 means that a difference was found, as with diff
// --no-index.
GitRun must(const fs::path& cwd, const std::vector<std::string>& args, const std::string& input = {},
            const std::vector<std::pair<std::string, std::string>>& config = {}) {
  auto r = git(cwd, args, input, config);
  if (r.code != 0) failed(git_message(r));
  return r;
}

// Empty pieces in the middle are kept, but a separator at the very end adds none: "a\n\nb\n" gives
// "a", "" and "b". Callers pick fields by position, so the empty middle ones matter.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto at = text.find(sep, start);
    if (at == std::string::npos) at = text.size();
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

// ---- what a request may touch -----------------------------------------------------------

bool inside(const fs::path& child, const fs::path& root) {
  // Compares text after removing "." and "..", without looking at links, so callers should pass
  // resolved paths. The added slash keeps /work/app2 from passing as inside /work/app.
  auto c = child.lexically_normal().string(), r = root.lexically_normal().string();
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return c == r || c.starts_with(r + "/");
}

// The folders the bridge works in: the helper's home and the folders the user gave the helper.
std::vector<fs::path> roots(const fs::path& home) {
  // The list is read afresh for each check, so a folder added by allow_root counts from the next
  // request on. When it is missing or does not parse, just the home is left; relative entries are
  // skipped.
  std::error_code ec;
  std::vector<fs::path> out = {fs::weakly_canonical(home, ec)};
  auto listed = quarn::util::parse_json(quarn::util::read_file(home / kWorkspacesFile).value_or("[]"));
  if (listed && listed->is_array())
    for (const auto& p : *listed)
      if (p.is_string() && fs::path(p.get<std::string>()).is_absolute())
        out.push_back(fs::weakly_canonical(p.get<std::string>(), ec));
  return out;
}

// A folder named by a request: absolute, existing, and inside one of the roots (after links).
fs::path folder_param(const fs::path& home, const json& p, const char* key = "path") {
  auto text = get_or<std::string>(p, key, "");
  if (text.empty() || !fs::path(text).is_absolute()) failed("Name the folder by its full path.", "bad_request");
  std::error_code ec;
  // canonical needs the path to exist and resolves links and "..", so the test against the roots
  // sees the real place. The resolved path is what is returned, and callers must go on with it
  // rather than with the request's text.
  auto real = fs::canonical(text, ec);
  if (ec || !fs::is_directory(real)) failed("That folder does not exist on this computer.", "not_found");
  for (const auto& r : roots(home))
    if (inside(real, r)) return real;
  failed("That folder is outside the folders Quarn may work in.", "outside");
}

// A file inside a repository, as git takes it: relative, with no way up or out. A name may
// start with "-": every git call puts "--" before its paths.
std::string file_param(const std::string& f) {
  fs::path rel(f);
  if (f.empty() || rel.is_absolute()) failed("That file name is not allowed: " + f, "bad_request");
  // Looks at whole path parts: "a..b" passes, "a/../b" does not. Links are not resolved here;
  // tree_of and read_file_of do that before they read.
  for (const auto& part : rel)
    if (part == "..") failed("That file name is not allowed: " + f, "bad_request");
  return f;
}

std::vector<std::string> files_param(const json& p) {
  std::vector<std::string> out;
  // Entries that are not strings are skipped, while one bad name fails the whole request. With no
  // names the list is empty, which callers treat either as no filter or as an error.
  for (const auto& f : member(p, "files"))
    if (f.is_string()) out.push_back(file_param(f.get<std::string>()));
  if (auto one = get_or<std::string>(p, "file", ""); !one.empty()) out.push_back(file_param(one));
  return out;
}

// A branch, remote or revision name: never an option, no spaces or control characters.
std::string ref_param(const json& p, const char* key, bool required = true) {
  auto name = get_or<std::string>(p, key, "");
  if (name.empty()) {
    if (required) failed(std::string("The operation needs ") + key + ".", "bad_request");
    return name;
  }
  bool bad = name.starts_with("-") || name.size() > 250;
  // The unsigned type matters: bytes of non-ASCII letters are above 0x7f and would be negative in
  // a signed char, so the comparison with ' ' would refuse them.
  for (unsigned char c : name) bad = bad || c <= ' ' || c == 0x7f;
  if (bad) failed("That name is not allowed: " + name, "bad_request");
  return name;
}

// The repository's top folder, or a failure when the folder is not in one.
fs::path repo_of(const fs::path& home, const json& p) {
  auto dir = folder_param(home, p);
  // Only the exit code is used. The requested folder is returned, not the top that git prints, so
  // later git calls run in that folder.
  auto r = git(dir, {"rev-parse", "--show-toplevel"});
  if (r.code != 0) failed("That folder is not a Git repository.", "not_git");
  return dir;
}

std::string git_path(const fs::path& repo, const std::string& name) {
  // Git is asked because the place differs: in a linked worktree these files are not under the
  // folder's own .git. The answer may be relative to the folder git ran in, hence the join.
  auto r = git(repo, {"rev-parse", "--git-path", name});
  fs::path p = trim(r.out);
  return (p.is_absolute() ? p : repo / p).string();
}

std::string in_progress(const fs::path& repo) {
  std::error_code ec;
  // Git keeps a rebase's state in one of two folders, depending on how it replays the commits. The
  // returned word doubles as the git command that the abort operation runs.
  if (fs::exists(git_path(repo, "rebase-merge"), ec) || fs::exists(git_path(repo, "rebase-apply"), ec)) return "rebase";
  if (fs::exists(git_path(repo, "MERGE_HEAD"), ec)) return "merge";
  return "";
}

// False in a repository without a commit yet, where commands that need a base, such as reset and
// log, have to be replaced or left out.
bool has_head(const fs::path& repo) { return git(repo, {"rev-parse", "--verify", "-q", "HEAD"}).code == 0; }

// Empty on a detached HEAD. In a repository without commits it still names the branch the first
// commit will go to.
std::string current_branch(const fs::path& repo) { return trim(git(repo, {"symbolic-ref", "--short", "-q", "HEAD"}).out); }

// Commits get a name and address even where the user set none (a fresh machine).
std::vector<std::pair<std::string, std::string>> identity(const fs::path& repo) {
  // The fallback is passed as configuration for a single command and is not written to the
  // repository. A user.email that git finds, a global one included, turns it off.
  if (!trim(git(repo, {"config", "user.email"}).out).empty()) return {};
  return {{"user.name", "Quarn"}, {"user.email", "quarn@localhost"}};
}

// The authorization header for a cloud repository's remote, given as configuration.
std::vector<std::pair<std::string, std::string>> auth_config(const json& p) {
  auto header = get_or<std::string>(p, "auth_header", "");
  if (header.empty()) return {};
  // A line break would let the value carry further header lines.
  if (header.find('\n') != std::string::npos || header.find('\r') != std::string::npos) failed("That header is not allowed.", "bad_request");
  return {{"http.extraHeader", header}};
}

// ---- the operations ---------------------------------------------------------------------

json status_of(const fs::path& repo) {
  // With -z the records end in NUL and paths come unquoted, so names with spaces, tabs or quotes
  // need no decoding. Untracked files are listed one by one, not just by their folder.
  auto r = must(repo, {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"});
  json out = {{"branch", nullptr}, {"upstream", nullptr}, {"ahead", 0}, {"behind", 0}, {"operation", nullptr}, {"conflicts", 0}};
  json files = json::array();
  auto change_of = [](char c) -> std::string {
    switch (c) {
      case 'A': return "added";
      case 'D': return "deleted";
      case 'R':
      case 'C': return "renamed";
      default: return "modified";
    }
  };
  auto records = split(r.out, '\0');
  int conflicts = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& rec = records[i];
    if (rec.starts_with("# branch.head ")) {
      auto b = rec.substr(14);
      // branch stays null on a detached HEAD.
      if (b != "(detached)") out["branch"] = b;
    } else if (rec.starts_with("# branch.upstream ")) {
      out["upstream"] = rec.substr(18);
    } else if (rec.starts_with("# branch.ab ")) {
      int a = 0, b = 0;
      // "# branch.ab +2 -1" gives ahead 2 and behind 1. Git leaves the line out when there is no
      // upstream, and both stay 0.
      std::sscanf(rec.c_str() + 12, "+%d -%d", &a, &b);
      out["ahead"] = a;
      out["behind"] = b;
    } else if (rec.starts_with("? ")) {
      files.push_back({{"path", rec.substr(2)}, {"change", "untracked"}, {"staged", false}, {"unstaged", true}});
    } else if (rec.starts_with("1 ") || rec.starts_with("2 ") || rec.starts_with("u ")) {
      // Fields before the path: 8 for "1", 9 for "2" (then the source path follows), 10 for "u".
      int skip = rec[0] == '1' ? 8 : rec[0] == '2' ? 9 : 10;
      std::size_t at = 0;
      // Jumps from space to space, so a path that has spaces itself stays whole. In a "1" record
      // the eighth space ends the last field, and the path is all that follows.
      for (int k = 0; k < skip && at != std::string::npos; ++k) at = rec.find(' ', at + 1);
      if (at == std::string::npos) continue;
      std::string path = rec.substr(at + 1);
      // x is the state in the index, y that in the working tree, and "." means unchanged. ".M" is
      // an unstaged change, "MM" has both parts; where both are set, the index side names the
      // change.
      char x = rec[2], y = rec[3];
      json f = {{"path", path}};
      if (rec[0] == 'u') {
        ++conflicts;
        f["change"] = "conflicted";
        f["staged"] = false;
        f["unstaged"] = true;
      } else {
        f["change"] = change_of(x != '.' ? x : y);
        f["staged"] = x != '.';
        f["unstaged"] = y != '.';
      }
      // With -z the old name of a rename is a record of its own. Stepping i past it keeps it from
      // being read as another entry.
      if (rec[0] == '2' && i + 1 < records.size()) f["from"] = records[++i];
      files.push_back(std::move(f));
    }
  }
  // Line counts: both sides of the index added up.
  std::map<std::string, std::pair<int, int>> counts;
  // Staged and unstaged counts for one path are summed: +3 -1 staged and +2 -0 unstaged show as 5
  // and 1. Before the first commit there is no HEAD to compare with, so the staged side is left
  // out.
  for (auto cached : {false, true}) {
    std::vector<std::string> args = {"diff", "--numstat", "--no-renames"};
    if (cached) args.push_back("--cached");
    if (cached && !has_head(repo)) continue;
    for (const auto& line : split(git(repo, args).out, '\n')) {
      auto parts = split(line, '\t');
      if (parts.size() < 3) continue;
      auto& c = counts[parts[2]];
      // Binary files have "-" in place of the numbers, which atoi turns into 0.
      c.first += std::atoi(parts[0].c_str());
      c.second += std::atoi(parts[1].c_str());
    }
  }
  for (auto& f : files) {
    auto path = f["path"].get<std::string>();
    auto it = counts.find(path);
    f["additions"] = it == counts.end() ? 0 : it->second.first;
    f["deletions"] = it == counts.end() ? 0 : it->second.second;
    if (f["change"] == "untracked") {
      // A new file is all additions: its lines, unless it is large or binary.
      std::error_code ec;
      // The limit is 1 MiB; a file at or over it keeps the count from above. "a\nb" counts as 2:
      // one newline, and a last line without one.
      if (fs::file_size(repo / path, ec) < (1u << 20) && !ec) {
        auto text = quarn::util::read_file(repo / path).value_or("");
        if (text.find('\0') == std::string::npos)
          f["additions"] = std::count(text.begin(), text.end(), '\n') + (!text.empty() && text.back() != '\n' ? 1 : 0);
      }
    }
  }
  auto op = in_progress(repo);
  if (!op.empty()) out["operation"] = op;
  out["conflicts"] = conflicts;
  out["files"] = std::move(files);
  // The remotes by name: a repository without one offers to add one in place of a push.
  json remotes = json::array();
  for (const auto& line : split(git(repo, {"remote"}).out, '\n'))
    if (!trim(line).empty()) remotes.push_back(trim(line));
  out["remotes"] = std::move(remotes);
  return out;
}

json diff_of(const fs::path& repo, const json& p) {
  bool staged = get_or<bool>(p, "staged", false);
  auto files = files_param(p);
  std::vector<std::string> args = {"diff", "--no-ext-diff", "--no-color"};
  if (staged) {
    args.push_back("--cached");
    if (!has_head(repo)) args.push_back("--root");
  }
  // With no files named, nothing follows "--", which git takes as no filter.
  args.push_back("--");
  args.insert(args.end(), files.begin(), files.end());
  auto r = must(repo, args);
  std::string text = std::move(r.out);
  bool cut = r.cut;
  if (!staged && !cut) {
    // New files the index does not know yet show as added in full.
    std::vector<std::string> list = {"ls-files", "--others", "--exclude-standard", "-z", "--"};
    list.insert(list.end(), files.begin(), files.end());
    for (const auto& f : split(git(repo, list).out, '\0')) {
      if (f.empty()) continue;
      // diff --no-index exits with 1 when the files differ, as a new file with content does from
      // /dev/null. Going through must would turn that into a failure.
      auto one = git(repo, {"diff", "--no-index", "--no-color", "--", "/dev/null", f});
      text += one.out;
      // Stops at the limit, so a folder full of new files does not start one git process after
      // another for text that would be dropped.
      if (one.cut || text.size() > kMaxOutput) {
        cut = true;
        break;
      }
    }
  }
  if (cut) {
    // A diff cut in the middle of a line would show a wrong last line: it ends at a whole one.
    text.resize(std::min(text.size(), kMaxOutput));
    if (auto nl = text.rfind('\n'); nl != std::string::npos) text.resize(nl + 1);
  }
  return {{"diff", text}, {"truncated", cut}};
}

json branches_of(const fs::path& repo) {
  // Fields are split by NUL and refs by newline, neither of which a ref name can contain. %(HEAD)
  // gives "*" for the branch that is checked out.
  auto r = must(repo, {"for-each-ref", "--format=%(refname)%00%(HEAD)%00%(upstream:short)%00%(objectname:short)%00%(committerdate:unix)",
                       "refs/heads", "refs/remotes"});
  json list = json::array();
  std::string current;
  for (const auto& line : split(r.out, '\n')) {
    auto f = split(line, '\0');
    // refs/remotes/origin/HEAD points to another branch and is not one itself.
    if (f.size() < 5 || f[0].ends_with("/HEAD")) continue;
    bool remote = f[0].starts_with("refs/remotes/");
    // 13 is the length of "refs/remotes/" and 11 that of "refs/heads/": refs/remotes/origin/main
    // becomes origin/main, refs/heads/main becomes main.
    std::string name = f[0].substr(remote ? 13 : 11);
    json b = {{"name", name}, {"current", f[1] == "*"}, {"remote", remote},
              {"upstream", f[2].empty() ? json(nullptr) : json(f[2])}, {"sha", f[3]}, {"time", std::atoll(f[4].c_str())}};
    // Counts the commits on that branch that HEAD lacks, at the cost of one git call for each
    // other local branch. 0 means it is fully merged into HEAD.
    if (!remote && f[1] != "*") b["unmerged"] = std::atoi(trim(git(repo, {"rev-list", "--count", "HEAD.." + f[0]}).out).c_str());
    if (f[1] == "*") current = name;
    list.push_back(std::move(b));
  }
  return {{"current", current.empty() ? json(nullptr) : json(current)}, {"branches", std::move(list)}};
}

json log_of(const fs::path& repo, const json& p) {
  // git log fails without a commit, so a new repository answers an empty list instead of an error.
  if (!has_head(repo)) return json::array();
  int limit = std::clamp(get_or<int>(p, "limit", 50), 1, 500);
  // NUL between fields and (with -z) between commits: the one byte no subject or name can hold.
  std::vector<std::string> args = {"log", "-z", "-n", std::to_string(limit), "--format=%H%x00%s%x00%an%x00%ct"};
  // ref_param has refused a leading "-", and the "--" that follows makes git read the range as a
  // revision, not as a file name.
  if (auto range = ref_param(p, "range", false); !range.empty()) args.push_back(range);
  args.push_back("--");
  json out = json::array();
  auto f = split(must(repo, args).out, '\0');
  // Four fields make one commit, so 8 fields give i = 0 and i = 4. The condition drops an
  // incomplete group at the end.
  for (std::size_t i = 0; i + 3 < f.size(); i += 4)
    out.push_back({{"sha", f[i]}, {"subject", f[i + 1]}, {"author", f[i + 2]}, {"time", std::atoll(f[i + 3].c_str())}});
  return out;
}

json push(const fs::path& repo, const json& p) {
  auto branch = current_branch(repo);
  if (branch.empty()) failed("Switch to a branch before pushing.", "detached");
  auto upstream = trim(git(repo, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}).out);
  auto remote = ref_param(p, "remote", false);
  // The remote named in the request wins. Otherwise the upstream "origin/main" gives "origin", and
  // without an upstream the name falls back to "origin".
  if (remote.empty()) remote = upstream.empty() ? "origin" : upstream.substr(0, upstream.find('/'));
  // Checked before pushing, so that a repository without a remote gets its own code and the advice
  // to add one.
  if (trim(git(repo, {"remote"}).out).empty())
    failed("This repository has no remote to push to yet. Add one (git remote add origin <address>), then push.", "no_remote");
  // Overwrites only what this copy last saw of the remote, never commits pushed since.
  std::vector<std::string> args = {"push", "--porcelain"};
  if (get_or<bool>(p, "force", false)) args.push_back("--force-with-lease");
  if (upstream.empty() || get_or<bool>(p, "set_upstream", false)) args.push_back("--set-upstream");
  args.push_back(remote);
  // Names the target in full, so the remote branch gets the local branch's name whatever
  // push.default or the upstream says.
  args.push_back("HEAD:refs/heads/" + branch);
  auto r = git(repo, args, {}, auth_config(p));
  if (r.code != 0) {
    // With --porcelain git reports the refs on stdout and other messages on stderr, so both are
    // searched. "stale info" is the refusal that --force-with-lease gives.
    auto all = r.out + r.err;
    if (all.find("[rejected]") != std::string::npos || all.find("non-fast-forward") != std::string::npos ||
        all.find("fetch first") != std::string::npos || all.find("stale info") != std::string::npos) {
      // Learn what the remote has, so the status tells how far behind this copy is.
      git(repo, {"fetch", "--quiet", remote}, {}, auth_config(p));
      failed("The remote has commits you don't have. Pull them first, or force push.", "behind");
    }
    // Git's own reason (no access, no such repository, no network) says what to do next.
    failed("The push failed: " + git_message(r), "push_failed");
  }
  return {{"branch", branch}, {"remote", remote}};
}

json stashes_of(const fs::path& repo) {
  json out = json::array();
  int index = 0;
  for (const auto& line : split(must(repo, {"stash", "list", "--format=%gd%x00%s%x00%ct"}).out, '\n')) {
    auto f = split(line, '\0');
    if (f.size() < 3) continue;
    // The index counts the lines from 0, which fits git's order: the newest stash comes first, as
    // stash@{0}. Numbers shift with each push or drop, so a caller has to use the list it got
    // last.
    out.push_back({{"index", index++}, {"ref", f[0]}, {"message", f[1]}, {"time", std::atoll(f[2].c_str())}});
  }
  return out;
}

std::string stash_ref(const json& p) {
  // A missing index reads as -1 and is refused; git would otherwise fall back to the newest stash
  // when given no name.
  int index = get_or<int>(p, "index", -1);
  if (index < 0) failed("Name the stash by its number.", "bad_request");
  return "stash@{" + std::to_string(index) + "}";
}

json tree_of(const fs::path& repo, const json& p) {
  auto dir_text = get_or<std::string>(p, "dir", "");
  fs::path dir = dir_text.empty() ? repo : repo / file_param(dir_text);
  std::error_code ec;
  // Resolved before it is listed, because file_param checks the text alone and a link in the
  // repository could point out of it.
  auto real = fs::canonical(dir, ec);
  if (ec || !inside(real, repo) || !fs::is_directory(real)) failed("That folder is not in the repository.", "not_found");
  json out = json::array();
  for (const auto& e : fs::directory_iterator(real, ec)) {
    auto name = e.path().filename().string();
    if (name == ".git") continue;
    bool is_dir = e.is_directory(ec);
    auto rel = fs::relative(e.path(), repo, ec).string();
    out.push_back({{"name", name}, {"path", rel}, {"dir", is_dir}, {"size", is_dir ? 0 : static_cast<std::int64_t>(e.file_size(ec))}});
    // The limit applies before sorting, so in a larger folder the 5,000 kept entries follow the
    // order of the directory, not the alphabet.
    if (out.size() >= 5000) break;
  }
  // Folders first, then names in byte order, which puts capitals before small letters.
  std::sort(out.begin(), out.end(), [](const json& a, const json& b) {
    if (a["dir"] != b["dir"]) return a["dir"].get<bool>();
    return a["name"].get<std::string>() < b["name"].get<std::string>();
  });
  return {{"entries", std::move(out)}};
}

json read_file_of(const fs::path& repo, const json& p) {
  auto rel = file_param(get_or<std::string>(p, "file", ""));
  std::error_code ec;
  auto real = fs::canonical(repo / rel, ec);
  // A link inside the repository must not lead out of it.
  if (ec || !inside(real, repo) || !fs::is_regular_file(real)) failed("That file is not in the repository.", "not_found");
  auto size = fs::file_size(real, ec);
  if (size > kMaxReadFile) failed("That file is too large to show.", "too_large");
  auto text = quarn::util::read_file(real).value_or("");
  // A NUL byte marks a file as binary. Its text is then sent empty, and the page has the size and
  // the binary flag to go by.
  bool binary = text.find('\0') != std::string::npos;
  return {{"file", rel}, {"size", size}, {"binary", binary}, {"text", binary ? "" : text}};
}

json detect(const fs::path& home, const json& p) {
  auto dir = folder_param(home, p);
  json out = {{"path", dir.string()}, {"name", dir.filename().string()}, {"vcs", nullptr}, {"branch", nullptr},
              {"remote", nullptr}, {"remoteUrl", nullptr}, {"defaultBranch", nullptr}};
  // A folder without a repository is a normal answer with vcs null, not an error; inspect relies
  // on this to decide whether to look one level down.
  if (git(dir, {"rev-parse", "--show-toplevel"}).code != 0) return out;
  out["vcs"] = "git";
  auto branch = current_branch(dir);
  if (!branch.empty()) out["branch"] = branch;
  auto remotes = split(git(dir, {"remote"}).out, '\n');
  if (!remotes.empty() && !remotes[0].empty()) {
    out["remote"] = remotes[0];
    out["remoteUrl"] = trim(git(dir, {"remote", "get-url", remotes[0]}).out);
    // A clone records the remote's default branch in this symbolic ref. "origin/main" becomes
    // "main"; where the ref is missing, the current branch stands in below.
    auto head = trim(git(dir, {"symbolic-ref", "--short", "-q", "refs/remotes/" + remotes[0] + "/HEAD"}).out);
    if (!head.empty()) out["defaultBranch"] = head.substr(head.find('/') + 1);
  }
  if (out["defaultBranch"].is_null() && !branch.empty()) out["defaultBranch"] = branch;
  return out;
}

bool plain_id(const std::string& id) {
  // worktree_create builds a folder name and a branch name from the id, so separators, dots and
  // spaces are kept out.
  return !id.empty() && id.size() <= 80 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

json worktree_create(const fs::path& home, const json& p) {
  auto repo = repo_of(home, p);
  auto chat = get_or<std::string>(p, "chat_id", "");
  if (!plain_id(chat)) failed("That chat id is not allowed.", "bad_request");
  auto base = current_branch(repo);
  // On a detached HEAD the commit hash takes the place of the branch name.
  if (base.empty()) base = trim(git(repo, {"rev-parse", "HEAD"}).out);
  // Repository "app" with chat "c1" gives worktrees/app-c1 and the branch lane/c1. Asking again
  // finds the folder and returns the same path and branch, though base follows whatever the
  // repository has checked out by then.
  auto dir = home / "worktrees" / (repo.filename().string() + "-" + chat);
  std::string branch = "lane/" + chat;
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir.parent_path(), ec);
    // A branch can outlast its worktree, because worktree_remove leaves it. It is then checked out
    // again with its commits; -b would fail on a name that exists.
    auto exists = git(repo, {"rev-parse", "--verify", "-q", "refs/heads/" + branch}).code == 0;
    if (exists) must(repo, {"worktree", "add", dir.string(), branch});
    else must(repo, {"worktree", "add", "-b", branch, dir.string(), "HEAD"});
  }
  return {{"path", dir.string()}, {"branch", branch}, {"base", base}};
}

json worktree_remove(const fs::path& home, const json& p) {
  auto repo = repo_of(home, p);
  auto tree = get_or<std::string>(p, "worktree", "");
  std::error_code ec;
  auto real = fs::weakly_canonical(tree, ec);
  // Only a path strictly below home/worktrees is accepted, after links and ".." are resolved; the
  // last test excludes the worktrees folder itself.
  if (tree.empty() || ec || !inside(real, fs::weakly_canonical(home / "worktrees", ec)) || real == fs::weakly_canonical(home / "worktrees", ec))
    failed("That is not a worktree Quarn made.", "bad_request");
  // Without --force git refuses while the worktree holds changed or untracked files, so that work
  // is not lost. The lane branch stays.
  must(repo, {"worktree", "remove", real.string()});
  return json::object();
}

// ---- adding projects ---------------------------------------------------------------------

constexpr const char* kBrowseGrantFile = "fake-browse-granted";
constexpr std::size_t kBrowseMax = 200;

// "~" names the helper's home, as the pages write paths.
std::string expand_home(const fs::path& home, std::string text) {
  if (text == "~") return home.string();
  if (text.starts_with("~/")) return (home / text.substr(2)).string();
  return text;
}

json with_home(const fs::path& home, const json& p, std::initializer_list<const char*> keys) {
  // Rewrites just the named keys, and on a copy, so the request stays as it was sent. Values that
  // are not strings are left for the later checks.
  json out = p;
  for (auto key : keys)
    if (out.contains(key) && out[key].is_string()) out[key] = expand_home(home, out[key].get<std::string>());
  return out;
}

bool browse_granted(const fs::path& home) {
  std::error_code ec;
  return fs::exists(home / kBrowseGrantFile, ec);
}

// A folder the user allowed joins the folders the bridge works in.
void allow_root(const fs::path& home, const fs::path& root) {
  auto listed = quarn::util::parse_json(quarn::util::read_file(home / kWorkspacesFile).value_or("[]"));
  json list = listed && listed->is_array() ? *listed : json::array();
  // A folder that is listed already is not added twice, so granting it again changes nothing.
  for (const auto& r : list)
    if (r == root.string()) return;
  list.push_back(root.string());
  quarn::util::write_file_atomically(home / kWorkspacesFile, quarn::util::write_compact(list));
}

// A folder inside the allowed ones; one outside asks for the user's OK first.
fs::path allowed_folder(const fs::path& home, const json& p, const char* key) {
  try {
    return folder_param(home, with_home(home, p, {key}), key);
  } catch (const Failure& f) {
    // "outside" becomes "not_granted", which a page can meet by asking the user; the other
    // failures are thrown on with their code and message unchanged.
    if (f.e.code == "outside") failed("Quarn needs your OK to use that folder.", "not_granted");
    throw;
  }
}

json browse(const fs::path& home, const json& p) {
  if (!browse_granted(home)) failed("Allow Quarn to see folder names first.", "not_granted");
  json req = p;
  // folder_param refuses an empty path, so browsing without one starts at the home.
  if (get_or<std::string>(req, "path", "").empty()) req["path"] = "~";
  auto dir = allowed_folder(home, req, "path");
  bool hidden = get_or<bool>(p, "hidden", false);
  auto q = lower_ascii(get_or<std::string>(p, "q", ""));
  std::vector<json> found;
  bool cut = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_directory(ec)) continue;
    auto name = e.path().filename().string();
    if (!hidden && name.starts_with(".")) continue;
    if (!q.empty() && lower_ascii(name).find(q) == std::string::npos) continue;
    // Tested when a further match turns up: 200 matches are a complete answer, and the 201st sets
    // truncated. The cut comes before the sort, so it follows the order of the directory.
    if (found.size() >= kBrowseMax) {
      cut = true;
      break;
    }
    found.push_back({{"name", name}, {"path", e.path().string()}, {"git", fs::exists(e.path() / ".git", ec)}});
  }
  std::sort(found.begin(), found.end(), [](const json& a, const json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
  // parent is null at the root of the disk, where there is nothing to go up to. It may lie outside
  // the allowed folders, and browsing it then answers not_granted.
  return {{"path", dir.string()}, {"parent", dir.has_parent_path() && dir != dir.root_path() ? json(dir.parent_path().string()) : json(nullptr)},
          {"entries", found}, {"truncated", cut}};
}

json inspect(const fs::path& home, const json& p) {
  auto dir = allowed_folder(home, p, "path");
  auto d = detect(home, {{"path", dir.string()}});
  std::error_code ec;
  json stacks = json::array();
  const std::pair<const char*, const char*> marks[] = {{"package.json", "node"}, {"Cargo.toml", "rust"}, {"go.mod", "go"},
                                                       {"pyproject.toml", "python"}, {"requirements.txt", "python"}, {"CMakeLists.txt", "cmake"}};
  // A stack is listed once even when two files point to it, as pyproject.toml and requirements.txt
  // do for python.
  for (const auto& [file, stack] : marks)
    if (fs::exists(dir / file, ec) && std::find(stacks.begin(), stacks.end(), stack) == stacks.end()) stacks.push_back(stack);
  bool empty = fs::is_empty(dir, ec);
  // Repositories one level down, for a folder that holds several.
  json repos = json::array();
  // Searched only when the folder itself is not in a repository; otherwise the list stays empty.
  if (d["vcs"].is_null())
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.is_directory(ec) && fs::exists(e.path() / ".git", ec)) repos.push_back(e.path().string());
  return {{"path", dir.string()}, {"name", dir.filename().string()}, {"vcs", d["vcs"]}, {"branch", d["branch"]},
          {"remoteUrl", d["remoteUrl"]}, {"stacks", stacks}, {"empty", empty}, {"repos", repos}};
}

bool folder_name_ok(const std::string& name) {
  if (name.empty() || name.size() > 400 || name == "." || name == ".." || name.front() == ' ' || name.back() == ' ') return false;
  // The length 10 is given because the list ends in a NUL, at which a plain C string would stop.
  // Without it, a name with a NUL byte inside would pass.
  return name.find_first_of(std::string("/\\:*?\"<>|\0", 10)) == std::string::npos;
}

json make_folder(const fs::path& home, const json& p) {
  auto parent = allowed_folder(home, p, "parent");
  auto name = get_or<std::string>(p, "name", "");
  if (!folder_name_ok(name)) failed("Use a plain name without slashes.", "bad_request");
  auto dest = parent / name;
  std::error_code ec;
  if (fs::exists(dest, ec)) failed("A folder named " + name + " already exists there.", "exists");
  // create_directory returns false without an error when the folder has come into being since the
  // check, so both results are tested.
  if (!fs::create_directory(dest, ec) || ec) failed("The helper could not make that folder.");
  if (get_or<bool>(p, "git", false)) must(dest, {"init", "-q"});
  return {{"path", dest.string()}};
}

// A clone's source on this computer (a "file://" address or a bare path) must be a folder the
// bridge works in, as any folder a request names: otherwise a clone could copy out any
// repository on the disk, through ".." or a link.
void check_local_source(const fs::path& home, const std::string& url) {
  std::string path;
  if (url.starts_with("file://")) path = url.substr(7);
  else if (url.find("://") == std::string::npos) {
    auto colon = url.find(':'), slash = url.find('/');
    // A colon before the first slash is how git tells host:path from a local path: "host:a/b"
    // returns here, while "./a:b" goes on to the folder check.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return;  // host:path, over ssh
    path = url;
  } else return;
  // "localhost" has nine characters, so "localhost/work/a" leaves "/work/a".
  if (path.starts_with("localhost/")) path = path.substr(9);
  // Percent escapes are refused rather than decoded, so the text that is checked is the path as it
  // stands.
  if (path.find('%') != std::string::npos) failed("That address cannot be cloned.", "bad_request");
  // The returned path is dropped; the call is made for its throw. It expands "~", refuses a
  // relative path and asks for a grant when the folder is outside the roots.
  allowed_folder(home, {{"path", path}}, "path");
}

// Clones that are running, by destination, so a cancel can end one and clean up after it.
std::mutex clones_m;
// 0 stands for a clone that is registered but has no process yet; another value is the process
// group to kill. The entry stays until the folder has been cleaned up.
std::map<std::string, pid_t> running_clones;
// Destinations for which a cancel has come in. clone_to takes its mark out after git has ended; a
// mark set while nothing was running is cleared when the next clone to that place registers.
std::set<std::string> cancelled_clones;
std::condition_variable clones_done;

json clone_to(const fs::path& home, const json& p) {
  auto url = get_or<std::string>(p, "url", "");
  // A leading "-" could be read as an option, and "::" selects one of git's remote helper
  // programs.
  if (url.empty() || url.starts_with("-") || url.find("::") != std::string::npos) failed("That address cannot be cloned.", "bad_request");
  fs::path dest = expand_home(home, get_or<std::string>(p, "dest", ""));
  if (!dest.is_absolute() || !folder_name_ok(dest.filename().string())) failed("Name the destination by its full path.", "bad_request");
  auto parent = allowed_folder(home, {{"parent", dest.parent_path().string()}}, "parent");
  // Built on the resolved parent, so that clone_cancel, which resolves the path it gets, arrives
  // at the same key.
  dest = parent / dest.filename();
  check_local_source(home, url);
  std::error_code ec;
  if (fs::exists(dest, ec)) failed(dest.string() + " already exists.", "exists");
  auto key = dest.string();
  // The stand-in's GitHub: bare repositories under the home's "fake-github/OWNER/NAME.git".
  static const std::string kGithub = "https://github.com/";
  if (url.starts_with(kGithub)) {
    auto rest = url.substr(kGithub.size());
    if (!rest.ends_with(".git")) rest += ".git";
    // Used only when that local repository exists; otherwise the address stays as given. A rest of
    // "team/tool" gets ".git" added first and is looked up as fake-github/team/tool.git.
    if (auto local = home / "fake-github" / rest; rest.find("..") == std::string::npos && fs::is_directory(local, ec)) url = local.string();
  }
  {
    std::lock_guard lk(clones_m);
    cancelled_clones.erase(key);
    running_clones[key] = 0;
  }
  // A slow network, so a test can cancel while the clone runs.
  for (auto wait = get_or<std::int64_t>(load_scenario(home), "clone_delay_ms", 0); wait > 0; wait -= 50) {
    {
      // Looks for a cancel before each 50 ms sleep: a delay of 120 sleeps three times, 150 ms in
      // all. A cancel just leaves the loop; git is still started, and the callback below kills it.
      std::lock_guard lk(clones_m);
      if (cancelled_clones.count(key)) break;
    }
    sleep_ms(50);
  }
  std::vector<std::string> args = {"clone", "--quiet"};
  if (auto branch = ref_param(p, "branch", false); !branch.empty()) args.insert(args.end(), {"--branch", branch});
  args.insert(args.end(), {"--", url, key});
  auto r = git(home, args, {}, auth_config(p), [&](pid_t pid) {
    std::lock_guard lk(clones_m);
    // Covers a cancel that came before the pid was known. Mark and pid are both handled under this
    // lock, so either this line sees the mark or clone_cancel sees the pid.
    if (cancelled_clones.count(key)) ::kill(-pid, SIGKILL);
    running_clones[key] = pid;
  });
  bool cancelled;
  {
    std::lock_guard lk(clones_m);
    // Taking the mark out decides the outcome: a cancel that arrives after git has succeeded, but
    // before this line, still counts and the folder is removed.
    cancelled = cancelled_clones.erase(key) > 0;
  }
  // The clone counts as running until its half-made folder is gone, so a cancel that waits for
  // it answers only once nothing is left.
  if (cancelled || r.code != 0) fs::remove_all(dest, ec);
  {
    std::lock_guard lk(clones_m);
    running_clones.erase(key);
  }
  clones_done.notify_all();
  if (cancelled) failed("The clone was cancelled.", "cancelled");
  if (r.code != 0) failed(git_message(r), "clone_failed");
  return inspect(home, {{"path", key}});
}

json clone_cancel(const fs::path& home, const json& p) {
  std::error_code ec;
  auto key = fs::weakly_canonical(expand_home(home, get_or<std::string>(p, "dest", "")), ec).string();
  std::unique_lock lk(clones_m);
  cancelled_clones.insert(key);
  auto it = running_clones.find(key);
  // Remembered now, because the wait releases the lock and the clone erases its entry meanwhile,
  // after which the iterator is no longer valid.
  bool running = it != running_clones.end();
  if (running && it->second > 0) ::kill(-it->second, SIGKILL);
  // Answers once the clone has stopped and removed what it made (a clone still waiting to start
  // sees the mark and stops at once).
  if (running) clones_done.wait_for(lk, std::chrono::seconds(10), [&] { return !running_clones.count(key); });
  // False when no clone to that place was registered. The wait has a limit of ten seconds, and its
  // result is not looked at, so true tells that a clone was running, not that it has ended.
  return {{"cancelled", running}};
}

json clone(const fs::path& home, const json& p) {
  // With dest the clone goes to a folder of the caller's choice and is registered, so that it can
  // be cancelled. Without it the repository lands in home/repos under its own name and is not
  // registered.
  if (p.contains("dest")) return clone_to(home, p);
  auto url = get_or<std::string>(p, "url", "");
  if (url.empty() || url.starts_with("-") || url.find("::") != std::string::npos) failed("That address cannot be cloned.", "bad_request");
  auto name = get_or<std::string>(p, "name", "");
  if (name.empty()) {
    // Cuts after the last slash or colon: "git@host:team/tool.git" and "host:tool" both give
    // "tool". An address that ends in a slash leaves an empty name, which is refused below.
    auto tail = url.substr(url.find_last_of("/:") + 1);
    name = tail.ends_with(".git") ? tail.substr(0, tail.size() - 4) : tail;
  }
  bool name_ok = !name.empty() && name.size() <= 100 && name[0] != '.' &&
                 std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
  if (!name_ok)
    failed("That repository name is not allowed.", "bad_request");
  check_local_source(home, url);
  auto dest = home / "repos" / name;
  std::error_code ec;
  if (fs::exists(dest, ec)) failed("A folder named " + name + " is already there.", "exists");
  fs::create_directories(dest.parent_path(), ec);
  must(home, {"clone", "--quiet", "--", url, dest.string()}, {}, auth_config(p));
  json out = detect(home, {{"path", dest.string()}});
  return out;
}

// One file's change against the last commit, for a coding run's diff (a new file against nothing).
json file_diff(const fs::path& cwd, const std::string& file) {
  // ls-files --error-unmatch fails for a file the index does not know. diff HEAD would leave such
  // a file out, so it is compared with /dev/null instead.
  bool tracked = git(cwd, {"ls-files", "--error-unmatch", "--", file}).code == 0;
  auto r = tracked ? git(cwd, {"diff", "HEAD", "--", file}) : git(cwd, {"diff", "--no-index", "--", "/dev/null", file});
  int add = 0, del = 0;
  for (const auto& line : split(r.out, '\n')) {
    // The two lines that name the files begin with + and - as well, but are not changes.
    if (line.starts_with("+++") || line.starts_with("---")) continue;
    if (line.starts_with("+")) ++add;
    else if (line.starts_with("-")) ++del;
  }
  return {{"unified", r.out}, {"additions", add}, {"deletions", del}};
}

json suggest(const fs::path& repo) {
  std::vector<std::string> names;
  char kind = 0;
  for (const auto& line : split(git(repo, {"diff", "--cached", "--name-status", "--no-renames"}).out, '\n')) {
    if (line.size() < 3) continue;
    names.push_back(fs::path(line.substr(2)).filename().string());
    // The first letter is kept while all agree; a mix turns to 'M' and stays there. A and A give
    // "Add", while A and D give "Update".
    kind = kind == 0 || kind == line[0] ? line[0] : 'M';
  }
  if (names.empty()) failed("Stage some changes first.", "nothing_staged");
  std::string verb = kind == 'A' ? "Add " : kind == 'D' ? "Remove " : "Update ";
  if (names.size() == 1) return {{"message", verb + names[0]}};
  if (names.size() == 2) return {{"message", verb + names[0] + " and " + names[1]}};
  // Three changed files give a message like "Update a.cpp and 2 other files", named after the
  // first one git lists.
  return {{"message", verb + names[0] + " and " + std::to_string(names.size() - 1) + " other files"}};
}

// A remote to push to: a plain name and an address git reaches over https or ssh, or a folder the
// bridge works in (file://); never one of git's command transports ("ext::…") nor anything git
// would read as an option.
json remote_add(const fs::path& home, const fs::path& repo, const json& p) {
  auto name = get_or<std::string>(p, "name", "origin");
  bool name_ok = !name.empty() && name.size() <= 100 && name[0] != '-' && name[0] != '.' &&
                 std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
  if (!name_ok) failed("Use a plain remote name, like origin.", "bad_request");
  auto url = trim(get_or<std::string>(p, "url", ""));
  bool bad = url.empty() || url.size() > 2000 || url.starts_with("-") || url.find("::") != std::string::npos;
  for (unsigned char c : url) bad = bad || c <= ' ' || c == 0x7f;
  auto scheme = url.find("://");
  // The form user@host:path, with no scheme and the "@" before the colon. Plain host:path is
  // refused here, although a clone accepts it.
  bool scp = scheme == std::string::npos && url.find('@') != std::string::npos && url.find(':') != std::string::npos &&
             url.find('@') < url.find(':');
  if (!bad && !scp && !url.starts_with("https://") && !url.starts_with("ssh://") && !url.starts_with("file://")) bad = true;
  if (bad) failed("That address can't be used as a remote. Use an https or ssh address.", "bad_request");
  if (url.starts_with("file://")) check_local_source(home, url);
  // Looked up first so that a name in use gets the code "exists"; a failure of the git command
  // below has the general code.
  for (const auto& line : split(git(repo, {"remote"}).out, '\n'))
    if (trim(line) == name) failed("A remote named " + name + " is already there.", "exists");
  must(repo, {"remote", "add", "--", name, url});
  return status_of(repo);
}

json git_op(const fs::path& home, const std::string& name, const json& p) {
  auto repo = repo_of(home, p);
  auto files = files_param(p);
  auto with_files = [&](std::vector<std::string> args) {
    args.push_back("--");
    args.insert(args.end(), files.begin(), files.end());
    return args;
  };
  if (name == "status") {
    // The result of the fetch is ignored, so without a network the status still comes, based on
    // what was fetched last.
    if (get_or<bool>(p, "fetch", false)) git(repo, {"fetch", "--quiet"}, {}, auth_config(p));
    return status_of(repo);
  }
  if (name == "diff") return diff_of(repo, p);
  if (name == "stage") {
    // Staging everything has to be asked for with "all", so an empty list sent by mistake changes
    // nothing.
    if (files.empty() && !get_or<bool>(p, "all", false)) failed("Name the files to stage.", "bad_request");
    // -A records deletions too, not just new and changed files.
    must(repo, files.empty() ? std::vector<std::string>{"add", "-A"} : with_files({"add", "-A"}));
    return status_of(repo);
  }
  if (name == "unstage") {
    if (files.empty() && !get_or<bool>(p, "all", false)) failed("Name the files to unstage.", "bad_request");
    // reset needs a HEAD to go back to. Before the first commit, rm --cached takes the files out
    // of the index and leaves them on disk.
    if (has_head(repo)) must(repo, files.empty() ? std::vector<std::string>{"reset", "-q"} : with_files({"reset", "-q"}));
    else must(repo, files.empty() ? std::vector<std::string>{"rm", "-r", "-q", "--cached", "."} : with_files({"rm", "-r", "-q", "--cached"}));
    return status_of(repo);
  }
  if (name == "discard") {
    if (files.empty()) failed("Name the files to discard.", "bad_request");
    // New files go; tracked ones get back what the index holds.
    auto untracked = split(git(repo, with_files({"ls-files", "--others", "--exclude-standard", "-z"})).out, '\0');
    std::set<std::string> fresh(untracked.begin(), untracked.end());
    std::vector<std::string> tracked;
    for (const auto& f : files) {
      // New files are deleted one by one with clean, since checkout knows only files in the index.
      // Tracked ones follow together, so a failure part of the way leaves the earlier new files
      // already deleted.
      if (fresh.count(f)) must(repo, {"clean", "-f", "-q", "--", f});
      else tracked.push_back(f);
    }
    if (!tracked.empty()) {
      std::vector<std::string> args = {"checkout", "--"};
      args.insert(args.end(), tracked.begin(), tracked.end());
      must(repo, args);
    }
    return status_of(repo);
  }
  if (name == "commit") {
    auto message = trim(get_or<std::string>(p, "message", ""));
    if (message.empty()) failed("Write a commit message.", "bad_request");
    std::vector<std::string> args = {"commit", "-q", "-m", message};
    if (get_or<bool>(p, "amend", false)) args.push_back("--amend");
    must(repo, args, {}, identity(repo));
    return {{"sha", trim(git(repo, {"rev-parse", "HEAD"}).out)}, {"subject", message.substr(0, message.find('\n'))}};
  }
  if (name == "suggest") return suggest(repo);
  if (name == "branches") return branches_of(repo);
  if (name == "checkout") {
    auto branch = ref_param(p, "branch");
    if (get_or<bool>(p, "create", false)) must(repo, {"checkout", "-q", "-b", branch});
    else must(repo, {"checkout", "-q", branch});
    return status_of(repo);
  }
  if (name == "delete_branch") {
    auto branch = ref_param(p, "branch");
    if (branch == current_branch(repo)) failed("You can't delete the branch you are on.", "current");
    // -d refuses a branch that git does not consider merged; -D deletes it regardless, and commits
    // found only there lose their name.
    must(repo, {"branch", get_or<bool>(p, "force", false) ? "-D" : "-d", branch});
    return json::object();
  }
  if (name == "push") return push(repo, p);
  if (name == "remote_add") return remote_add(home, repo, p);
  if (name == "pull") {
    // The choice is spelled out each time, so the user's pull.rebase setting does not decide it.
    std::vector<std::string> args = {"pull", "--no-edit", get_or<bool>(p, "rebase", false) ? "--rebase" : "--no-rebase"};
    // A pull talks to the remote and may write commits, so it gets both the authorization header
    // and the fallback identity.
    auto r = git(repo, args, {}, [&] {
      auto c = auth_config(p);
      for (auto& i : identity(repo)) c.push_back(i);
      return c;
    }());
    // The state that a stopped merge or rebase leaves behind tells a conflict from other failures,
    // such as no network. The repository stays in that state until the conflicts are fixed or the
    // abort operation is called.
    if (r.code != 0) failed(in_progress(repo).empty() ? git_message(r) : "The pull stopped on conflicts. Fix them, or abort.",
                            in_progress(repo).empty() ? "error" : "conflict");
    return status_of(repo);
  }
  if (name == "merge" || name == "rebase") {
    auto other = ref_param(p, name == "merge" ? "branch" : "onto");
    std::vector<std::string> args = {name};
    if (name == "merge") args.push_back("--no-edit");
    args.push_back(other);
    auto r = git(repo, args, {}, identity(repo));
    if (r.code != 0) failed(in_progress(repo).empty() ? git_message(r) : "It stopped on conflicts. Fix them, or abort.",
                            in_progress(repo).empty() ? "error" : "conflict");
    return status_of(repo);
  }
  if (name == "abort") {
    auto op = in_progress(repo);
    if (op.empty()) failed("No merge or rebase is in progress.", "nothing_to_abort");
    must(repo, {op, "--abort"});
    return status_of(repo);
  }
  if (name == "stashes") return stashes_of(repo);
  if (name == "stash") {
    auto action = get_or<std::string>(p, "action", "push");
    if (action == "drop") must(repo, {"stash", "drop", "-q", stash_ref(p)});
    else if (action == "push") {
      // -u takes untracked files along. A stash is stored as commits, so it needs an identity as
      // well.
      std::vector<std::string> args = {"stash", "push", "-u", "-q"};
      if (auto m = get_or<std::string>(p, "message", ""); !m.empty()) args.insert(args.end(), {"-m", m});
      must(repo, args, {}, identity(repo));
    } else failed("Unknown stash action: " + action, "bad_request");
    return stashes_of(repo);
  }
  if (name == "stash_apply") {
    must(repo, {"stash", get_or<bool>(p, "pop", false) ? "pop" : "apply", "-q", stash_ref(p)});
    return status_of(repo);
  }
  if (name == "log") return log_of(repo, p);
  if (name == "tree") return tree_of(repo, p);
  if (name == "read_file") return read_file_of(repo, p);
  if (name == "apply") {
    auto patch = get_or<std::string>(p, "patch", "");
    if (patch.empty()) failed("The patch is empty.", "bad_request");
    std::vector<std::string> args = {"apply", "--whitespace=nowarn"};
    if (get_or<bool>(p, "cached", false)) args.push_back("--cached");
    if (get_or<bool>(p, "reverse", false)) args.push_back("--reverse");
    // With --check git only tests whether the patch would apply: a misfit becomes a failure, and a
    // fit returns the status with nothing changed.
    if (get_or<bool>(p, "check", false)) args.push_back("--check");
    // "-" makes git read the patch from stdin, which must fills from the string it is given.
    args.push_back("-");
    must(repo, args, patch);
    return status_of(repo);
  }
  failed("Unknown operation: projects.git." + name, "unknown_op");
}

// ---- HTTP -------------------------------------------------------------------------------

struct Request {
  std::string method, path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

std::optional<Request> read_request(int fd) {
  std::string raw;
  char buf[8192];
  std::size_t head_end = std::string::npos;
  while ((head_end = raw.find("\r\n\r\n")) == std::string::npos) {
    // Tested before each read, so the head can pass the limit by at most one buffer of 8,192
    // bytes.
    if (raw.size() > kMaxHead) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 is a closed connection. A negative value is an error, which includes the 30 second receive
    // timeout set in accept_loop, so a silent client does not hold its thread for good.
    if (n <= 0) return std::nullopt;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  Request r;
  // Lines are split at \n, so each still ends in \r, which is stripped before a header is stored.
  // A header that is sent twice keeps its last value.
  auto lines = split(raw.substr(0, head_end), '\n');
  if (lines.empty()) return std::nullopt;
  std::istringstream first(lines[0]);
  first >> r.method >> r.path;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    r.headers[lower_ascii(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
  std::size_t length = 0;
  if (auto it = r.headers.find("content-length"); it != r.headers.end()) length = std::strtoull(it->second.c_str(), nullptr, 10);
  if (length > kMaxBody) return std::nullopt;
  // Bytes read past the blank line already belong to the body. Without a Content-Length header the
  // length is 0, and the resize below empties the body.
  r.body = raw.substr(head_end + 4);
  while (r.body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    r.body.append(buf, static_cast<std::size_t>(n));
  }
  r.body.resize(length);
  return r;
}

bool same_text(const std::string& a, const std::string& b) {
  // There is no exit at the first difference: for texts of equal length the time taken does not
  // tell how many leading characters were right.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Shared by all bridges in the process rather than kept for each one, and read by the connection
// threads, hence the mutex.
std::mutex origins_m;
std::set<std::string> allowed_origins;

}  // namespace

json perform_bridge_op(const fs::path& home, const json& request) {
  try {
    if (!request.is_object()) failed("The request must be a JSON object.", "bad_request");
    auto op = get_or<std::string>(request, "op", "");
    // Knobs of the scenario for one operation: a slow answer, a failure (such as an older
    // helper's "unknown op") or another result.
    auto knob = member(member(load_scenario(home), "bridge_ops"), op.c_str());
    // The knobs apply in this order: the delay, then an error, then a result. A scripted error or
    // result takes the operation's place, so nothing is run and the request's other fields are not
    // checked.
    if (auto ms = get_or<std::int64_t>(knob, "delay_ms", 0); ms > 0) sleep_ms(ms);
    if (auto e = get_or<std::string>(knob, "error", ""); !e.empty()) failed(e, get_or<std::string>(knob, "code", "error"));
    if (knob.contains("result")) return {{"result", knob["result"]}};
    if (op == "coder.detect") return {{"result", coder_detect(home)}};
    if (op == "usage.meters") return {{"result", usage_meters(home)}};
    if (op == "coder.connect" || op == "coder.open_terminal") return {{"result", coder_connect(home, request, op == "coder.open_terminal")}};
    // 13 is the length of the prefix: "projects.git.status" passes "status" on.
    if (op.starts_with("projects.git.")) return {{"result", git_op(home, op.substr(13), request)}};
    if (op == "projects.detect") return {{"result", detect(home, request)}};
    if (op == "projects.worktree.create") return {{"result", worktree_create(home, request)}};
    if (op == "projects.worktree.remove") return {{"result", worktree_remove(home, request)}};
    if (op == "projects.clone") return {{"result", clone(home, request)}};
    if (op == "projects.clone.cancel") return {{"result", clone_cancel(home, request)}};
    if (op == "projects.browse.status") return {{"result", {{"home", home.string()}, {"granted", browse_granted(home)}}}};
    if (op == "projects.browse") return {{"result", browse(home, request)}};
    if (op == "projects.browse.grant") {
      auto root = expand_home(home, get_or<std::string>(request, "root", ""));
      std::error_code ec;
      if (!root.empty()) {
        if (!fs::path(root).is_absolute() || !fs::is_directory(root, ec)) failed("That folder does not exist on this computer.", "not_found");
        // Only a folder inside the home may be given, after ".." and links: never the home's
        // parent or the disk's root.
        auto real = fs::canonical(root, ec);
        if (ec || !inside(real, fs::weakly_canonical(home, ec))) failed("Only folders inside your home folder can be allowed.", "outside");
        allow_root(home, real);
      }
      // Written after the checks on root, so a refused folder grants nothing. Without a root this
      // file alone is what lets browse list names.
      quarn::util::write_file_atomically(home / kBrowseGrantFile, "1");
      return {{"result", {{"granted", true}}}};
    }
    if (op == "projects.inspect") return {{"result", inspect(home, request)}};
    if (op == "projects.adopt") return {{"result", {{"path", allowed_folder(home, request, "path").string()}}}};
    if (op == "projects.mkdir") return {{"result", make_folder(home, request)}};
    if (op == "projects.quarn_json") {
      // The project's own file of scripts, "quarn.json" at its top: {scripts: {name: command}}.
      auto dir = folder_param(home, request);
      auto parsed = quarn::util::parse_json(quarn::util::read_file(dir / "quarn.json").value_or("{}"));
      // A missing file, one that does not parse and a "scripts" value of another type all end in
      // an empty object, so the page needs no case for them.
      json scripts = parsed && parsed->is_object() ? member(*parsed, "scripts") : json::object();
      return {{"result", {{"scripts", scripts.is_object() ? scripts : json::object()}}}};
    }
    failed("Unknown operation: " + op, "unknown_op");
  } catch (const Failure& f) {
    return {{"error", {{"code", f.e.code}, {"message", f.e.message}}}};
  } catch (const std::exception& e) {
    return {{"error", {{"code", "error"}, {"message", std::string("The helper failed: ") + e.what()}}}};
  }
}

CodingBridge* CodingBridge::start(const fs::path& home, std::uint16_t port) {
  int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Port 0 lets the system choose a free port; getsockname below reads the real number back, and
  // url reports it.
  a.sin_port = htons(port);
  // Bound to the loopback address, so other machines cannot connect.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 64) != 0) {
    if (lfd >= 0) ::close(lfd);
    return nullptr;
  }
  socklen_t len = sizeof a;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  auto* bridge = new CodingBridge(home, random_hex(24));  // lives until the process ends
  bridge->port_ = ntohs(a.sin_port);
  std::thread([bridge, lfd] { bridge->accept_loop(lfd); }).detach();
  return bridge;
}

std::string CodingBridge::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void CodingBridge::allow_origins(const std::vector<std::string>& origins) {
  // Adds to the set; nothing here takes an origin out again.
  std::lock_guard lk(origins_m);
  for (const auto& o : origins) allowed_origins.insert(o);
}

// A coding run as server-sent events: the head at once, then one "data:" block per event,
// ending with "bridge.done" and its result; the connection's end ends the stream.
void CodingBridge::stream_run(int fd, const std::string& extra, const fs::path& cwd, const json& request) {
  auto put = [fd](std::string_view text) {
    while (!text.empty()) {
      // send may take just a part of the text, hence the loop. MSG_NOSIGNAL turns a closed
      // connection into an error return instead of a SIGPIPE, which by default would end the
      // process.
      ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  // The head goes with the first event, so a request the agent refuses still gets a plain error.
  bool started = false;
  auto event = [&](const json& e) {
    std::string text = "data: " + quarn::util::write_compact(e) + "\n\n";
    if (!started) {
      started = true;
      text = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: close\r\n" + extra + "\r\n" + text;
    }
    // A false from here reaches run_coder, which treats it as a cancel and stops the run.
    return put(text);
  };
  json result;
  try {
    // Blocks this connection's thread for the whole run; the answer or a cancel arrives on another
    // connection.
    result = run_coder(home_, cwd, request, event, [&](const std::string& file) { return file_diff(cwd, file); });
  } catch (const std::invalid_argument& e) {
    // run_coder throws this from its checks before the first event, so no head has been sent yet
    // and a plain 400 is still possible.
    std::string text = quarn::util::write_compact(json{{"error", {{"code", "run_failed"}, {"message", e.what()}}}});
    put("HTTP/1.1 400 Error\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
        std::to_string(text.size()) + "\r\n" + extra + "\r\n" + text);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    return;
  }
  event({{"type", "bridge.done"}, {"result", result}});
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

void CodingBridge::accept_loop(int lfd) {
  for (;;) {
    int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Other errors, such as no free descriptors, may last a while: a short sleep keeps the loop
      // from spinning at full speed until they pass.
      sleep_ms(20);
      continue;
    }
    // A thread for each connection, since a run or a clone can hold its own for minutes while the
    // cancel for it has to get through.
    std::thread([this, fd] {
      timeval tv{30, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      auto req = read_request(fd);
      // The answer when read_request gave up; it goes out without the cross-origin headers and is
      // not logged.
      int status = 400;
      json body = {{"error", {{"code", "bad_request"}, {"message", "Bad request."}}}};
      std::string extra;
      std::string origin, op;
      if (req) {
        auto header = [&](const char* name) {
          auto it = req->headers.find(name);
          return it == req->headers.end() ? std::string() : it->second;
        };
        origin = header("origin");
        // A request without an Origin header, as command line tools send it, passes this check;
        // the token is still asked for unless the method is OPTIONS.
        bool origin_ok = origin.empty();
        {
          std::lock_guard lk(origins_m);
          origin_ok = origin_ok || allowed_origins.count(origin) > 0;
        }
        // Only names of this computer: a page elsewhere cannot reach it by renaming itself here.
        auto host = header("host");
        auto host_name = host.starts_with("[") ? host.substr(0, host.find(']') + 1) : host.substr(0, host.find(':'));
        bool host_ok = host_name == "127.0.0.1" || host_name == "localhost" || host_name == "[::1]";
        // Names the one origin rather than "*". It is set before the checks below, so an allowed
        // page can read the message of an error answer too.
        if (origin_ok && !origin.empty())
          extra = "Access-Control-Allow-Origin: " + origin +
                  "\r\nVary: Origin\r\nAccess-Control-Allow-Headers: authorization, content-type\r\n"
                  "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Max-Age: 600\r\n";
        if (origin_ok && !header("access-control-request-private-network").empty())
          extra += "Access-Control-Allow-Private-Network: true\r\n";
        auto auth = header("authorization");
        bool token_ok = auth.starts_with("Bearer ") && same_text(auth.substr(7), token_);
        if (!host_ok) {
          status = 403;
          body = {{"error", {{"code", "forbidden"}, {"message", "The coding bridge answers on this computer's own address only."}}}};
        } else if (!origin_ok) {
          status = 403;
          body = {{"error", {{"code", "forbidden"}, {"message", "This page may not use the coding bridge."}}}};
        } else if (req->method == "OPTIONS") {
          // Browsers send the preflight without the authorization header, so it has to be answered
          // before the token is checked. The null body becomes an empty reply with a length of 0.
          status = 204;
          body = nullptr;
        } else if (!token_ok) {
          status = 401;
          body = {{"error", {{"code", "unauthorized"}, {"message", "The coding bridge did not accept this request."}}}};
        } else if (req->method == "GET" && req->path == "/ping") {
          status = 200;
          body = {{"ok", true}};
        } else if (req->method == "POST" && req->path == "/op") {
          auto parsed = quarn::util::parse_json(req->body);
          // Text that does not parse becomes null, which perform_bridge_op refuses because it is
          // not an object.
          json request = parsed ? *parsed : json(nullptr);
          op = get_or<std::string>(request, "op", "");
          body = perform_bridge_op(home_, request);
          status = body.contains("error") ? 400 : 200;
        } else if (req->method == "POST" && (req->path == "/coder/approve" || req->path == "/coder/cancel")) {
          auto parsed = quarn::util::parse_json(req->body);
          json request = parsed ? *parsed : json::object();
          // The scenario may refuse an answer or a cancel ("coder.approve", "coder.cancel"), as a
          // helper does for a run that ended meanwhile.
          auto knob = member(member(load_scenario(home_), "bridge_ops"), req->path == "/coder/approve" ? "coder.approve" : "coder.cancel");
          if (auto e = get_or<std::string>(knob, "error", ""); !e.empty())
            body = {{"error", {{"code", get_or<std::string>(knob, "code", "error")}, {"message", e}}}};
          else body = req->path == "/coder/approve" ? approve_coder(request) : cancel_coder(request);
          status = body.contains("error") ? 400 : 200;
        } else if (req->method == "POST" && req->path == "/coder/run") {
          auto parsed = quarn::util::parse_json(req->body);
          json request = parsed && parsed->is_object() ? *parsed : json::object();
          try {
            // Checked before the stream begins, so that a folder outside the roots is answered
            // below as a plain 400.
            auto cwd = folder_param(home_, request, "cwd");
            // Logged here because stream_run sends the answer and closes fd itself, and the return
            // after it skips the logging and closing at the end.
            append_line(home_ / kBridgeLog, quarn::util::write_compact(json{{"at_ms", now_ms()}, {"method", "POST"}, {"path", req->path}, {"origin", origin}, {"status", 200}}));
            stream_run(fd, extra, cwd, request);
            return;
          } catch (const Failure& f) {
            status = 400;
            body = {{"error", {{"code", f.e.code}, {"message", f.e.message}}}};
          }
        } else {
          status = 404;
          body = {{"error", {{"code", "not_found"}, {"message", "The coding bridge has no " + req->path + "."}}}};
        }
        json log = {{"at_ms", now_ms()}, {"method", req->method}, {"path", req->path}, {"origin", origin}, {"status", status}};
        if (!op.empty()) log["op"] = op;
        append_line(home_ / kBridgeLog, quarn::util::write_compact(log));
      }
      std::string text = body.is_null() ? "" : quarn::util::write_compact(body);
      std::string reason = status == 200 ? "OK" : status == 204 ? "No Content" : "Error";
      std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(text.size()) + "\r\n" + extra + "\r\n";
      write_fd(fd, head + text);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }).detach();
  }
}

}  // namespace fake
