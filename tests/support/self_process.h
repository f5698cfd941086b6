// Runs one test of the current test program in a process of its own, for behaviour that
// belongs to a whole process: start-up, the event loop's end, the exit code, a restart.
#pragma once

#include <map>
#include <string>

namespace testing_support {

struct ChildResult {
  int exit_code = -1;  // 128 + the signal when the child was killed
  std::string output;  // standard output and error together
};

// Runs "<this program> --gtest_filter=<test> --gtest_also_run_disabled_tests" with the extra
// environment variables and waits for it. Child tests are named DISABLED_… so that they run
// only this way.
ChildResult run_self(const std::string& test, const std::map<std::string, std::string>& env = {});

// A fresh empty folder under the temporary folder, removed with everything in it when the
// process that made it exits.
std::string make_temp_dir(const std::string& prefix);

}  // namespace testing_support
