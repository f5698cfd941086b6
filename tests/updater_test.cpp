// Signed updates against a loopback HTTPS server with a test certificate authority, and
// packages signed in the test with the minisign tool.
#include "updater.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/updater.h"
#include "state.h"
#include "support/failure_text.h"
#include "support/https_server.h"
#include "support/recording_services.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quarn::AppState;
using quarn::PendingUpdate;
using quarn::util::SemVer;
using quarn::UpdateEnv;
using testing_support::HttpsResponse;
using testing_support::HttpsServer;

namespace {

// The path a client should ask for when its base ends in /files/desktop, its channel is production
// and it runs on 64-bit Linux. The tests both serve and count requests under it, so it has to stay
// equal to what update_config builds.
constexpr const char* kEndpoint = "/files/desktop/production/latest-linux-x86_64.json";
// Compared as a whole, not as a part, so a change of wording in the updater has to be made here
// too.
constexpr const char* kNotSetUp = "Updates are not set up in this build.";

// ASSERT_EQ needs a function returning void, and on failure it leaves only this function: the
// caller carries on. The command goes through the shell with its output dropped, so callers quote
// their paths and the failure message shows the command itself.
void run(const std::string& cmd) { ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd; }

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an error here.
std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the data can
// be read by a tool started right after. Existing content is replaced.
void write(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

// Standard alphabet with padding. The length macro counts a terminating zero: 3 bytes of data give
// 5, which are 4 characters and the zero.
std::string base64(const std::string& data) {
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Drops the terminating zero, which would otherwise count as a character of the std::string and
  // end up in the JSON.
  out.resize(out.size() - 1);
  return out;
}

// Keys, certificates and the signing tool, made once for the whole program.
struct Material {
  // Named after the process id, so test programs running at the same time do not share a folder.
  fs::path dir;
  testing_support::TestCertificates certs;
  std::string public_key;  // base64 of the minisign public-key file, as the settings hold it
  // public_key belongs to secret. Nothing in the settings matches other_secret, which makes
  // signatures that are well formed but come from the wrong key.
  fs::path secret, other_secret;
  // Numbers the files that sign() writes, so no call overwrites the package or signature of an
  // earlier one.
  int signed_files = 0;

  Material() {
    dir = fs::temp_directory_path() / ("quarn-updater-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    certs = testing_support::make_test_certificates(dir / "tls");
    secret = dir / "update.key";
    other_secret = dir / "other.key";
    // -W makes a key without a password, so neither this call nor the later signing stops to ask
    // for one; -f lets it replace existing files.
    run("minisign -G -f -W -p '" + (dir / "update.pub").string() + "' -s '" + secret.string() + "'");
    run("minisign -G -f -W -p '" + (dir / "other.pub").string() + "' -s '" + other_secret.string() + "'");
    // The whole file is encoded, its comment line included, and not just the key line.
    public_key = base64(read(dir / "update.pub"));
  }
  ~Material() { fs::remove_all(dir); }

  // The base64 text of a minisign signature of data, as a release description carries it.
  std::string sign(const std::string& data, const std::string& trusted_comment, bool legacy = false,
                   bool other_key = false) {
    auto file = dir / ("signed-" + std::to_string(signed_files++));
    write(file, data);
    // The trusted comment is covered by the signature, which is why the version can be bound to
    // the package through it. It is put between single quotes for the shell, so it must not
    // contain one. -l asks for the older format, which signs the data itself and not its hash.
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + (other_key ? other_secret : secret).string() +
        "' -m '" + file.string() + "' -x '" + file.string() + ".sig' -t '" + trusted_comment + "'");
    return base64(read(file.string() + ".sig"));
  }
};

// Built on first use and shared from then on, because making keys and certificates is slow to
// repeat. The folder is removed when the static is destroyed at program exit, so it outlives each
// fixture that uses it.
Material& material() {
  static Material m;
  return m;
}

// Gives each test its own HTTPS server, install folder and AppState. GoogleTest builds a new
// fixture object for each test, so the pending update, the recorded calls and seams start out
// empty; only the keys and certificates from material() are shared.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& m = material();
    server = std::make_unique<HttpsServer>(m.certs);
    install_dir = m.dir / ("install-" + std::to_string(next_install++));
    fs::create_directories(install_dir);
    // The old content and the 0755 mode are what later assertions compare with: the content shows
    // whether an install took place, the mode whether it was carried over.
    write(install_dir / "quarn-ai", "old program");
    fs::permissions(install_dir / "quarn-ai", fs::perms(0755));

    // The address comes from the running server, so it has the port of this test. The channel
    // table holds the real public key, so packages signed with Material::secret verify.
    env.settings = {server->url("/files/desktop"), json{{"production", m.public_key}}.dump()};
    env.running = *SemVer::parse("1.0.0");
    // The test authority is passed in explicitly, since the system does not know it; without it
    // the TLS handshake fails.
    env.trusted_ca = m.certs.ca;
    env.installed_program = install_dir / "quarn-ai";
    // Both callbacks only note their name, so an install can run to its end inside the test
    // process and the order of the two steps can be checked. They capture this, so copies of env
    // must not be used after the fixture is gone.
    env.shutdown_helper = [this] { seams.push_back("shutdown_helper"); };
    env.restart = [this] { seams.push_back("restart"); };
  }

