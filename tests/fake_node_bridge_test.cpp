// The stand-in helper's coding bridge: its guards, and each Git and project operation with the
// real git against temporary repositories and a local bare remote.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "fakes/node/harness.h"
#include "nodeapi.h"

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A reply without a readable status line leaves status at 0, and a body that is not JSON becomes
// nlohmann's discarded value, so tests can check the status of an empty answer without an
// exception.
struct Answer {
  int status = 0;
  std::string head;
  json body;
};

// One HTTP/1.1 request to 127.0.0.1:port; the bridge closes the connection after answering.
Answer http(int port, const std::string& method, const std::string& path, const std::vector<std::string>& headers,
            const std::string& body = {}) {
  // No header is added here except Content-Length. Host, Origin and Authorization come from the
  // caller, because the guard tests must be able to leave them out or send wrong ones.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  std::string req = method + " " + path + " HTTP/1.1\r\n";
  for (const auto& h : headers) req += h + "\r\n";
  req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[8192];
  // Reading goes on until the peer closes, without looking at the reply's own length. A path that
  // holds its connection open would block here, which is why a coding run is read through
  // RunStream instead.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  Answer out;
  std::sscanf(raw.c_str(), "HTTP/1.1 %d", &out.status);
  auto end = raw.find("\r\n\r\n");
  out.head = raw.substr(0, end);
  // With exceptions turned off, the empty body of a 204 preflight answer parses to a discarded
  // value instead of throwing.
  out.body = json::parse(raw.substr(end + 4), nullptr, false);
  return out;
}

// Runs a shell command line (test set-up only) and answers its output.
std::string sh(const std::string& line) {
  // The parentheses make 2>&1 cover a whole "a && b && c" chain. Without them the redirection
  // would bind to the last command, and the error text of an earlier one would be missing from the
  // exception.
  std::string out;
  FILE* p = ::popen(("(" + line + ") 2>&1").c_str(), "r");
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // A non-zero exit throws with the collected output, so a broken set-up ends the test at once
  // instead of showing up later as a puzzling answer from the bridge.
  if (::pclose(p) != 0) throw std::runtime_error("failed: " + line + "\n" + out);
  return out;
}

// Single quotes keep blanks and shell signs in a path literal. The path itself must hold no single
// quote, since that would end the quoting.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Each test gets its own home folder, helper process and bridge token. Tests prepare repositories
// with sh(), act through op(), ok() or code(), and then often ask git directly, so that the
// bridge's answer is not the sole evidence.
class CodingBridge : public ::testing::Test {
 protected:
  // The Git identity is set before any repository is made, because sh() passes this process's
  // environment on and git commit needs an author. The log test later expects "Ada".
  void SetUp() override {
    ::setenv("GIT_AUTHOR_NAME", "Ada", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "ada@example.test", 1);
    ::setenv("GIT_COMMITTER_NAME", "Ada", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "ada@example.test", 1);
    helper_ = std::make_unique<fake_node::Helper>(home_.path());
    auto cfg = quarn::NodeConfig::with_api_base(home_.path(), std::nullopt);
    // The list holds the one web origin the bridge is to accept, so the guard test can try this
    // one and a foreign one against the same bridge.
    auto b = quarn::node_call(cfg, "factory.bridge", {{"origins", {"quarn-app://localhost"}}}, 2s);
    if (!b) throw std::runtime_error("factory.bridge failed");
    url_ = (*b)["url"].get<std::string>();
    token_ = (*b)["token"].get<std::string>();
    port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
  }

  // A repository with one commit on main, pushed to a bare remote beside it.
  fs::path repo(const std::string& name = "repo") {
    // Tests refer to the remote by path, so its name is a fixed rule: "repo" goes with
    // "repo-remote.git" in the same home folder.
    auto dir = home_.path() / name;
    auto remote = home_.path() / (name + "-remote.git");
    // Naming the branch with -b keeps the tests independent of the machine's default branch
    // setting, and push -u gives main the upstream that the ahead and behind counts need. The ten
    // lines leave room for two separate hunks.
    sh("git init -q --bare -b main " + q(remote) + " && git init -q -b main " + q(dir) + " && cd " + q(dir) +
       " && printf 'one\\ntwo\\nthree\\nfour\\nfive\\nsix\\nseven\\neight\\nnine\\nten\\n' > a.txt && git add . && git commit -qm first && git remote add origin " +
       q(remote) + " && git push -q -u origin main");
    return dir;
  }

