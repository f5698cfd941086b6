/*
 * Runs the helper's `login` as a child process and turns its output into the pairing Status that
 * the windows show. start_pairing puts the process in state.pairing_child, two threads read its
 * pipes into one LineChannel, and a Reader on a third thread parses the lines, publishes each
 * change and, once the output ends, reaps the process. The final state comes from the cancel flag
 * and the exit status, not from the lines alone. Cancelling only sets the flag and kills the
 * process; the Reader still does the reaping and publishes the outcome. The detached threads use
 * AppState by reference, so it must outlive them.
 */
#include "pairing.h"

#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/autostart.h"
#include "framework/log.h"
#include "framework/paths.h"
#include "framework/runtime.h"
#include "cmds.h"
#include "env.h"
#include "command.h"
#include "services.h"
#include "state.h"
#include "supervisor.h"
#include "util/io_error.h"
#include "util/utf8.h"
#include "util/utf8.h"

namespace quarn {

using util::trim;

namespace {

auto pairing_log() { return fw::log::target("quarn_desktop_lib::pairing"); }

constexpr std::size_t kPipeBuffer = 8192;
// A "line" longer than this is not pairing output; it is dropped rather than kept growing.
constexpr std::size_t kMaxLine = 1 << 20;

// Compares plain ASCII ranges, so the locale has no say and bytes of multi-byte UTF-8 characters
// do not match.
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Eight letters or digits, or four, "-", four.
bool has_code_shape(std::string_view c) {
  auto all_alnum = [](std::string_view s) {
    for (char ch : s)
      if (!is_alnum(ch)) return false;
    return true;
  };
  // "ABCD1234" passes here; "ABCD-1234" has nine characters with the hyphen at index 4 and passes
  // below. The size is tested before c[4] is read.
  if (c.size() == 8) return all_alnum(c);
  return c.size() == 9 && c[4] == '-' && all_alnum(c.substr(0, 4)) && all_alnum(c.substr(5));
}

// Accepts hex digits and hyphens up to 64 characters, which leaves room for a 36-character UUID.
bool is_pairing_id(std::string_view id) {
  if (id.size() > 64) return false;
  for (char c : id)
    if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// A member of another type counts as missing, so the get below cannot throw on unexpected output.
std::optional<std::string> text_member(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// None means only "not JSON". Valid JSON with an unknown event or a malformed code comes back as
// Ignore, so it is not tried again as plain text.
std::optional<PairingEvent> parse_json_line(std::string_view line) {
  // The last argument turns exceptions off; a syntax error gives a discarded value instead.
  auto v = nlohmann::json::parse(line, nullptr, false);
  if (v.is_discarded()) return std::nullopt;  // read as plain text instead
  PairingEvent e;
  if (!v.is_object()) return e;
  auto event = text_member(v, "event");
  if (event == "code") {
    auto code = text_member(v, "code");
    // The kind is set only after this check, so a malformed code leaves the event as Ignore.
    if (!code || !has_code_shape(*code)) return e;
    e.kind = PairingEvent::Kind::Code;
    e.code = *code;
    e.url = text_member(v, "url");
    // A negative, fractional or text expiresIn is dropped, and the code is still shown without it.
    if (auto it = v.find("expiresIn"); it != v.end() && it->is_number_unsigned()) e.expires_in = it->get<std::uint64_t>();
    // An id of the wrong shape is dropped too; cancel_pairing then ends the login without telling
    // the service.
    if (auto id = text_member(v, "pairingId"); id && is_pairing_id(*id)) e.pairing_id = *id;
  } else if (event == "approved") {
    e.kind = PairingEvent::Kind::Approved;
    if (auto by = v.find("approvedBy"); by != v.end() && by->is_object())
      if (auto email = text_member(*by, "email")) e.approved_by = util::take_chars(*email, 120);
  } else if (event == "error") {
    e.kind = PairingEvent::Kind::Error;
    // The fallback "failed" is not one of the codes failure_status knows, so it becomes the reason
    // as it stands, with the helper's message or the default text.
    e.code = text_member(v, "code").value_or("failed");
    e.message = text_member(v, "message").value_or("");
  }
  return e;
}

PairingEvent parse_plain_line(std::string_view line) {
  PairingEvent e;
  if (auto at = line.find("code "); at != std::string_view::npos) {
    // Takes the longest run of letters, digits and hyphens after "code ". From "Enter code
    // ABCD-1234 now" the run stops at the space with n = 9 and gives "ABCD-1234".
    auto rest = line.substr(at + 5);
    std::size_t n = 0;
    while (n < rest.size() && (is_alnum(rest[n]) || rest[n] == '-')) ++n;
    if (has_code_shape(rest.substr(0, n))) {
      e.kind = PairingEvent::Kind::Code;
      e.code = std::string(rest.substr(0, n));
    }
    return e;
  }
  constexpr std::string_view failed = "Pairing failed: ";
  if (line.starts_with(failed)) {
    auto rest = line.substr(failed.size());
    e.kind = PairingEvent::Kind::Error;
    // "Pairing failed: denied: Not you" gives code "denied" and message "Not you"; without a
    // second ": " the whole rest is the message and the code is "failed".
    if (auto sep = rest.find(": "); sep != std::string_view::npos) {
      e.code = std::string(trim(rest.substr(0, sep)));
      e.message = std::string(trim(rest.substr(sep + 2)));
    } else {
      e.code = "failed";
      e.message = std::string(trim(rest));
    }
    return e;
  }
  if (line.starts_with("Paired as ")) {
    // The plain line yields no approver, so approved_by stays empty on this path.
    e.kind = PairingEvent::Kind::Approved;
  } else if (line.find("unrecognized arguments") != std::string_view::npos && line.find("--json") != std::string_view::npos) {
    e.kind = PairingEvent::Kind::HelperLacksJson;
  }
  return e;
}

// --- the login's output ------------------------------------------------------------------

// Lines from both pipes, in arrival order; closed once both readers have ended.
class LineChannel {
 public:
  // The count must equal the number of read_pipe threads, each of which calls writer_done once;
  // with a higher count, pop would wait for ever.
  explicit LineChannel(int writers) : writers_(writers) {}
  void push(std::string line) {
    {
      std::lock_guard lk(m_);
      lines_.push_back(std::move(line));
    }
    // Notifying after the lock is released lets the woken reader take the mutex at once.
    cv_.notify_one();
  }
  void writer_done() {
    {
      std::lock_guard lk(m_);
      --writers_;
    }
    cv_.notify_all();
  }
  // The next line; none once every writer has ended and the lines are used up.
  std::optional<std::string> pop() {
    std::unique_lock lk(m_);
    // Waiting lines come before the end: with writers_ at 0 and two lines queued, pop returns both
    // and only then none.
    cv_.wait(lk, [&] { return !lines_.empty() || writers_ == 0; });
    if (lines_.empty()) return std::nullopt;
    auto line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  int writers_;
};

void deliver(std::string& line, LineChannel& ch) {
  // Handles "\r\n" line ends, since the split is on "\n" alone.
  if (line.ends_with('\r')) line.pop_back();
  // A line that is not text is skipped; the lines after it (the code among them) still count.
  if (util::is_valid_utf8(line)) ch.push(std::move(line));
}

// One pipe, line by line, until its end or a read error.
void read_pipe(int fd, std::shared_ptr<LineChannel> ch) {
  std::string pending;
  bool dropping = false;  // inside an over-long line
  char buf[kPipeBuffer];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is not the end of the pipe.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    for (;;) {
      auto nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        // Keeps an unfinished line for the next read: "abc" followed by "def\nxy" delivers
        // "abcdef" and leaves "xy" pending.
        if (!dropping) pending.append(chunk);
        if (pending.size() > kMaxLine) {
          pending.clear();
          dropping = true;
        }
        break;
      }
      if (!dropping) {
        pending.append(chunk.substr(0, nl));
        deliver(pending, *ch);
      }
      // deliver may have moved the text out or left it in place; clearing gives a known empty
      // string either way. The newline also ends the dropping of an over-long line.
      pending.clear();
      dropping = false;
      chunk.remove_prefix(nl + 1);
    }
  }
  // A last line without a newline still counts.
  if (!pending.empty() && !dropping) deliver(pending, *ch);
  ::close(fd);
  // Must come after the last deliver and be reached on every way out, because the Reader reaps the
  // login only when both pipes have reported their end.
  ch->writer_done();
}

std::mutex g_start_m;  // one pair_start at a time: the check and the start go together

// Starts `login` with both output pipes read into a new channel; the process goes into the
// application's pairing slot.
std::expected<std::shared_ptr<LineChannel>, std::string> spawn_login(AppState& state, const PairingDeps& deps,
                                                                     const std::filesystem::path& program, bool json,
                                                                     bool force) {
  std::vector<std::string> args = {"login"};
  if (json) args.push_back("--json");
  if (force) args.push_back("--force");
  args.insert(args.end(), {"--api", std::string(without_trailing_slashes(state.environment.api_base_url.text()))});
  args.insert(args.end(), {"--edge", std::string(without_trailing_slashes(state.environment.edge_base_url.text()))});
  if (state.server_choice && state.server_choice->origin.starts_with("http://")) args.push_back("--lan-http");
  args.insert(args.end(), {"--name", deps.computer_name});

  auto run = HelperRun::start(program, state.node_config.home, args, {.out = true, .err = true});
  if (!run) return std::unexpected("Could not start the Quarn AI helper: " + util::io_error_kind(run.error().code));
  // The reader threads take over both descriptors, and read_pipe closes them.
  int out = run->take_out(), err = run->take_err();
  // The slot is filled before the channel is returned, so the process is there for reap_login when
  // the output ends.
  state.pairing_child.with([&](std::optional<HelperProcess>& slot) { slot = std::move(run->process()); });
  auto ch = std::make_shared<LineChannel>(2);
  std::thread(read_pipe, out, ch).detach();
  std::thread(read_pipe, err, ch).detach();
  return ch;
}

// Takes the login out of the slot and waits for it; the wait status, none when there was no
// process or the wait failed.
std::optional<int> reap_login(AppState& state) {
  // The process leaves the slot before the wait. From then on kill_pairing_login finds nothing to
  // kill and start_pairing no longer sees a pairing in progress.
  auto child = state.pairing_child.with([](std::optional<HelperProcess>& slot) { return std::exchange(slot, std::nullopt); });
  if (!child) return std::nullopt;
  return child->wait_status();
}

// Follows one pairing to its end on its own thread. It holds copies of the deps and the program
// path because start_pairing returns long before it finishes.
struct Reader {
  AppState& state;
  PairingDeps deps;
  std::filesystem::path program;
  bool restore_helper;  // a forced pairing stopped a helper that must run again unless paired anew

  void publish(const Status& s) { publish_pairing_status(state, *state.services, s); }

  std::optional<std::uint64_t> now_ms() {
    auto since = state.services->clock().wall_now().time_since_epoch();
    // A clock set before 1970 would turn into a huge unsigned number, so the time is left out.
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

  // The loop runs at most twice: once with --json and, if the helper rejects that option, once
  // more on its plain output.
  void run(std::shared_ptr<LineChannel> ch) {
    bool first_run = true;
    for (;;) {
      bool code_shown = false, lacks_json = false;
      std::optional<PairingEvent> last_error;
      while (auto line = ch->pop()) {
        auto e = parse_pairing_line(*line);
        switch (e.kind) {
          case PairingEvent::Kind::Code: {
            // Only the first code of a run is shown; later ones are ignored.
            if (code_shown) break;
            Status s;
            s.state = "code";
            s.code = e.code;
            s.url = e.url;
            s.expires_in = e.expires_in;
            s.shown_at = now_ms();
            s.pairing_id = e.pairing_id;
            publish(s);
            code_shown = true;
            break;
          }
          case PairingEvent::Kind::Approved: {
            auto current = read_pairing_status(state);
            // An approval counts only while a code is showing, so repeated ones change nothing.
            // Editing the stored status keeps its code and url; "done" still waits for exit status
            // 0.
            if (!code_shown || current.state != "code") break;
            current.state = "approved";
            current.approved_by = e.approved_by;
            publish(current);
            break;
          }
          case PairingEvent::Kind::Error: last_error = e; break;
          case PairingEvent::Kind::HelperLacksJson: lacks_json = true; break;
          case PairingEvent::Kind::Ignore: break;
        }
      }
      auto status = reap_login(state);
      // Read and cleared in one step after the reap, because kill_pairing_login sets the flag only
      // while the slot holds a process.
      bool cancelled = state.pairing_cancelled.exchange(false);

      if (first_run && lacks_json && !cancelled && !code_shown) {
        pairing_log()->info("the helper does not know `login --json`: reading its plain output");
        // Stops a second refusal from starting yet another login. The status stays "starting"
        // during the switch, as nothing is published here.
        first_run = false;
        auto next = spawn_login(state, deps, program, false, false);
        if (!next) {
          finish_failed(failure_status("failed", next.error()));
          return;
        }
        ch = *next;
        continue;
      }

      // Tested before the exit status, since a killed login would otherwise be shown as "failed".
      if (cancelled || !status) {
        finish_failed(Status{.state = "cancelled"});
      } else if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        // The last error the helper reported is more exact than its exit status. Without one, exit
        // status 2 means "expired", and other statuses or death by a signal mean "failed" with the
        // default message.
        if (last_error)
          finish_failed(failure_status(last_error->code, last_error->message));
        else
          finish_failed(failure_status(WIFEXITED(*status) && WEXITSTATUS(*status) == 2 ? "expired" : "failed", ""));
      } else {
        succeed();
      }
      pairing_log()->info("pairing finished");
      return;
    }
  }

  // Also used for "cancelled", so every unsuccessful end brings back a helper that a forced
  // pairing stopped.
  void finish_failed(const Status& s) {
    // The helper stopped for this pairing runs again as it did before.
    if (restore_helper) send_to_supervisor(state, SupCmd::Start);
    publish(s);
  }

  void succeed() {
    // The home files are brought up to date before the restart is sent. restore_helper is not
    // needed here, as Restart is sent in either case.
    clear_revoked(state.node_config);
    (void)mark_setup_done(state.node_config);
    send_to_supervisor(state, SupCmd::Restart);
    // The marker is written once, so a later pairing does not turn launch at login back on after
    // the user switched it off. A failure to enable it is logged and the pairing still succeeds.
    if (mark_autostart_set(state.node_config) && deps.enable_autostart)
      if (auto enabled = deps.enable_autostart(); !enabled)
        pairing_log()->info("launch at login not enabled: {}", enabled.error());
    // Starts from an empty Status so the used code and url disappear; only the approver is carried
    // over, read before publish replaces the stored status.
    Status done;
    done.state = "done";
    done.approved_by = read_pairing_status(state).approved_by;
    publish(done);
  }
};

// One POST of a small JSON body within limit; the answer does not matter.
void post_json(const std::string& url, const std::string& body, std::chrono::milliseconds limit) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "content-type: application/json"), curl_slist_free_all);
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which is needed in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // libcurl does not copy this text, so body must stay alive until curl_easy_perform returns.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  // Without a write function libcurl prints the answer to stdout. Returning the full size reports
  // it as consumed; a smaller number would abort the transfer. The plus sign makes the lambda a
  // plain function pointer, as the variadic call needs.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t n, void*) { return size * n; });
  // Only transport errors land here; an HTTP error status still counts as CURLE_OK.
  if (auto rc = curl_easy_perform(c); rc != CURLE_OK)
    pairing_log()->info("pairing cancel not delivered: {}", curl_easy_strerror(rc));
}

}  // namespace

