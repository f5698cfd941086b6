// The log service with the program's settings: record format, level, rotation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <algorithm>

#include "framework/log.h"
#include "support/self_process.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program's settings (the defaults), without the copy on stdout that would flood the test log.
fw::log::Settings settings_in(const fs::path& dir) {
  fw::log::Settings s;
  s.dir = dir;
  s.base = "quarn";
  s.to_stdout = false;
  return s;
}

}  // namespace

TEST(Log, RecordsAreOneLineEachAtInfoAndAbove) {
  fs::path dir = testing_support::make_temp_dir("quarn-log");
  auto early = fw::log::target("quarn_desktop_lib::early");  // made before the service is set up
  fw::log::configure(settings_in(dir / "logs"));
  auto tray = fw::log::target("quarn_desktop_lib::tray");
  tray->debug("dropped");
  early->trace("dropped too");
  tray->info("tray ready");
  early->warn("careful");
  tray->error("broken");

  std::string text = read_all(dir / "logs" / "quarn.log");
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u) << text;
  const char* tails[] = {"[quarn_desktop_lib::tray][info] tray ready", "[quarn_desktop_lib::early][warning] careful",
                         "[quarn_desktop_lib::tray][error] broken"};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(lines[i].ends_with(tails[i])) << lines[i];
    // The time stamp: "2026-01-02T03:04:05.678+01:00".
    std::string stamp = lines[i].substr(0, lines[i].size() - std::strlen(tails[i]));
    ASSERT_EQ(stamp.size(), 29u) << stamp;
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp[19], '.');
    EXPECT_TRUE(stamp[23] == '+' || stamp[23] == '-') << stamp;
  }
}

TEST(Log, FileRotatesAtTwoMillionBytesKeepingThree) {
  fs::path dir = testing_support::make_temp_dir("quarn-log-rotate");
  fw::log::configure(settings_in(dir));
  auto log = fw::log::target("quarn_desktop_lib::rotation");
  const std::string filler(1000, 'x');
  // About 9 MB: the file rotates four times, so the oldest rotated file is dropped once.
  for (int i = 0; i < 9000; ++i) log->info("{:05} {}", i, filler);

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"quarn.1.log", "quarn.2.log", "quarn.3.log", "quarn.log"}));
  for (const auto& n : names) EXPECT_LE(fs::file_size(dir / n), 2'000'000u) << n;
  // Each rotated file was full: the next record would have crossed the limit.
  EXPECT_GT(fs::file_size(dir / "quarn.1.log"), 2'000'000u - 1100u);
  std::string current = read_all(dir / "quarn.log");
  EXPECT_NE(current.find("08999 "), std::string::npos);
  // Nothing is lost between the current file and the newest rotated one.
  std::string newest = read_all(dir / "quarn.1.log");
  auto at = current.find("] ");
  ASSERT_NE(at, std::string::npos);
  int first_current = std::stoi(current.substr(at + 2, 5));
  EXPECT_NE(newest.find(std::to_string(first_current - 1) + " "), std::string::npos);
}

TEST(Log, UnwritableFolderKeepsLoggingToStdout) {
  fs::path dir = testing_support::make_temp_dir("quarn-log-bad");
  std::ofstream(dir / "file") << "x";
  fw::log::Settings s = settings_in(dir / "file" / "logs");  // a path through a file
  fw::log::configure(s);
  testing::internal::CaptureStdout();
  fw::log::target("quarn_desktop_lib::after")->info("still here");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("still here"), std::string::npos);
}