  // The parameters are taken by value, so adding "op" leaves the caller's object alone. Tests
  // reuse one such object, p, for many calls.
  json op(const std::string& name, json params = json::object()) {
    params["op"] = name;
    auto a = http(port_, "POST", "/op", {"Host: 127.0.0.1", "Authorization: Bearer " + token_, "Content-Type: application/json"}, params.dump());
    return a.body;
  }
  // A failure is recorded but does not stop the test, and a null value comes back. Tests that go
  // on to index a list therefore check its size with ASSERT first.
  json ok(const std::string& name, json params) {
    auto b = op(name, std::move(params));
    EXPECT_TRUE(b.contains("result")) << name << ": " << b;
    return b.value("result", json());
  }
  // An answer without "error" gives null here, and value() throws on null. An unexpected success
  // thus ends the test with an exception instead of passing as an empty code.
  std::string code(const std::string& name, json params) { return op(name, std::move(params))["error"].value("code", ""); }

  // Members are destroyed in reverse order, so home_ must stay above helper_: the helper then ends
  // while its folder still exists.
  fake_node::TempHome home_{"fake-bridge"};
  std::unique_ptr<fake_node::Helper> helper_;
  std::string url_, token_;
  int port_ = 0;
};

TEST_F(CodingBridge, AnswersOnlyItsTokenItsOriginsAndLoopbackNames) {
  auto auth = "Authorization: Bearer " + token_;
  // No Origin is sent here and the answer is still 200, so a missing Origin is accepted while a
  // foreign one, below, is not.
  EXPECT_EQ(http(port_, "GET", "/ping", {"Host: 127.0.0.1", auth}).status, 200);
  EXPECT_EQ(http(port_, "GET", "/ping", {"Host: 127.0.0.1"}).status, 401);
  // One character too many must fail as well, which a comparison over just the length of the real
  // token would let through.
  EXPECT_EQ(http(port_, "GET", "/ping", {"Host: 127.0.0.1", "Authorization: Bearer " + token_ + "x"}).status, 401);
  EXPECT_EQ(http(port_, "GET", "/ping", {"Host: 127.0.0.1", auth, "Origin: https://evil.example"}).status, 403);
  EXPECT_EQ(http(port_, "GET", "/ping", {"Host: evil.example:80", auth}).status, 403) << "a renamed address (DNS rebinding)";

  // Browsers send a preflight without credentials, so the bridge has to answer it with no token at
  // all. Asking for the token first would block each cross-origin call from the app.
  auto pre = http(port_, "OPTIONS", "/op", {"Host: localhost", "Origin: quarn-app://localhost", "Access-Control-Request-Method: POST"});
  EXPECT_EQ(pre.status, 204);
  EXPECT_NE(pre.head.find("Access-Control-Allow-Origin: quarn-app://localhost"), std::string::npos) << pre.head;
  // The search is case-sensitive, so the allowed header must be spelled in lower case in the
  // answer.
  EXPECT_NE(pre.head.find("authorization"), std::string::npos);
  // The connection still goes over IPv4. What is tested is the Host text, where the bracketed IPv6
  // loopback name counts as local too.
  EXPECT_EQ(http(port_, "GET", "/ping", {"Host: [::1]", auth, "Origin: quarn-app://localhost"}).status, 200);

  // Another start, another token.
  helper_.reset();
  // The old helper was reset first on purpose. Assigning alone would build the new one before
  // destroying the old, and two helpers would share one home for a moment.
  helper_ = std::make_unique<fake_node::Helper>(home_.path());
  auto cfg = quarn::NodeConfig::with_api_base(home_.path(), std::nullopt);
  auto again = quarn::node_call(cfg, "factory.bridge", {{"origins", json::array()}}, 2s);
  ASSERT_TRUE(again);
  EXPECT_NE((*again)["token"], token_);

  // The first request of this test carried the right token in its header, so a log that copied
  // headers would show it in the front entry.
  auto log = fake_node::read_jsonl(home_.file("fake-bridge.jsonl"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front()["path"], "/ping");
  EXPECT_EQ(log.front().dump().find(token_), std::string::npos) << "the log never holds the token";
}

TEST_F(CodingBridge, RefusesFoldersAndFilesOutsideWhatItMayTouch) {
  auto dir = repo();
  // The link lies inside the repository but points out of it, so a check on the name alone would
  // accept it. The read_file row below expects "not_found".
  sh("ln -s /etc/hostname " + q(dir / "link"));
  struct Case {
    std::string op;
    json params;
    std::string code;
  };
  // The codes also show the order of the checks. /etc is no repository, yet it answers "outside",
  // so the folder rule comes before git is considered; the home itself passes that rule and gets
  // as far as "not_git".
  for (const auto& c : std::vector<Case>{
           {"projects.git.status", {{"path", "/etc"}}, "outside"},
           {"projects.git.status", {{"path", "relative"}}, "bad_request"},
           {"projects.git.status", {{"path", (home_.path() / "missing").string()}}, "not_found"},
           {"projects.git.status", {{"path", home_.path().string()}}, "not_git"},
           {"projects.git.stage", {{"path", dir.string()}, {"files", {"../x"}}}, "bad_request"},
           // After "--" a name like an option is a path: git finds no such file, and stages nothing else.
           {"projects.git.stage", {{"path", dir.string()}, {"files", {"--all"}}}, "error"},
           {"projects.git.read_file", {{"path", dir.string()}, {"file", "link"}}, "not_found"},
           {"projects.git.checkout", {{"path", dir.string()}, {"branch", "--orphan"}}, "bad_request"},
           {"projects.git.nothing", {{"path", dir.string()}}, "unknown_op"},
           {"projects.clone", {{"url", "ext::sh -c touch% /tmp/pwned"}}, "bad_request"},
           {"projects.worktree.remove", {{"path", dir.string()}, {"worktree", dir.string()}}, "bad_request"},
       })
    EXPECT_EQ(code(c.op, c.params), c.code) << c.op << " " << c.params;

  // A folder the user gave the helper is allowed.
  home_.write("fake-workspaces.json", json::array({"/etc"}).dump());
  // This is the first row's request again. The change from "outside" to "not_git" shows that the
  // folder check now passes, and that the list is read again while the helper runs.
  EXPECT_EQ(code("projects.git.status", {{"path", "/etc"}}), "not_git");
}

TEST_F(CodingBridge, StagesCommitsPushesAndSeesWhenTheRemoteMovedOn) {
  auto dir = repo();
  auto p = json{{"path", dir.string()}};
  sh("cd " + q(dir) + " && printf 'ONE\\n' >> a.txt && echo new > b.txt");

  auto st = ok("projects.git.status", p);
  EXPECT_EQ(st["branch"], "main");
  EXPECT_EQ(st["upstream"], "origin/main");
  ASSERT_EQ(st["files"].size(), 2u) << st;
  // The whole object is compared, so an extra or renamed field fails here. The one line appended
  // to a.txt gives additions 1 and deletions 0, and nothing has been staged yet.
  EXPECT_EQ(st["files"][0], json({{"path", "a.txt"}, {"change", "modified"}, {"staged", false}, {"unstaged", true}, {"additions", 1}, {"deletions", 0}}));
  EXPECT_EQ(st["files"][1]["change"], "untracked");
  EXPECT_EQ(st["files"][1]["additions"], 1) << "a new file's lines count as added";

  auto diff = ok("projects.git.diff", p)["diff"].get<std::string>();
  EXPECT_NE(diff.find("+ONE"), std::string::npos);
  EXPECT_NE(diff.find("+++ b/b.txt"), std::string::npos) << "new files show in full";

  // Staging and unstaging answer with the new status, so no separate status call is needed to see
  // their effect.
  st = ok("projects.git.stage", {{"path", dir.string()}, {"files", {"a.txt", "b.txt"}}});
  EXPECT_EQ(st["files"][0]["staged"], true);
  EXPECT_EQ(ok("projects.git.suggest", p)["message"], "Update a.txt and b.txt");
  EXPECT_NE(ok("projects.git.diff", {{"path", dir.string()}, {"staged", true}})["diff"].get<std::string>().find("+new"), std::string::npos);
  // b.txt has no committed version to fall back to, so unstaging makes it untracked again. a.txt
  // stays staged and is what the commit below records.
  st = ok("projects.git.unstage", {{"path", dir.string()}, {"files", {"b.txt"}}});
  EXPECT_EQ(st["files"][1]["change"], "untracked");
  // Two blanks count as no message. The refusal must leave the index alone, as the next call
  // commits what is staged.
  EXPECT_EQ(code("projects.git.commit", {{"path", dir.string()}, {"message", "  "}}), "bad_request");
  auto c = ok("projects.git.commit", {{"path", dir.string()}, {"message", "Shout one"}});
  // The branch file holds 40 hex digits and a newline, and substr drops the newline. Reading it
  // directly checks the answer against the repository itself; a missing file would give an empty
  // string and fail.
  EXPECT_EQ(c["sha"], fake_node::read_text(dir / ".git/refs/heads/main").value_or("").substr(0, 40));
  EXPECT_EQ(ok("projects.git.status", p)["ahead"], 1);
  ok("projects.git.push", p);
  // The bare remote is asked directly, since the local origin/main would not prove that the commit
  // arrived there.
  EXPECT_EQ(sh("git -C " + q(home_.path() / "repo-remote.git") + " log -1 --format=%s main"), "Shout one\n");

  // Someone else pushes: this copy is behind, a plain push is refused and says so.
  sh("git clone -q " + q(home_.path() / "repo-remote.git") + " " + q(home_.path() / "other") + " && cd " + q(home_.path() / "other") +
     " && echo theirs > c.txt && git add . && git commit -qm Theirs && git push -q");
  // Mine and Theirs touch different files, so the two histories diverge without any conflict in
  // content.
  sh("cd " + q(dir) + " && echo mine > d.txt && git add . && git commit -qm Mine");
  EXPECT_EQ(code("projects.git.push", p), "behind");
  st = ok("projects.git.status", p);
  // Behind is counted against the local origin/main, which a push from another clone does not
  // move. A count of 1 therefore needs a fetch by the bridge during the refused push or the status
  // call.
  EXPECT_EQ(st["behind"], 1);
  EXPECT_EQ(st["ahead"], 1);
  // HEAD..@{u} selects commits the upstream has and this branch lacks, so Theirs is listed while
  // Mine is left out.
  auto theirs = ok("projects.git.log", {{"path", dir.string()}, {"range", "HEAD..@{u}"}});
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0]["subject"], "Theirs");
  EXPECT_EQ(theirs[0]["author"], "Ada");

  ok("projects.git.push", {{"path", dir.string()}, {"force", true}});
  EXPECT_EQ(sh("git -C " + q(home_.path() / "repo-remote.git") + " log -1 --format=%s main"), "Mine\n");
  // The forced push removed Theirs from the remote, so the other clone must first reset to the new
  // main. Without that its own push would be refused as diverged.
  sh("cd " + q(home_.path() / "other") + " && git fetch -q && git reset -q --hard origin/main && echo more > e.txt && git add . && git commit -qm More && git push -q");
  // The remote is now Mine followed by More, and the local branch ends at Mine. The pull has
  // nothing to replay, and More becomes the newest commit.
  st = ok("projects.git.pull", {{"path", dir.string()}, {"rebase", true}});
  EXPECT_EQ(st["behind"], 0);
  EXPECT_EQ(ok("projects.git.log", {{"path", dir.string()}, {"limit", 1}})[0]["subject"], "More");

  // A new branch gets its upstream on its first push.
  ok("projects.git.checkout", {{"path", dir.string()}, {"branch", "lane/x"}, {"create", true}});
  ok("projects.git.push", p);
  // The push named neither a remote nor an upstream, and the slash in the branch name has to
  // survive in the tracking name.
  EXPECT_EQ(ok("projects.git.status", p)["upstream"], "origin/lane/x");
}

