// Files the program writes, with something else already under their names: a FIFO (an open
// for writing would wait for a reader for ever), a link to another file (a write through it
// would overwrite that file) or a dangling link (a write through it would create its target).
// Every writer finishes at once, leaves the other file alone and puts a regular file in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

#include "cmds.h"
#include "fakes/node/harness.h"
#include "framework/log.h"
#include "nodeapi.h"
#include "state.h"
#include "supervisor.h"
#include "util/clock.h"
#include "util/files.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

enum class Planted { Fifo, Link, Dangling };

const char* name_of(Planted p) {
  switch (p) {
    case Planted::Fifo: return "fifo";
    case Planted::Link: return "link";
    default: return "dangling link";
  }
}

// Puts p at path; victim is the file a link points at.
void plant(Planted p, const fs::path& path, const fs::path& victim) {
  fs::remove(path);
  switch (p) {
    case Planted::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Planted::Link:
      fake_node::write_text(victim, "the user's own file");
      fs::create_symlink(victim, path);
      break;
    case Planted::Dangling:
      fs::remove(victim);
      fs::create_symlink(victim, path);
      break;
  }
}

// Runs fn on a thread and fails when it is still running after a few seconds; a writer stuck
// in the open of a FIFO is then let go by opening the FIFO's reading end.
void finishes(const std::function<void()>& fn, const std::vector<fs::path>& fifos, const std::string& what) {
  auto done = std::async(std::launch::async, fn);
  if (done.wait_for(5s) == std::future_status::ready) return;
  ADD_FAILURE() << what << " blocked";
  for (const auto& f : fifos) {
    int fd = ::open(f.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
      done.wait_for(2s);
      ::close(fd);
    }
  }
  done.wait();
}

bool regular(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What must hold after a write over a planted name.
void unharmed(Planted p, const fs::path& victim) {
  if (p == Planted::Link) {
    EXPECT_EQ(fake_node::read_text(victim), "the user's own file");
  }
  if (p == Planted::Dangling) {
    EXPECT_FALSE(fs::exists(victim)) << "the link's target was created";
  }
}

constexpr Planted kAll[] = {Planted::Fifo, Planted::Link, Planted::Dangling};

}  // namespace

TEST(HostileFiles, MarkersAndAtomicWritesReplaceWhatIsThereWithoutOpeningIt) {
  fake_node::TempHome dir("hostile-writes");
  fake_node::TempHome elsewhere("hostile-victims");
  const auto victim = elsewhere.file("victim");
  struct Writer {
    const char* what;
    std::function<void()> write;
    fs::path target, planted_at;  // planted_at: the target itself or the temporary name
    bool link_to_a_file_counts = false;  // a marker that only has to exist
  };
  quarn::NodeConfig node = quarn::NodeConfig::with_api_base(dir.path(), "https://api.example.test");
  quarn::AppState state;
  state.data_dir = dir.path();
  state.node_config = node;
  quarn::util::ManualClock clock;
  const std::vector<Writer> writers = {
      {"a marker", [&] { (void)quarn::util::write_file(dir.file("marker"), "1\n"); }, dir.file("marker"), dir.file("marker")},
      {"setup-done", [&] { (void)quarn::mark_setup_done(node); }, dir.file("setup-done"), dir.file("setup-done"), true},
      {"signed-out", [&] { quarn::session_state(state, false); }, dir.file("signed-out"), dir.file("signed-out")},
      {"an atomic write", [&] { (void)quarn::util::write_file_atomically(dir.file("a.json"), "{}"); },
       dir.file("a.json"), dir.file("a.json")},
      {"the stop reason's temporary file",
       [&] { quarn::write_stop_reason(dir.path(), quarn::StopReason::AppQuit, clock); }, dir.file("stop-reason.json"),
       dir.file("stop-reason.json.tmp")},
      {"a fixed temporary name",
       [&] { (void)quarn::util::write_file_atomically(dir.file("c.json"), "{}", dir.file("c.json.tmp")); },
       dir.file("c.json"), dir.file("c.json.tmp")},
  };
  for (const auto& w : writers) {
    for (Planted p : kAll) {
      SCOPED_TRACE(std::string(w.what) + " over a " + name_of(p));
      fs::remove(w.target);
      plant(p, w.planted_at, victim);
      finishes(w.write, {w.planted_at}, w.what);
      unharmed(p, victim);
      if (!(w.link_to_a_file_counts && p == Planted::Link)) {
        EXPECT_TRUE(regular(w.target)) << "no regular file at " << w.target;
      }
      if (w.planted_at != w.target) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(w.planted_at)));
      }
      fs::remove(w.planted_at);
    }
  }
  // Nothing else is left behind in the folder.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(e.path().filename().string().find(".new") == std::string::npos) << e.path();
}

TEST(HostileFiles, ALogFileThatIsNotAFileIsRefusedWithoutBlocking) {
  fake_node::TempHome dir("hostile-log");
  fake_node::TempHome elsewhere("hostile-victims");
  const auto victim = elsewhere.file("victim");
  for (Planted p : kAll) {
    SCOPED_TRACE(name_of(p));
    plant(p, dir.file("quarn.log"), victim);
    finishes([&] { fw::log::configure({.to_stdout = false, .dir = dir.path(), .base = "quarn"}); },
             {dir.file("quarn.log")}, "configuring the log");
    fw::log::target("quarn_desktop_lib")->info("a line that must not land in the planted file");
    unharmed(p, victim);
  }
  fw::log::configure({.to_stdout = true});
}