// Unset members are left out rather than sent as null. pairing_id is not included: it stays in the
// stored status, where cancel_pairing reads it.
nlohmann::ordered_json Status::to_json() const {
  nlohmann::ordered_json j;
  j["state"] = state;
  if (code) j["code"] = *code;
  if (url) j["url"] = *url;
  if (reason) j["reason"] = *reason;
  if (message) j["message"] = *message;
  if (expires_in) j["expiresIn"] = *expires_in;
  if (shown_at) j["shownAt"] = *shown_at;
  if (approved_by) j["approvedBy"] = *approved_by;
  return j;
}

PairingEvent parse_pairing_line(std::string_view raw) {
  auto line = trim(raw);
  // A line that opens with "{" but is not valid JSON falls through to the plain reading.
  if (line.starts_with('{'))
    if (auto e = parse_json_line(line)) return *e;
  return parse_plain_line(line);
}

// The known codes get fixed texts and ignore the helper's message; "pairing_expired" is reported
// as "expired". Any other code becomes the reason itself.
Status failure_status(std::string_view code, std::string_view message) {
  Status s;
  s.state = "failed";
  if (code == "expired" || code == "pairing_expired") {
    s.reason = "expired";
    s.message = "The code expired before it was approved. Try again.";
  } else if (code == "denied") {
    s.reason = "denied";
    s.message = "The code was declined on your other device. Try again if that was a mistake.";
  } else if (code == "already_paired") {
    s.reason = "already_paired";
    s.message = "This computer is already connected. Reconnect to connect it again with this account.";
  } else {
    s.reason = std::string(code);
    s.message = message.empty() ? "Pairing did not finish. Check your internet connection and try again."
                                : std::string(message);
  }
  return s;
}

