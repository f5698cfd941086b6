// The request id counter of a fresh process: its first request carries "id": 1. A program of
// its own, so no other test's request comes first.
#include <gtest/gtest.h>

#include "fakes/node/harness.h"
#include "nodeapi.h"

using namespace std::chrono_literals;

TEST(NodeCallIds, TheFirstRequestOfTheProcessCarriesIdOne) {
  fake_node::TempHome home;
  auto cfg = quarn::NodeConfig::with_api_base(home.path(), std::nullopt);
  // Calls that stop before sending take no id.
  EXPECT_FALSE(quarn::node_call(cfg, "not.an.op", {}, 1s));
  EXPECT_FALSE(quarn::node_call(cfg, "ping", {}, 1s));  // not running yet
  home.scenario({{"run", {{"token", "absent"}}}});
  fake_node::Helper helper(home.path());
  ASSERT_TRUE(quarn::node_call(cfg, "ping", {}, 2s));
  ASSERT_TRUE(quarn::node_call(cfg, "ping", {}, 2s));
  EXPECT_EQ(home.request_lines(),
            (std::vector<std::string>{"{\"id\":1,\"op\":\"ping\"}\n", "{\"id\":2,\"op\":\"ping\"}\n"}));
}