TEST_F(CodingBridge, PublishesARepositoryThatHasNoRemote) {
  auto dir = home_.path() / "fresh";
  auto bare = home_.path() / "fresh.git";
  // The bare repository exists on disk, but no remote is configured for it, so the first push has
  // nowhere to go and must say "no_remote".
  sh("git init -q --bare -b main " + q(bare) + " && git init -q -b main " + q(dir) + " && cd " + q(dir) +
     " && echo hi > a.txt && git add . && git commit -qm first");
  auto p = json{{"path", dir.string()}};
  EXPECT_EQ(ok("projects.git.status", p)["remotes"], json::array());
  EXPECT_EQ(code("projects.git.push", p), "no_remote");

  // Command transports, options, passwords of no use here, and folders outside the helper's own.
  auto outside = home_.path().parent_path();
  for (const std::string url : {"ext::sh -c touch% /tmp/pwned", "--upload-pack=touch /tmp/pwned", "", "http ://x/y", "relative/path",
                                "https://github.com/a/\nb.git", "fd::3"})
    EXPECT_EQ(code("projects.git.remote_add", {{"path", dir.string()}, {"url", url}}), "bad_request") << url;
  // This address is well formed, so it gets past the "bad_request" check and is refused for its
  // place instead. The two codes keep a malformed address apart from a folder that was not
  // granted.
  EXPECT_EQ(code("projects.git.remote_add", {{"path", dir.string()}, {"url", "file://" + outside.string()}}), "not_granted");
  // The address is one that is accepted below, which leaves the name "-f" as the reason for the
  // refusal.
  EXPECT_EQ(code("projects.git.remote_add", {{"path", dir.string()}, {"name", "-f"}, {"url", "file://" + bare.string()}}), "bad_request");
  // After nine refusals git must list no remote at all, which shows that checking comes before any
  // change.
  EXPECT_EQ(sh("git -C " + q(dir) + " remote"), "");

  // No name is given, so "origin" is the default. The same call again answers "exists" instead of
  // replacing the address.
  auto st = ok("projects.git.remote_add", {{"path", dir.string()}, {"url", "file://" + bare.string()}});
  EXPECT_EQ(st["remotes"], json::array({"origin"}));
  EXPECT_EQ(code("projects.git.remote_add", {{"path", dir.string()}, {"url", "file://" + bare.string()}}), "exists");
  ok("projects.git.push", {{"path", dir.string()}, {"set_upstream", true}});
  EXPECT_EQ(sh("git -C " + q(bare) + " log -1 --format=%s main"), "first\n");
  EXPECT_EQ(ok("projects.git.status", p)["upstream"], "origin/main");

  // A push git refuses says git's reason.
  sh("git -C " + q(dir) + " remote add gone " + q(home_.path() / "gone.git"));
  // Git accepts a remote whose path does not exist and fails when pushing to it. Naming the remote
  // overrides the upstream that main already has.
  auto failed = op("projects.git.push", {{"path", dir.string()}, {"remote", "gone"}});
  EXPECT_EQ(failed["error"].value("code", ""), "push_failed") << failed;
  // Just the prefix is compared, because the rest is git's own wording and may differ between
  // versions.
  EXPECT_TRUE(failed["error"].value("message", "").starts_with("The push failed: ")) << failed;
}