Status read_pairing_status(AppState& state) { return state.pairing_status.get(); }

void publish_pairing_status(AppState& state, ShellServices& services, const Status& status) {
  // Stored before it is sent, so pair_status after the event never answers an older state.
  state.pairing_status.set(status);
  services.emit_to_app_windows("pairing", nlohmann::json(status.to_json()));
}

std::expected<void, std::string> start_pairing(AppState& state, const PairingDeps& deps, bool force) {
  std::lock_guard lk(g_start_m);
  if (state.pairing_child.with([](const std::optional<HelperProcess>& c) { return c.has_value(); }))
    return std::unexpected("Pairing is already in progress.");
  // Looked up before anything is stopped, so a missing helper program leaves the running state as
  // it was.
  auto program = helper_program(deps.find_node_bin ? deps.find_node_bin() : std::nullopt);
  if (!program) return std::unexpected(program.error());
  // Cleared before the login starts; clearing it afterwards could wipe out a cancel meant for the
  // new login.
  state.pairing_cancelled.store(false);
  // A helper the user paused stays paused; one running is stopped for the login and comes back.
  bool restore = false;
  if (force) {
    // Must be read before Stop is sent, as it records whether the helper was paused beforehand.
    restore = helper_state(state) != SupState::Paused;
    send_to_supervisor(state, SupCmd::Stop);
  }
  auto ch = spawn_login(state, deps, *program, true, force);
  if (!ch) {
    // No Reader exists yet to bring the helper back, so it is done here.
    if (restore) send_to_supervisor(state, SupCmd::Start);
    return std::unexpected(ch.error());
  }
  // Published before the Reader starts; otherwise "starting" could overwrite a "code" status
  // already shown.
  publish_pairing_status(state, *state.services, Status{.state = "starting"});
  std::thread([reader = Reader{state, deps, *program, restore}, ch = *ch]() mutable { reader.run(ch); }).detach();
  return {};
}

