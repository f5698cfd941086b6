// Deep links: URL normalisation, which texts are deep links, the deep-link service, delivery to
// the main window's page, and the desktop entry that claims the schemes.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/deep_link.h"
#include "framework/log.h"
#include "lib/deeplinks.h"
#include "state.h"
#include "support/e2e.h"
#include "support/self_process.h"
#include "support/window_harness.h"
#include "util/files.h"
#include "windows.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::run_js;
using testing_support::spin_until;

namespace {

class LogCapture {
 public:
  LogCapture() : logger_(fw::log::target("quarn_desktop_lib")), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    sink_->set_pattern("%v");
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() { std::erase(logger_->sinks(), sink_); }
  std::string text() const { return out_.str(); }
  std::size_t count(const std::string& line) const {
    std::size_t n = 0;
    for (auto at = text().find(line); at != std::string::npos; at = text().find(line, at + 1)) ++n;
    return n;
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace

// Expected values follow the URL standard as it stands (browsers' parsers still differ on a few).
TEST(DeepLinkUrls, NormalisedAsTheUrlStandardDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"quarn://auth/callback?exchange=abc", "quarn://auth/callback?exchange=abc"},
      {"QUARN://Auth/Callback?x=1#Frag", "quarn://Auth/Callback?x=1#Frag"},
      {"  quarn://x/a b?c d#e f  ", "quarn://x/a%20b?c%20d#e%20f"},
      {"quarn://x/a\tb\nc", "quarn://x/abc"},
      {"ferolt:open?q=hello world", "ferolt:open?q=hello%20world"},
      {"quarn:", "quarn:"},
      {"quarn:/a/../b", "quarn:/b"},
      {"quarn:/.//a", "quarn:/.//a"},
      {"quarn:/..//a", "quarn:/.//a"},
      {"quarn://x/a/./b/../../c", "quarn://x/c"},
      {"quarn://x/a/%2e%2E/c/.", "quarn://x/c/"},
      {"quarn://x/..", "quarn://x/"},
      {"quarn://x/a/..", "quarn://x/"},
      {"quarn://user:pa:ss@host:0080/p", "quarn://user:pa%3Ass@host:80/p"},
      {"quarn://a@b@host/", "quarn://a%40b@host/"},
      {"quarn://a^b:c^d@host/", "quarn://a%5Eb:c%5Ed@host/"},
      {"quarn://@host/", "quarn://host/"},
      {"quarn://host:/p", "quarn://host/p"},
      {"quarn://host:65535/", "quarn://host:65535/"},
      {"quarn://[0:0:0:0:0:0:0:1]:8080/", "quarn://[::1]:8080/"},
      {"quarn://[1:0:0:2:0:0:0:3]/", "quarn://[1:0:0:2::3]/"},
      {"quarn://[2001:DB8::]/", "quarn://[2001:db8::]/"},
      {"quarn://ho%20st/", "quarn://ho%20st/"},
      {"quarn://h\xc3\xa9/\xc3\xbc?\xc3\xa4#\xc3\xb6", "quarn://h%C3%A9/%C3%BC?%C3%A4#%C3%B6"},
      {"quarn://x/{a}^`|<>\"", "quarn://x/%7Ba%7D%5E%60|%3C%3E%22"},
      {"quarn://x/?'\"<>`{}", "quarn://x/?'%22%3C%3E`{}"},
      {"quarn://x/#'\"<>`{}", "quarn://x/#'%22%3C%3E%60{}"},
      {"quarn:a b ?x", "quarn:a b ?x"},
      {"quarn:\x01x", "quarn:%01x"},
      {"quarn://x/a\\b", "quarn://x/a\\b"},
      {"quarn://", "quarn://"},
      {"quarn:///p", "quarn:///p"},
      {"qu+a.r-n://x", "qu+a.r-n://x"},
      // Not URLs.
      {"quarn://x\\y/", nullptr},
      {"quarn://host:65536/", nullptr},
      {"quarn://host:8a/", nullptr},
      {"quarn://a b/", nullptr},
      {"quarn://h|x/", nullptr},
      {"quarn://h<x/", nullptr},
      {"quarn://[::1/", nullptr},
      {"quarn://[zz]/", nullptr},
      {"quarn://user@/", nullptr},
      {"quarn://:80/", nullptr},
      {"1quarn://x", nullptr},
      {"quarn//x", nullptr},
      {"qu arn://x", nullptr},
      {"", nullptr},
      {"quarn://x/\xff", nullptr},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    auto url = fw::parse_url(in);
    if (!want) {
      EXPECT_FALSE(url.has_value());
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href, want);
    // Normalising twice changes nothing.
    EXPECT_EQ(fw::parse_url(url->href)->href, want);
  }
  EXPECT_EQ(fw::parse_url("HTTPS://example.org/x")->scheme, "https");
}

TEST(DeepLinkUrls, OnlyOwnSchemesWithinTheLimitAreDeepLinks) {
  const std::string head = "quarn://x/";
  const std::string at_limit = head + std::string(quarn::kMaxDeepLinkBytes - head.size(), 'a');
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"quarn://auth/callback?exchange=1", "quarn://auth/callback?exchange=1"},
      {"FEROLT://chat?q=hi", "ferolt://chat?q=hi"},
      {"Quarn:connect-computer", "quarn:connect-computer"},
      {at_limit, at_limit},
      {at_limit + "a", std::nullopt},
      {"https://quarn.ai/app", std::nullopt},
      {"mailto:someone@example.org", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"quarnx://x", std::nullopt},
      {"quarn", std::nullopt},
      {"quarn://a b", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_EQ(quarn::parse_deep_link(text), want);
  }
  // The limit is on the text as given: one that only grows past it when normalised still counts.
  const std::size_t spaces = quarn::kMaxDeepLinkBytes - head.size() - 1;
  EXPECT_EQ(quarn::parse_deep_link(head + std::string(spaces, ' ') + "a")->size(), head.size() + 3 * spaces + 1);
}