TEST_F(CodingBridge, AHunkStagedThenUnstagedLeavesTheIndexAsItWas) {
  auto dir = repo();
  auto p = json{{"path", dir.string()}};
  // Two hunks far apart.
  sh("cd " + q(dir) + " && sed -i 's/^one$/ONE/; s/^ten$/TEN/' a.txt");
  // ls-files -s prints the mode, blob hash, stage and path of each entry, so equal output before
  // and after means the same index content.
  auto before = sh("git -C " + q(dir) + " ls-files -s");
  auto diff = ok("projects.git.diff", p)["diff"].get<std::string>();
  auto second = diff.find("\n@@", diff.find("@@") + 2);
  ASSERT_NE(second, std::string::npos) << diff;
  // These are the file header lines above the first hunk. They have to be put in front of the
  // second hunk too, as a patch that starts at "@@" does not say which file it changes.
  std::string head = diff.substr(0, diff.find("@@"));
  // The + 1 keeps the newline that ends the first hunk's last line; a patch cut before it would be
  // incomplete.
  std::string first_hunk = diff.substr(0, second + 1);

  ok("projects.git.apply", {{"path", dir.string()}, {"patch", first_hunk}, {"cached", true}});
  auto staged = sh("git -C " + q(dir) + " diff --cached");
  EXPECT_NE(staged.find("+ONE"), std::string::npos);
  EXPECT_EQ(staged.find("+TEN"), std::string::npos) << "only the first hunk";
  ok("projects.git.apply", {{"path", dir.string()}, {"patch", first_hunk}, {"cached", true}, {"reverse", true}});
  EXPECT_EQ(sh("git -C " + q(dir) + " ls-files -s"), before);

  // Reverting the second hunk in the working tree.
  std::string second_hunk = head + diff.substr(second + 1);
  // Without "cached" the patch goes to the working tree. In reverse it turns TEN back into ten and
  // leaves ONE, which was restored in the index but not in the file.
  ok("projects.git.apply", {{"path", dir.string()}, {"patch", second_hunk}, {"reverse", true}});
  auto left = sh("git -C " + q(dir) + " diff");
  EXPECT_NE(left.find("+ONE"), std::string::npos);
  EXPECT_EQ(left.find("+TEN"), std::string::npos);
  EXPECT_EQ(code("projects.git.apply", {{"path", dir.string()}, {"patch", second_hunk}, {"reverse", true}}), "error") << "no longer applies";
}