void cancel_pairing(AppState& state, const PairingDeps& deps) {
  auto current = read_pairing_status(state);
  // Once approved, the service is no longer told, but the login is still killed below.
  if ((current.state == "starting" || current.state == "code") && current.pairing_id) {
    auto url = std::string(without_trailing_slashes(state.environment.api_base_url.text())) + "/v1/nodes/pair/cancel";
    auto body = nlohmann::json{{"pairingId", *current.pairing_id}}.dump();
    // The request may block for up to cancel_limit, so it runs on the pool with its own copies of
    // the url and body.
    fw::blocking_pool().post([url, body, limit = deps.cancel_limit] { post_json(url, body, limit); });
  }
  std::thread([&state] { kill_pairing_login(state); }).detach();
}

void kill_pairing_login(AppState& state) {
  state.pairing_child.with([&](std::optional<HelperProcess>& slot) {
    if (!slot) return;
    // Set before the kill, so the Reader finds it when the output ends. With an empty slot the
    // flag is not touched.
    state.pairing_cancelled.store(true);
    slot->kill();  // stays in the slot: the reader reaps it
  });
}

namespace {

const PairingDeps& program_deps() {
  // Built once on first use, so the computer name is fixed for the program's run, while
  // find_node_bin keeps its default and is called at every start.
  static const PairingDeps deps = [] {
    PairingDeps d;
    d.computer_name = computer_name();
    d.enable_autostart = []() -> std::expected<void, std::string> {
      const auto* service = fw::autostart::service();
      if (!service) return std::unexpected("launch at login is not available");
      return enable_autostart(*service);
    };
    return d;
  }();
  return deps;
}

}  // namespace