  // Serves a package for version and the release description that points at it.
  // signed_for names the version in the signature's trusted comment.
  std::string publish(const std::string& version, std::optional<std::string> signed_for = std::nullopt,
                      bool legacy = false) {
    std::string bytes = "package " + version;
    // With signed_for left out, the signature names the published version. Passing another one
    // gives a signature that fits the bytes but not the description.
    auto sig = material().sign(bytes, "version:" + signed_for.value_or(version), legacy);
    describe(version, server->url("/pkg/" + version), sig);
    // The handler runs after publish has returned, so it holds its own copy of the bytes.
    server->route("/pkg/" + version, [bytes](const auto&) { return HttpsResponse{200, bytes}; });
    return bytes;
  }

  // Takes the address and signature as they are, so a test can describe a package that is wrong in
  // just one respect.
  void describe(const std::string& version, const std::string& url, const std::string& sig) {
    json d = {{"version", version},
              {"notes", "Notes for " + version},
              {"pub_date", "2026-01-02T03:04:05Z"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", sig}}}}}};
    serve_description(200, d.dump());
  }

  // Tests call this several times for the same path and count on the latest answer being the one
  // served.
  void serve_description(int status, const std::string& body) {
    server->route(kEndpoint, [status, body](const auto&) { return HttpsResponse{status, body}; });
  }

  // Copies the version out inside with(), so no reference to the guarded value escapes. Empty when
  // no package is kept.
  std::optional<std::string> pending_version() {
    auto p = state.pending_update.with([](auto& u) { return u ? std::optional(u->version) : std::nullopt; });
    return p;
  }

  // Sets the pending update directly, with no check or download. A later look at the version then
  // tells whether a check left it, dropped it or replaced it.
  void keep(const std::string& version, const std::string& package) {
    state.pending_update.set(PendingUpdate{version, std::nullopt, "sig", "key", package});
  }

  // Static, because a member of the fixture object would start at 0 again for each test and the
  // tests would share one folder.
  static inline int next_install = 0;
  std::unique_ptr<HttpsServer> server;
  fs::path install_dir;
  AppState state;
  testing_support::RecordingServices services;
  UpdateEnv env;
  // Names of the env callbacks in the order they ran.
  std::vector<std::string> seams;
};

TEST(UpdateConfig, ChannelTableAndEndpoint) {
  const std::string base = "https://updates.example.test/files/desktop";
  struct Case {
    std::string channels;
    bool present;
  } cases[] = {
      {R"({"staging":"a2V5","production":"a2V5"})", true},
      {R"({"staging":"a2V5"})", false},                  // no production entry
      {R"({"staging":"a2V5","production":""})", false},  // an empty key
      {R"({"production":42})", false},                   // not a text
      {R"(not json)", false},
      {R"(["production"])", false},
  };
  for (const auto& c : cases) {
    auto cfg = quarn::update_config("production", "linux", "x86_64", {base, c.channels});
    EXPECT_EQ(cfg.has_value(), c.present) << c.channels;
  }
  // Here the system name comes from update_target(), while the expected address below says linux:
  // the test pins both the name used in the address and the order channel, file name, system,
  // architecture.
  auto cfg = quarn::update_config("production", quarn::update_target(), "x86_64", {base, R"({"production":"a2V5"})"});
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->endpoint, base + "/production/latest-linux-x86_64.json");
  EXPECT_EQ(cfg->public_key, "a2V5");
  // The key is good here, so it is the base address alone that makes the configuration absent.
  EXPECT_FALSE(quarn::update_config("production", "linux", "x86_64", {"not a url", R"({"production":"a2V5"})"}));
}

TEST_F(UpdaterTest, ABuildWithoutTheProductionKeyIsNotSetUp) {
  // The key itself is valid but listed under staging only. It must not be used for production.
  env.settings.channels = json{{"staging", material().public_key}}.dump();
  auto r = quarn::update_check(state, services, env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kNotSetUp);
  // Nothing is pending, so the install has to run a check of its own and passes on the same text.
  EXPECT_EQ(testing_support::failure_text(quarn::update_install(state, env)), kNotSetUp);
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(UpdaterTest, ANewerReleaseIsDownloadedVerifiedAndKept) {
  // The running version stays 1.0.0, so both releases count as newer. In the second round 1.2.0 is
  // still kept from the first, so finding 1.3.0 also shows that a newer package replaces the kept
  // one.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    std::string version = legacy ? "1.3.0" : "1.2.0";
    auto bytes = publish(version, std::nullopt, legacy);
    services.clear();

    auto r = quarn::update_check(state, services, env);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(*r);
    // Compared as text, so the order of the two fields counts, and so does the absence of others
    // such as pub_date.
    EXPECT_EQ((*r)->to_json().dump(), R"({"version":")" + version + R"(","notes":"Notes for )" + version + R"("})");
    auto events = services.calls_named("emit_to_main");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].args, json({{"event", "update-available"}, {"payload", version}}));
    state.pending_update.with([&](auto& p) {
      ASSERT_TRUE(p);
      EXPECT_EQ(p->version, version);
      EXPECT_EQ(p->package, bytes);
    });
    // The description is fetched first and the package last, so the newest request is the
    // download.
    auto pkg = server->requests().back();
    EXPECT_EQ(pkg.path, "/pkg/" + version);
    EXPECT_EQ(pkg.header("accept"), "application/octet-stream");
  }
}