TEST_F(CodingBridge, BranchesMergeRebaseAbortStashesAndDiscard) {
  auto dir = repo();
  auto p = json{{"path", dir.string()}};
  ok("projects.git.checkout", {{"path", dir.string()}, {"branch", "side"}, {"create", true}});
  // Both branches rewrite the same line, "two", in different ways, so the merge and the rebase
  // below are certain to conflict.
  sh("cd " + q(dir) + " && sed -i 's/^two$/side/' a.txt && git commit -qam Side");
  ok("projects.git.checkout", {{"path", dir.string()}, {"branch", "main"}});
  sh("cd " + q(dir) + " && sed -i 's/^two$/main/' a.txt && git commit -qam Main");

  auto br = ok("projects.git.branches", p);
  EXPECT_EQ(br["current"], "main");
  // If side is not listed this stays null, and the comparison with 1 fails instead of reading
  // another branch's count.
  json side;
  for (auto& b : br["branches"])
    if (b["name"] == "side") side = b;
  EXPECT_EQ(side["unmerged"], 1);
  EXPECT_EQ(code("projects.git.delete_branch", {{"path", dir.string()}, {"branch", "main"}}), "current");
  // The one unmerged commit is what protects the branch here. The same request with "force"
  // succeeds further down.
  EXPECT_EQ(code("projects.git.delete_branch", {{"path", dir.string()}, {"branch", "side"}}), "error") << "not merged";

  EXPECT_EQ(code("projects.git.merge", {{"path", dir.string()}, {"branch", "side"}}), "conflict");
  auto st = ok("projects.git.status", p);
  EXPECT_EQ(st["operation"], "merge");
  EXPECT_EQ(st["conflicts"], 1);
  EXPECT_EQ(st["files"][0]["change"], "conflicted");
  // The call does not say what to abort: here it ends a merge, and further down the same request
  // ends a rebase. With nothing in progress it has its own code.
  ok("projects.git.abort", p);
  EXPECT_EQ(ok("projects.git.status", p)["operation"], nullptr);
  EXPECT_EQ(code("projects.git.abort", p), "nothing_to_abort");
  EXPECT_EQ(code("projects.git.rebase", {{"path", dir.string()}, {"onto", "side"}}), "conflict");
  EXPECT_EQ(ok("projects.git.status", p)["operation"], "rebase");
  ok("projects.git.abort", p);
  ok("projects.git.delete_branch", {{"path", dir.string()}, {"branch", "side"}, {"force", true}});

  sh("cd " + q(dir) + " && echo wip >> a.txt && echo tmp > t.txt");
  auto stashes = ok("projects.git.stash", {{"path", dir.string()}, {"message", "wip"}});
  ASSERT_EQ(stashes.size(), 1u);
  // Git puts the branch in front of a stash message, as in "On main: wip", so the text is searched
  // for and not compared whole.
  EXPECT_NE(stashes[0]["message"].get<std::string>().find("wip"), std::string::npos);
  // An empty list means that the stash took the untracked t.txt as well as the change to a.txt.
  EXPECT_TRUE(ok("projects.git.status", p)["files"].empty());
  // Applying keeps the entry in the list, so the drop that follows still finds index 0.
  ok("projects.git.stash_apply", {{"path", dir.string()}, {"index", 0}});
  EXPECT_EQ(ok("projects.git.status", p)["files"].size(), 2u);
  EXPECT_TRUE(ok("projects.git.stash", {{"path", dir.string()}, {"action", "drop"}, {"index", 0}}).empty());

  // Discarding means two things here: the tracked a.txt goes back to its committed text, while the
  // untracked t.txt is deleted.
  ok("projects.git.discard", {{"path", dir.string()}, {"files", {"a.txt", "t.txt"}}});
  EXPECT_TRUE(ok("projects.git.status", p)["files"].empty());
  EXPECT_FALSE(fs::exists(dir / "t.txt"));
}

