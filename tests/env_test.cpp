// Server environments from the environment variables, and the URL normal form they rest on.
#include <gtest/gtest.h>

#include <map>

#include "env.h"

using quarn::Environment;
using quarn::Url;

namespace {

// Turns a map into a variable lookup that stands in for the process environment, so no test has to
// touch the real one. A key missing from the map gives nullopt, while a key with empty text gives
// an empty string. The tables below rely on that difference: no FEROLT_ENV at all counts as not
// set, FEROLT_ENV="" counts as set.
quarn::EnvLookup vars(std::map<std::string, std::string> m) {
  // The map is captured by copy, so the lookup stays valid after the parameter m is gone.
  return [m](const char* name) -> std::optional<std::string> {
    auto it = m.find(name);
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

TEST(Url, NormalForm) {
  struct Case {
    const char* in;
    const char* text;  // "" when the text is no absolute URL
    // Scheme, host and any port that is not the scheme's default, with no slash at the end. It is
    // not read for rows whose text is "".
    const char* origin;
  };
  // Default ports go (443 with https, 80 with http) and 8443 stays. In IPv4 hosts "127.1" fills
  // the middle with zeros and "012" is octal, so 10; 256 or a fifth part is refused. In IPv6 hosts
  // the longest run of zeros is shortened: 1:0:0:2:0:0:0:3 has runs of two and three, giving
  // 1:0:0:2::3. A dotted tail becomes two hex groups, 1.2 being 102 and 3.4 being 304.
  const Case cases[] = {
      {"http://localhost:18080", "http://localhost:18080/", "http://localhost:18080"},
      {"HTTPS://Example.COM", "https://example.com/", "https://example.com"},
      {"https://example.com:443/", "https://example.com/", "https://example.com"},
      {"http://example.com:80/a", "http://example.com/a", "http://example.com"},
      {"https://example.com:8443", "https://example.com:8443/", "https://example.com:8443"},
      {"http://example.com:", "http://example.com/", "http://example.com"},
      {"http://127.1:3000", "http://127.0.0.1:3000/", "http://127.0.0.1:3000"},
      {"http://0x7f.0.0.1/x/../y", "http://127.0.0.1/y", "http://127.0.0.1"},
      {"http://012.1.1.1", "http://10.1.1.1/", "http://10.1.1.1"},
      {"http://[0:0::1]:3000", "http://[::1]:3000/", "http://[::1]:3000"},
      {"http://[::FFFF:1.2.3.4]", "http://[::ffff:102:304]/", "http://[::ffff:102:304]"},
      {"http://[1:0:0:2:0:0:0:3]", "http://[1:0:0:2::3]/", "http://[1:0:0:2::3]"},
      {"https://a.example/{x}", "https://a.example/%7Bx%7D", "https://a.example"},
      {"  https://a.example/p  ", "https://a.example/p", "https://a.example"},
      {"ftp://localhost", "ftp://localhost/", "ftp://localhost"},
      {"localhost:3000", "", ""},
      {"not a url", "", ""},
      {"http://::1:18300", "", ""},
      {"http://256.0.0.1", "", ""},
      {"http://1.2.3.4.5", "", ""},
      {"http://[fe80::1%25eth0]/", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto u = Url::parse(c.in);
    // An empty expected text marks a row that must fail to parse, so there is no URL to compare
    // and the loop moves on.
    if (!*c.text) {
      EXPECT_FALSE(u) << c.in << " -> " << (u ? u->text() : "");
      continue;
    }
    // ASSERT rather than EXPECT, because the next lines dereference u. A failure here ends the
    // whole test, so later rows are not tried.
    ASSERT_TRUE(u) << c.in;
    EXPECT_EQ(u->text(), c.text) << c.in;
    EXPECT_EQ(u->origin(), c.origin) << c.in;
  }
}

// Runs each set of variables through both functions under test. The rows fix the precedence: two
// usable URLs give "custom", with the API URL doubling as the site; otherwise FEROLT_ENV picks the
// name without regard to case but untrimmed, so " staging" falls back to production.
TEST(Environment, ChosenFromTheVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string_view name;
    const char *site, *api, *edge;
    // True when FEROLT_ENV is present, even if empty or unknown, or when both URLs are present,
    // even if unusable. One URL alone gives false.
    bool set_by_env;
  };
  const Case cases[] = {
      {{}, "production", "https://quarn.ai/", "https://api.quarn.ai/", "https://edge.quarn.ai/", false},
      {{{"FEROLT_ENV", "STAGING"}}, "staging", "https://staging.quarn.ai/", "https://api.staging.quarn.ai/",
       "https://edge.staging.quarn.ai/", true},
      {{{"FEROLT_ENV", " staging"}}, "production", "https://quarn.ai/", "https://api.quarn.ai/",
       "https://edge.quarn.ai/", true},
      {{{"FEROLT_ENV", ""}}, "production", "https://quarn.ai/", "https://api.quarn.ai/", "https://edge.quarn.ai/", true},
      {{{"FEROLT_ENV", "Local"}}, "local", "http://localhost:18300/", "http://localhost:18080/",
       "http://localhost:18081/", true},
      // Trimmed, and read back in lower case.
      {{{"FEROLT_ENV", "local"}, {"QUARN_LOCAL_HOST", "  Dev.LocalHost \t"}}, "local", "http://dev.localhost:18300/",
       "http://dev.localhost:18080/", "http://dev.localhost:18081/", true},
      {{{"FEROLT_ENV", "local"}, {"QUARN_LOCAL_HOST", "[::1]"}}, "local", "http://[::1]:18300/",
       "http://[::1]:18080/", "http://[::1]:18081/", true},
      // Unusable hosts give localhost: a LAN address, a bare IPv6 text, a name that only ends
      // like a local one, nothing after trimming, text that is not Unicode.
      {{{"FEROLT_ENV", "local"}, {"QUARN_LOCAL_HOST", "192.168.1.5"}}, "local", "http://localhost:18300/",
       "http://localhost:18080/", "http://localhost:18081/", true},
      {{{"FEROLT_ENV", "local"}, {"QUARN_LOCAL_HOST", "::1"}}, "local", "http://localhost:18300/",
       "http://localhost:18080/", "http://localhost:18081/", true},
      {{{"FEROLT_ENV", "local"}, {"QUARN_LOCAL_HOST", "evil.example#.localhost"}}, "local",
       "http://localhost:18300/", "http://localhost:18080/", "http://localhost:18081/", true},
      {{{"FEROLT_ENV", "local"}, {"QUARN_LOCAL_HOST", "   "}}, "local", "http://localhost:18300/",
       "http://localhost:18080/", "http://localhost:18081/", true},
      {{{"FEROLT_ENV", "local"}, {"QUARN_LOCAL_HOST", "a\xff.localhost"}}, "local", "http://localhost:18300/",
       "http://localhost:18080/", "http://localhost:18081/", true},
      {{{"FEROLT_API_URL", "http://127.0.0.1:9000"}, {"FEROLT_EDGE_URL", "http://localhost:9001"}}, "custom",
       "http://127.0.0.1:9000/", "http://127.0.0.1:9000/", "http://localhost:9001/", true},
      {{{"FEROLT_API_URL", "https://api.localhost/v1/"}, {"FEROLT_EDGE_URL", "http://[::1]:9001"}}, "custom",
       "https://api.localhost/v1/", "https://api.localhost/v1/", "http://[::1]:9001/", true},
      // A pair that fails the test still fixes the environment, which then comes from FEROLT_ENV.
      {{{"FEROLT_API_URL", "http://127.0.0.1:9000"}, {"FEROLT_EDGE_URL", "http://edge.example:9001"}}, "production",
       "https://quarn.ai/", "https://api.quarn.ai/", "https://edge.quarn.ai/", true},
      {{{"FEROLT_API_URL", "http://127.0.0.1:9000"}, {"FEROLT_EDGE_URL", "http://edge.example"}, {"FEROLT_ENV", "staging"}},
       "staging", "https://staging.quarn.ai/", "https://api.staging.quarn.ai/", "https://edge.staging.quarn.ai/", true},
      {{{"FEROLT_API_URL", "ftp://localhost"}, {"FEROLT_EDGE_URL", "http://localhost:9001"}}, "production",
       "https://quarn.ai/", "https://api.quarn.ai/", "https://edge.quarn.ai/", true},
      {{{"FEROLT_API_URL", "\xff"}, {"FEROLT_EDGE_URL", "http://localhost:9001"}}, "production", "https://quarn.ai/",
       "https://api.quarn.ai/", "https://edge.quarn.ai/", true},
      // One of the pair alone leaves the choice to the user.
      {{{"FEROLT_API_URL", "http://127.0.0.1:9000"}}, "production", "https://quarn.ai/", "https://api.quarn.ai/",
       "https://edge.quarn.ai/", false},
  };
  for (const auto& c : cases) {
    auto env = vars(c.env);
    std::string label;
    // Names the row in a failure message. The map is ordered by key, so the text is the same on
    // every run; the row without variables gives an empty label.
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    Environment e = quarn::environment_from_env(env);
    EXPECT_EQ(e.env_name, c.name) << label;
    EXPECT_EQ(e.site_url.text(), c.site) << label;
    EXPECT_EQ(e.api_base_url.text(), c.api) << label;
    EXPECT_EQ(e.edge_base_url.text(), c.edge) << label;
    // Checked apart from the name, which cannot show it: production comes out both with no
    // variables (false) and with FEROLT_ENV=" staging" (true).
    EXPECT_EQ(quarn::server_set_by_env(env), c.set_by_env) << label;
  }
}

TEST(Environment, LocalHostTest) {
  for (const char* yes : {"127.0.0.1", "localhost", "LOCALHOST", "::1", "[::1]", "a.localhost", ".localhost",
                          "Dev.LocalHost"})
    EXPECT_TRUE(quarn::is_local_host(yes)) << yes;
  // The match is exact: another loopback address, a dot at the end, or "localhost" without a dot
  // before it is refused. " localhost" shows that nothing is trimmed here, so a caller has to trim
  // first, as the "  Dev.LocalHost \t" row above needs.
  for (const char* no : {"", "127.0.0.2", "localhost.", "mylocalhost", "192.168.1.5", "localhost.example", " localhost"})
    EXPECT_FALSE(quarn::is_local_host(no)) << no;
}