TEST(DeepLinkService, RaisesTheLinksOfRegisteredSchemesAmongTheArguments) {
  const std::vector<std::string> launch = {"quarn://not-the-program", "--minimized", "QUARN://a", "https://b",
                                           "ferolt:c d", "quarnx://e"};
  fw::DeepLinks links({"ferolt", "Quarn"}, launch);
  EXPECT_EQ(links.current(), (std::vector<std::string>{"quarn://a", "ferolt:c d"}));

  std::vector<std::string> heard;
  links.listen([&](const std::string& payload) { heard.push_back(payload); });
  links.raise(std::vector<std::string>{"quarn-ai", "https://x", "--minimized"});
  EXPECT_TRUE(heard.empty());
  links.raise(std::vector<std::string>{"quarn-ai", "ferolt://chat", "quarn://x/a b"});
  EXPECT_EQ(heard, (std::vector<std::string>{R"(["ferolt://chat","quarn://x/a%20b"])"}));
}

// In the real main window: links reach its page as "deep-link" events once it is ready, in
// order; other texts never reach it and only leave a warning; no link is ever logged.
TEST(DeepLinkWindow, LinksReachTheMainWindowPage) {
  auto& app = testing_support::test_app();
  quarn::register_app_state(std::make_unique<quarn::AppState>());
  quarn::AppState& state = *quarn::app_state();
  LogCapture log;

  // Started with a link (and minimised): the main window comes up for it.
  quarn::install_deep_link_service({"ferolt", "quarn"}, {"quarn-ai", "--minimized", "QUARN://Auth/callback?exchange=s3cret"});
  quarn::handle_launch_links(app);
  fw::WebWindow* main = app.window(quarn::kMainLabel);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->visible());

  // Payloads that are not lists of URLs change nothing and log nothing.
  main->hide();
  for (const char* payload : {"not json", R"({"a": 1})", R"(["quarn://ok", 5])", R"(["quarn://ok", "not a url"])",
                              R"("quarn://ok")"})
    quarn::on_deep_link_event(app, payload);
  EXPECT_EQ(log.count("deep link"), 1u) << log.text();
  // URLs of other schemes are dropped, each with a warning, and do not bring the window up.
  quarn::on_deep_link_event(app, R"(["https://example.org/s3cret", "mailto:s3cret@example.org", "file:///s3cret"])");
  EXPECT_EQ(log.count("ignored an unknown deep link"), 3u);
  EXPECT_FALSE(main->visible());

  // A later start: its link comes through, the oversized one does not.
  const std::string oversized = "quarn://x/s3cret" + std::string(quarn::kMaxDeepLinkBytes, 'a');
  quarn::deep_link_service().raise(std::vector<std::string>{"quarn-ai", "ferolt://chat?q=s3cret here", oversized});
  EXPECT_TRUE(main->visible());
  EXPECT_EQ(log.count("ignored an unknown deep link"), 4u);

  // The page reports ready: the held events arrive in order.
  ASSERT_TRUE(spin_until([&] { return testing_support::page_listens(main); }));
  EXPECT_EQ(run_js(main, "return window.events;"), json::array());
  quarn::flush_main_events(app, state);
  ASSERT_TRUE(spin_until([&] { return run_js(main, "return window.events.length;") == 2; }));
  EXPECT_EQ(run_js(main, "return window.events;"),
            json::parse(R"([["deep-link", "quarn://Auth/callback?exchange=s3cret"],
                            ["deep-link", "ferolt://chat?q=s3cret%20here"]])"));

  EXPECT_EQ(log.count("passing a quarn deep link to the main window"), 1u);
  EXPECT_EQ(log.count("passing a ferolt deep link to the main window"), 1u);
  EXPECT_EQ(log.text().find("s3cret"), std::string::npos) << log.text();
  testing_support::close_all_windows();
}

// The entry claims both schemes, and its Exec line starts the program with the link as its one
// argument, even from a folder whose name needs quoting.
TEST(DesktopEntry, ClaimsTheSchemesAndStartsTheProgramWithTheLink) {
  fs::path home = testing_support::make_temp_dir("deeplink");
  fs::path bin_dir = home / "odd $`\"\\ 'name";
  fs::create_directories(bin_dir);
  fs::path exe = bin_dir / "quarn-ai";
  std::ofstream(exe) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
  fs::permissions(exe, fs::perms::owner_all);

  // A bare environment: the test's own folders must not reach the script.
  std::string script = std::string(QUARN_SOURCE_DIR) + "/scripts/install-desktop-entry";
  fs::path log = home / "install.log";
  e2e::Child install({"/usr/bin/env", "-i", "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                      "XDG_CONFIG_HOME=" + (home / "config").string(), "PATH=/usr/bin:/bin", script, exe.string()},
                     {}, log);
  auto status = install.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << quarn::util::read_file(log).value_or("");

  fs::path entry = home / "data/applications/quarn-ai.desktop";
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr);
  gchar** types = g_desktop_app_info_get_string_list(info, "MimeType", nullptr);
  std::vector<std::string> mime(types, types + g_strv_length(types));
  g_strfreev(types);
  EXPECT_EQ(mime, (std::vector<std::string>{"x-scheme-handler/quarn", "x-scheme-handler/ferolt"}));

  GList uris{const_cast<char*>("quarn://auth/callback?exchange=a%20b&x=$HOME"), nullptr, nullptr};
  GError* err = nullptr;
  ASSERT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &err)) << (err ? err->message : "");
  g_object_unref(info);
  fs::path args = exe.string() + ".args";
  ASSERT_TRUE(spin_until([&] { return fs::exists(args) && fs::file_size(args) > 0; }, std::chrono::seconds(10)));
  std::ifstream in(args);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "quarn://auth/callback?exchange=a%20b&x=$HOME\n");

  // The user's default handler for both schemes, where xdg-utils is installed.
  if (fs::exists("/usr/bin/xdg-mime")) {
    std::ifstream list(home / "config/mimeapps.list");
    std::string text((std::istreambuf_iterator<char>(list)), {});
    EXPECT_NE(text.find("x-scheme-handler/quarn=quarn-ai.desktop"), std::string::npos) << text;
    EXPECT_NE(text.find("x-scheme-handler/ferolt=quarn-ai.desktop"), std::string::npos) << text;
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}