TEST_F(CodingBridge, DetectsTreesFilesWorktreesAndClones) {
  auto dir = repo();
  auto d = ok("projects.detect", {{"path", dir.string()}});
  EXPECT_EQ(d["vcs"], "git");
  EXPECT_EQ(d["branch"], "main");
  EXPECT_EQ(d["remote"], "origin");
  EXPECT_EQ(d["defaultBranch"], "main");
  fs::create_directories(home_.path() / "plain");
  // A folder without version control is a normal result with a null vcs, not an error, unlike the
  // Git operations that answer "not_git".
  EXPECT_EQ(ok("projects.detect", {{"path", (home_.path() / "plain").string()}})["vcs"], nullptr);

  sh("mkdir -p " + q(dir / "src") + " && echo x > " + q(dir / "src/m.ts"));
  auto tree = ok("projects.git.tree", {{"path", dir.string()}})["entries"];
  ASSERT_EQ(tree.size(), 2u) << tree;
  EXPECT_EQ(tree[0]["name"], "src") << "folders first, .git left out";
  // The entry's path is relative to the repository and not to the folder asked for, so it can be
  // handed to read_file as it is.
  EXPECT_EQ(ok("projects.git.tree", {{"path", dir.string()}, {"dir", "src"}})["entries"][0]["path"], "src/m.ts");
  EXPECT_EQ(ok("projects.git.read_file", {{"path", dir.string()}, {"file", "src/m.ts"}})["text"], "x\n");

  // The chat id becomes part of the branch name, "lane/chat-1". That is why an id with path steps
  // such as "../x" is refused below.
  auto wt = ok("projects.worktree.create", {{"path", dir.string()}, {"chat_id", "chat-1"}});
  EXPECT_EQ(wt["branch"], "lane/chat-1");
  EXPECT_EQ(wt["base"], "main");
  EXPECT_TRUE(fs::exists(fs::path(wt["path"].get<std::string>()) / "a.txt"));
  EXPECT_EQ(ok("projects.worktree.create", {{"path", dir.string()}, {"chat_id", "chat-1"}}), wt) << "asked again, the same one";
  EXPECT_EQ(code("projects.worktree.create", {{"path", dir.string()}, {"chat_id", "../x"}}), "bad_request");
  ok("projects.worktree.remove", {{"path", dir.string()}, {"worktree", wt["path"]}});
  EXPECT_FALSE(fs::exists(wt["path"].get<std::string>()));

  auto cl = ok("projects.clone", {{"url", (home_.path() / "repo-remote.git").string()}});
  // With no destination given, the clone goes to "repos" in the home, under the last part of the
  // address without ".git". A second clone meets that folder and is refused, not merged into it.
  EXPECT_EQ(cl["path"], (home_.path() / "repos" / "repo-remote").string());
  EXPECT_EQ(cl["vcs"], "git");
  EXPECT_EQ(code("projects.clone", {{"url", (home_.path() / "repo-remote.git").string()}}), "exists");
}