void register_pairing_commands() {
  register_command("pair_start", Run::Sync, [](Invocation& inv) {
    bool force = inv.args.opt_bool("force").value_or(false);
    if (auto started = start_pairing(inv.state, program_deps(), force); !started)
      return fw::Reply::fail(started.error());
    // The null reply says only that the login started; the outcome arrives through "pairing"
    // events or pair_status.
    return fw::Reply::json(nullptr);
  });
  register_command("pair_cancel", Run::Sync, [](Invocation& inv) {
    cancel_pairing(inv.state, program_deps());
    return fw::Reply::json(nullptr);
  });
  register_command("pair_status", Run::Sync, [](Invocation& inv) {
    return fw::Reply::json(nlohmann::json(read_pairing_status(inv.state).to_json()));
  });
}

std::string computer_name(const EnvLookup& env) {
  auto usable = [](const std::string& raw) -> std::optional<std::string> {
    // An unusable name moves on to the next source: a COMPUTERNAME of only spaces leads to
    // HOSTNAME, then to the system's name.
    if (!util::is_valid_utf8(raw)) return std::nullopt;
    std::string_view t = util::trim(raw);
    if (t.empty()) return std::nullopt;
    return util::take_chars(t, 60);
  };
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"})
    if (auto v = env(name))
      if (auto n = usable(*v)) return *n;
  if (auto n = usable(fw::paths::computer_name())) return *n;
  return "My computer";
}

}  // namespace quarn