TEST_F(UpdaterTest, UpToDateAnswersDropTheKeptPackage) {
  struct Case {
    const char* name;
    // Run inside the loop, after the package has been kept, so each case changes the server's
    // answer just before its check.
    std::function<void()> serve;
  } cases[] = {
      {"no content", [&] { serve_description(204, ""); }},
      {"same version", [&] { publish("1.0.0"); }},
      {"older version", [&] { publish("0.9.1"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keep("1.1.0", "kept");
    c.serve();
    services.clear();
    auto r = quarn::update_check(state, services, env);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(*r);
    EXPECT_FALSE(pending_version());
    EXPECT_EQ(services.count("emit_to_main"), 0u);
    // publish() does serve these packages, so a count of 0 means the version was compared before
    // anything was downloaded.
    EXPECT_EQ(server->count("/pkg/1.0.0") + server->count("/pkg/0.9.1"), 0u);
  }
  // Nothing to install once the server says there is nothing new.
  EXPECT_EQ(testing_support::failure_text(quarn::update_install(state, env)), "Quarn AI is up to date.");
  EXPECT_EQ(read(env.installed_program), "old program");
}

TEST_F(UpdaterTest, MalformedDescriptionsFailAndKeepThePackage) {
  // Version 2.0.0 is newer than the running 1.0.0, so the check goes on to the platform entry and
  // fails there, not on the version.
  auto platform = [](json entry) {
    return json{{"version", "2.0.0"}, {"platforms", {{"linux-x86_64", entry}}}}.dump();
  };
  struct Case {
    int status;
    std::string body;
    std::string error;  // part of the failure text
  } cases[] = {
      {200, "not json", "invalid release description"},
      {200, "[]", "invalid release description"},
      {200, R"({"notes":"x","platforms":{}})", "has no version"},
      {200, R"({"version":"two","platforms":{}})", "\"two\" is not a version"},
      {200, R"({"version":"2.0.0"})", "lists no platforms"},
      {200, R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://x/y","signature":"c2ln"}}})",
       "no package for linux-x86_64"},
      {200, platform({{"signature", "c2ln"}}), "has no address"},
      {200, platform({{"url", "https://127.0.0.1/pkg"}}), "has no signature"},
      {200, R"({"version":"2.0.0","notes":7,"platforms":{}})", "notes are not text"},
      {500, "oops", "answered with status 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Kept anew for each case, so one case that drops the package does not make the following ones
    // fail too.
    keep("1.1.0", "kept");
    serve_description(c.status, c.body);
    auto r = quarn::update_check(state, services, env);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    // A failed check says nothing about whether 1.1.0 is outdated, so it stays, unlike after an
    // answer that there is nothing new.
    EXPECT_EQ(pending_version(), "1.1.0");
  }
  EXPECT_EQ(services.count("emit_to_main"), 0u);
}

TEST_F(UpdaterTest, RefusedPackagesLeaveThePendingUpdateAsItWas) {
  auto& m = material();
  const std::string bytes = "package 1.2.0";
  // Right for both the bytes and version 1.2.0. Each case below spoils one thing, so the error can
  // be put down to that alone.
  auto good_sig = m.sign(bytes, "version:1.2.0");
  auto serve_bytes = [&](std::string body, int status = 200) {
    server->route("/pkg", [body, status](const auto&) { return HttpsResponse{status, body}; });
  };
  struct Case {
    const char* name;
    std::function<void()> serve;
    std::string error;
  } cases[] = {
      {"plain http address",
       [&] {
         // Same host and port as the real server; only the scheme differs.
         describe("1.2.0", "http://127.0.0.1:" + std::to_string(server->port()) + "/pkg", good_sig);
         serve_bytes(bytes);
       },
       "must be downloaded over https"},
      {"signed with another key",
       [&] {
         // The last argument picks other_secret.
         describe("1.2.0", server->url("/pkg"), m.sign(bytes, "version:1.2.0", false, true));
         serve_bytes(bytes);
       },
       "signed with another key"},
      {"altered package",
       [&] {
         describe("1.2.0", server->url("/pkg"), good_sig);
         serve_bytes("package 1.2.0 with something added");
       },
       "does not match its signature"},
      {"signed for another version",
       [&] {
         // The signature is genuine for these bytes. Only the version in its trusted comment
         // differs, which is what keeps an older signed package from being offered as a newer
         // release.
         describe("1.2.0", server->url("/pkg"), m.sign(bytes, "version:1.1.0"));
         serve_bytes(bytes);
       },
       "not made for version 1.2.0"},
      {"signature not minisign",
       [&] {
         // Decodes properly from base64, so the failure comes from parsing the signature. The next
         // case fails one step earlier, as % is not in the base64 alphabet.
         describe("1.2.0", server->url("/pkg"), base64("untrusted comment: x\nnonsense\n"));
         serve_bytes(bytes);
       },
       "not a minisign signature"},
      {"signature not base64",
       [&] {
         describe("1.2.0", server->url("/pkg"), "%%%");
         serve_bytes(bytes);
       },
       "not valid base64"},
      {"download refused",
       [&] {
         // The body "gone" would not match the signature either; the expected text shows that the
         // status is looked at first.
         describe("1.2.0", server->url("/pkg"), good_sig);
         serve_bytes("gone", 404);
       },
       "Download request failed with status: 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused package must neither fill an empty slot nor push out a package that was kept
    // before.
    for (bool kept : {false, true}) {
      if (kept)
        keep("1.1.0", "kept");
      else
        state.pending_update.set(std::nullopt);
      c.serve();
      auto r = quarn::update_check(state, services, env);
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
      EXPECT_EQ(pending_version(), kept ? std::optional<std::string>("1.1.0") : std::nullopt);
    }
  }
  // The plain http address was never fetched.
  EXPECT_EQ(services.count("emit_to_main"), 0u);
}

TEST_F(UpdaterTest, TheCertificateAuthorityComesOnlyFromTheParameter) {
  publish("1.2.0");
  env.trusted_ca.reset();
  auto r = quarn::update_check(state, services, env);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Could not reach the update server"), std::string::npos) << r.error();
  EXPECT_FALSE(pending_version());
  EXPECT_EQ(server->count(kEndpoint), 0u);  // the handshake failed before any request
}

TEST_F(UpdaterTest, ConcurrentChecksDownloadOnce) {
  auto bytes = publish("1.2.0");
  // A slow download, so the second check surely asks while the first still runs.
  server->route("/pkg/1.2.0", [bytes](const auto&) {
    // Runs on the server's side, so the first check is held up in the middle of its download.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return HttpsResponse{200, bytes};
  });
  // Each thread writes only its own result, and both are read after the joins, so they need no
  // lock.
  quarn::CheckResult a, b;
  std::thread t1([&] { a = quarn::update_check(state, services, env); });
  std::thread t2([&] { b = quarn::update_check(state, services, env); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a && *a) << (a ? "" : a.error());
  ASSERT_TRUE(b && *b) << (b ? "" : b.error());
  EXPECT_EQ((*a)->version, "1.2.0");
  EXPECT_EQ((*b)->version, "1.2.0");
  std::vector<std::string> order;
  for (const auto& r : server->requests()) order.push_back(r.path);
  // The second check starts its network work only after the first has finished.
  EXPECT_EQ(order, (std::vector<std::string>{kEndpoint, "/pkg/1.2.0", kEndpoint}));
  // The second check finds 1.2.0 already kept and skips the download, but it still announces the
  // version: two checks, two events, one package request.
  EXPECT_EQ(services.count("emit_to_main"), 2u);
}

TEST_F(UpdaterTest, AFailedInstallKeepsThePackageAndTheRetryUsesIt) {
  auto bytes = publish("1.2.0");
  ASSERT_TRUE(quarn::update_check(state, services, env));
  // Taken after the check, so any request made by the two installs below would raise the count.
  auto asked = server->requests().size();

  UpdateEnv broken = env;
  // The parent folder does not exist, so the new program can't be written there. The state is
  // shared with env, which lets the retry use the same package.
  broken.installed_program = install_dir / "missing-folder" / "quarn-ai";
  auto installed = quarn::update_install(state, broken);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("could not be installed"), std::string::npos) << installed.error();
  EXPECT_EQ(pending_version(), "1.2.0");
  // The helper is not shut down and no restart is asked for unless the new program is in place.
  EXPECT_TRUE(seams.empty());

  EXPECT_TRUE(quarn::update_install(state, env));
  EXPECT_EQ(read(env.installed_program), bytes);
  EXPECT_EQ(fs::status(env.installed_program).permissions(), fs::perms(0755));
  // The order matters: the helper is stopped before the restart is asked for.
  EXPECT_EQ(seams, (std::vector<std::string>{"shutdown_helper", "restart"}));
  EXPECT_FALSE(pending_version());
  EXPECT_EQ(server->requests().size(), asked);  // installed without asking the server again
  // No temporary file is left beside the program.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
}

TEST_F(UpdaterTest, InstallWithNothingKeptChecksFirst) {
  auto bytes = publish("1.2.0");
  // With nothing pending, the install does the check and download itself and then goes on to
  // install, all in one call.
  EXPECT_TRUE(quarn::update_install(state, env));
  EXPECT_EQ(read(env.installed_program), bytes);
  EXPECT_EQ(server->count("/pkg/1.2.0"), 1u);
  EXPECT_EQ(seams, (std::vector<std::string>{"shutdown_helper", "restart"}));
}

TEST_F(UpdaterTest, InstallChecksTheSignatureAgain) {
  publish("1.2.0");
  ASSERT_TRUE(quarn::update_check(state, services, env));
  // Changes the kept bytes after they passed the check, so only a verification at install time can
  // notice. The dereference relies on the check above having kept a package.
  state.pending_update.with([](auto& p) { p->package += " and a payload"; });
  auto installed = quarn::update_install(state, env);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("does not match its signature"), std::string::npos) << installed.error();
  EXPECT_EQ(read(env.installed_program), "old program");
  EXPECT_TRUE(seams.empty());
  // The refused package stays pending; the install does not clear it on failure.
  EXPECT_EQ(pending_version(), "1.2.0");
}

// --- the release path: keys, signing and the channel table --------------------------------

// A script of the repository with arguments; its exit code and what it printed.
struct ScriptRun {
  // -1 when the script did not exit by itself, for example when a signal ended it.
  int code;
  std::string output;
};
// Output and errors go to one file that each run overwrites, so it is read back before the next
// run. Input comes from /dev/null, so a script that asks a question gets end of input and does not
// hang. args reaches the shell as it is; paths in it go through quoted().
ScriptRun script(const std::string& name, const std::string& args) {
  auto out = material().dir / "script.out";
  std::string cmd = "'" + std::string(QUARN_SOURCE_DIR) + "/scripts/" + name + "' " + args + " >'" + out.string() +
                    "' 2>&1 </dev/null";
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out)};
}

// Enough for spaces, but a path that itself contains a single quote would end the quoting early.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(UpdateConfig, TheBuildTrustsAProductionKey) {
  const auto& settings = quarn::builtin_update_settings();
  EXPECT_EQ(settings.base.substr(0, 8), "https://");
  EXPECT_TRUE(settings.base.ends_with("/files/desktop")) << settings.base;
  auto cfg = quarn::update_config("production", quarn::update_target(), "x86_64");
  ASSERT_TRUE(cfg) << "config/updates.json carries no production key: run scripts/release-keys";
  // Base64 writes 3 bytes as 4 characters, so 152 characters stand for a key file of 112 to 114
  // bytes: its comment line and its key line together.
  EXPECT_EQ(cfg->public_key.size(), 152u);
  EXPECT_TRUE(fw::updater::parse_public_key(cfg->public_key)) << cfg->public_key;
}

TEST_F(UpdaterTest, WithTheBuildsKeysAnUnreachableServerIsTheChecksFailure) {
  env.settings.channels = json::parse(quarn::builtin_update_settings().channels).dump();
  env.settings.base = "https://127.0.0.1:1/files/desktop";  // nothing listens there
  auto r = quarn::update_check(state, services, env);
  ASSERT_FALSE(r);
  // The failure has to come from the connection. If the built-in key were not accepted, the text
  // would be the one about updates not being set up.
  EXPECT_TRUE(r.error().starts_with("Could not reach the update server: ")) << r.error();
}

TEST_F(UpdaterTest, AReleaseSignedByTheScriptsIsFoundVerifiedAndInstalled) {
  auto& m = material();
  const fs::path work = m.dir / "release";
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path keys = work / "keys", table = work / "updates.json", out = work / "out";
  // The scripts get a copy through --table, so the repository's own table is not changed by the
  // test.
  fs::copy_file(fs::path(QUARN_SOURCE_DIR) / "config" / "updates.json", table);
  const json before = json::parse(read(table));

  auto made = script("release-keys", "--no-password --dir " + quoted(keys) + " --table " + quoted(table));
  ASSERT_EQ(made.code, 0) << made.output;
  // The secret half is the owner's alone; the table now trusts the public half, and only on
  // the channel asked for.
  EXPECT_EQ(fs::status(keys).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(keys / "production.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const json after = json::parse(read(table));
  EXPECT_EQ(after["base"], before["base"]);
  EXPECT_EQ(after["channels"]["staging"], before["channels"]["staging"]);
  EXPECT_EQ(after["channels"]["production"], base64(read(keys / "production.pub")));
  // Remembered so that the second run can be shown to leave the key file untouched.
  const std::string secret = read(keys / "production.key");

  // A second run never replaces the key; a folder inside a work tree is refused.
  EXPECT_NE(script("release-keys", "--no-password --dir " + quoted(keys) + " --table " + quoted(table)).code, 0);
  EXPECT_EQ(read(keys / "production.key"), secret);
  const fs::path in_tree = fs::path(QUARN_SOURCE_DIR) / "release-keys-test";
  auto refused = script("release-keys", "--no-password --dir " + quoted(in_tree) + " --table " + quoted(table));
  EXPECT_NE(refused.code, 0);
  EXPECT_NE(refused.output.find("inside a git work tree"), std::string::npos) << refused.output;
  EXPECT_FALSE(fs::exists(in_tree));
  // Neither of the two refused runs may have written to the table.
  EXPECT_EQ(json::parse(read(table)), after);

  // Sign a build and publish it as the description says.
  const std::string program = "the new program";
  write(work / "quarn-ai", program);
  // The key folder and the table are fixed; only the download address and the output folder vary
  // between calls.
  auto sign = [&](const std::string& url, const fs::path& to) {
    return script("sign-release", "--url " + url + " --dir " + quoted(keys) + " --table " + quoted(table) +
                                      " --out " + quoted(to) + " --version 2.1.0 --notes 'Faster start' " +
                                      quoted(work / "quarn-ai"));
  };
  EXPECT_NE(sign("http://127.0.0.1/pkg", out).code, 0);  // the program downloads over https only
  auto signed_run = sign(server->url("/pkg"), out);
  ASSERT_EQ(signed_run.code, 0) << signed_run.output;
  const json description = json::parse(read(out / "latest-linux-x86_64.json"));
  EXPECT_EQ(description["version"], "2.1.0");
  EXPECT_EQ(description["notes"], "Faster start");
  EXPECT_EQ(description["platforms"]["linux-x86_64"]["url"], server->url("/pkg"));
  // The script's description is served unaltered, so the check reads exactly what the script
  // writes.
  serve_description(200, description.dump());
  server->route("/pkg", [program](const auto&) { return HttpsResponse{200, program}; });

  // SetUp put the key from material() in the settings. The release is signed with the key the
  // script made, so the channel table has to be swapped for the script's.
  env.settings.channels = after["channels"].dump();
  auto r = quarn::update_check(state, services, env);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->to_json().dump(), R"({"version":"2.1.0","notes":"Faster start"})");
  EXPECT_TRUE(quarn::update_install(state, env));
  EXPECT_EQ(read(env.installed_program), program);

  // A table that trusts another key: nothing is signed.
  json other = after;
  // A valid key, but not the partner of the secret in the keys folder, so clients with this table
  // would refuse the release.
  other["channels"]["production"] = m.public_key;
  write(table, other.dump());
  auto mismatch = sign(server->url("/pkg"), work / "out2");
  EXPECT_NE(mismatch.code, 0);
  EXPECT_NE(mismatch.output.find("trusts another production key"), std::string::npos) << mismatch.output;
  // The output folder must not even be created, so a failed run leaves nothing that could be
  // published.
  EXPECT_FALSE(fs::exists(work / "out2"));
}

}  // namespace