// Folders a request may name stay inside the home (or what the user gave), through ".." and links
// alike; names and subjects that once broke the bridge go through whole.
TEST_F(CodingBridge, KeepsToItsFoldersAndTakesOddNamesWhole) {
  auto dir = repo();
  // The link's own path is inside the home and its target is not, so a guard must resolve links
  // before comparing.
  fs::create_symlink("/usr", home_.path() / "out");
  EXPECT_EQ(code("projects.browse.grant", {{"root", (home_.path() / "..").string()}}), "outside") << "the home's parent";
  EXPECT_EQ(code("projects.browse.grant", {{"root", "~/out"}}), "outside") << "a link out of the home";
  EXPECT_EQ(code("projects.browse.grant", {{"root", "/"}}), "outside");
  EXPECT_TRUE(ok("projects.browse.grant", {{"root", dir.string()}})["granted"].get<bool>());
  // A clone from this computer only from its folders.
  for (const auto& url : {std::string("file:///etc/../usr"), std::string("/usr"), "file://" + (home_.path() / "out").string()})
    EXPECT_EQ(code("projects.clone", {{"url", url}, {"dest", "~/copy"}}), "not_granted") << url;
  EXPECT_EQ(ok("projects.clone", {{"url", "file://" + (home_.path() / "repo-remote.git").string()}, {"dest", "~/copy"}})["vcs"], "git");

  sh("cd " + q(dir) + " && printf 'x\\n' > -n.txt && git commit -q --allow-empty -m \"$(printf 'Odd\\036subject')\"");
  // A leading dash makes the name look like an option to git, so it has to be passed as a path
  // when staging and again when diffing.
  ok("projects.git.stage", {{"path", dir.string()}, {"files", {"-n.txt"}}});
  EXPECT_EQ(sh("git -C " + q(dir) + " diff --cached --name-only"), "-n.txt\n");
  auto d = ok("projects.git.diff", {{"path", dir.string()}, {"staged", true}, {"file", "-n.txt"}});
  EXPECT_NE(d["diff"].get<std::string>().find("+x"), std::string::npos);
  EXPECT_FALSE(d["truncated"].get<bool>());
  auto log = ok("projects.git.log", {{"path", dir.string()}, {"limit", 5}});
  ASSERT_EQ(log.size(), 2u);
  // The commit command's octal 036 is byte 0x1e, the ASCII record separator, which would split the
  // subject if the log were cut at that byte. The escape ends before "s", as that is no hex digit.
  EXPECT_EQ(log[0]["subject"], "Odd\x1esubject");
  EXPECT_EQ(log[1]["subject"], "first");

  // A diff over 8 MB is cut at a whole line and says so.
  sh("cd " + q(dir) + " && head -c 9000000 /dev/zero | tr '\\0' 'y' | fold -w 100 > big.txt");
  // 9,000,000 characters folded at 100 make 90,000 lines. With a plus sign and a newline each
  // comes to 102 bytes, about 9.18 million in all, above the limit of 8,388,608.
  auto big = ok("projects.git.diff", {{"path", dir.string()}, {"file", "big.txt"}});
  EXPECT_TRUE(big["truncated"].get<bool>());
  auto text = big["diff"].get<std::string>();
  EXPECT_LE(text.size(), 8u << 20);
  EXPECT_EQ(text.back(), '\n');
}

// A coding run's stream, read as it comes: the events up to (and with) the first of `type`.
class RunStream {
 public:
  // The request is sent and nothing is read yet. The connection stays open so that the test can
  // answer an approval over a second one; http() would wait for the end of a run that is itself
  // waiting for that answer.
  RunStream(int port, const std::string& token, const json& request) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    auto body = request.dump();
    std::string req = "POST /coder/run HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)::send(fd_, req.data(), req.size(), MSG_NOSIGNAL);
  }
  ~RunStream() { ::close(fd_); }
  // Calls continue where the last one stopped, as later events stay in raw_. If the stream ends
  // first, the events so far are returned, so callers must check what the last one is or that
  // there is one.
  std::vector<json> until(const std::string& type) {
    std::vector<json> events;
    for (;;) {
      // An event ends at an empty line. What follows the last one may be half an event, and it
      // stays in the buffer until more bytes arrive.
      for (std::size_t at; (at = raw_.find("\n\n")) != std::string::npos;) {
        auto block = raw_.substr(0, at);
        raw_.erase(0, at + 2);
        if (!block.starts_with("data: ")) continue;
        // Six is the length of "data: ", and the rest of the block must be one JSON value.
        events.push_back(json::parse(block.substr(6)));
        if (events.back()["type"] == type) return events;
      }
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return events;
      raw_.append(buf, static_cast<std::size_t>(n));
      // The head comes once, before the first event.
      if (auto head = raw_.find("\r\n\r\n"); head != std::string::npos && raw_.starts_with("HTTP/")) raw_.erase(0, head + 4);
    }
  }

 private:
  int fd_ = -1;
  // Holds bytes received but not yet returned as events. It has to outlive a call to until(),
  // since one recv may bring several events.
  std::string raw_;
};

TEST_F(CodingBridge, ACodingRunAsksOnceThenEditsOrLeavesTheFileAsAnswered) {
  auto dir = repo();
  auto post = [&](const std::string& path, const json& body) {
    return http(port_, "POST", path, {"Host: 127.0.0.1", "Authorization: Bearer " + token_, "Content-Type: application/json"}, body.dump());
  };
  // Each run has its own connection. The stream is kept behind a pointer because it closes its
  // descriptor when destroyed, and a copy would close it twice.
  auto start = [&](const std::string& prompt) { return std::make_unique<RunStream>(port_, token_, json{{"agent", "claude_code"}, {"prompt", prompt}, {"cwd", dir.string()}}); };

  // Allowed: the file the task names gets the task, and the diff is git's own.
  auto run = start("Count on in a.txt");
  auto asked = run->until("approval.request");
  ASSERT_FALSE(asked.empty());
  // The first event already carries the run id, which both approve and cancel need.
  auto id = asked.front().value("run_id", "");
  EXPECT_EQ(asked.back()["title"], "Edit a.txt");
  EXPECT_EQ(sh("cd " + q(dir) + " && git status --porcelain"), "") << "nothing changes before the answer";
  // Only "a1" has been asked for, so "a2" is unknown. The wrong answer must not use up the
  // question, as the right one is accepted next.
  EXPECT_EQ(post("/coder/approve", {{"run_id", id}, {"id", "a2"}, {"decision", "allow_once"}}).body["error"]["code"], "not_found");
  EXPECT_EQ(post("/coder/approve", {{"run_id", id}, {"id", "a1"}, {"decision", "allow_once"}}).body, json({{"ok", true}}));
  auto rest = run->until("bridge.done");
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back()["result"]["outcome"], "completed");
  auto diff = std::find_if(rest.begin(), rest.end(), [](const json& e) { return e["type"] == "diff"; });
  ASSERT_NE(diff, rest.end());
  // The first plus is the diff's mark for an added line; the line written to the file is "- Count
  // on in a.txt".
  EXPECT_NE((*diff)["unified"].get<std::string>().find("+- Count on in a.txt"), std::string::npos) << *diff;
  EXPECT_EQ(sh("cd " + q(dir) + " && git diff --numstat"), "1\t0\ta.txt\n");

  // Declined: the file stays as it was. Cancelled while asking: it ends "cancelled".
  sh("cd " + q(dir) + " && git checkout -q -- a.txt");
  // The edit of the first run has been checked out again, so an empty git status after each answer
  // really means that this run changed nothing.
  for (const std::string answer : {"decline", "cancel"}) {
    auto r = start("Count on in a.txt");
    auto q1 = r->until("approval.request");
    ASSERT_FALSE(q1.empty());
    auto rid = q1.front().value("run_id", "");
    if (answer == "cancel") post("/coder/cancel", {{"run_id", rid}});
    else post("/coder/approve", {{"run_id", rid}, {"id", "a1"}, {"decision", "decline"}});
    auto end = r->until("bridge.done");
    ASSERT_FALSE(end.empty());
    // Declining is a normal end and counts as "completed". The outcome alone does not say whether
    // a file was edited, hence the check of the tree below.
    EXPECT_EQ(end.back()["result"]["outcome"], answer == "cancel" ? "cancelled" : "completed") << answer;
    EXPECT_EQ(sh("cd " + q(dir) + " && git status --porcelain"), "") << answer;
  }

  // An agent that is not there is refused before any stream.
  auto refused = post("/coder/run", {{"agent", "cursor"}, {"prompt", "x"}, {"cwd", dir.string()}});
  // The refusal comes as a plain 400 answer with a JSON body, so http() can read it, and no run is
  // left waiting.
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["error"]["code"], "run_failed");
}

}  // namespace
