// A test dialog in place of the native file dialogs: it answers what the test set and keeps
// what it was asked.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/dialogs.h"

namespace testing_support {

class TestFileDialogs final : public fw::dialogs::FileDialogs {
 public:
  // What the user "chooses" next.
  void answer_open(std::vector<std::string> chosen);
  void answer_save(std::optional<std::string> chosen);

  std::vector<fw::dialogs::OpenRequest> open_requests() const;
  std::vector<fw::dialogs::SaveRequest> save_requests() const;

  std::vector<std::string> open(const fw::dialogs::OpenRequest& request) override;
  std::optional<std::string> save(const fw::dialogs::SaveRequest& request) override;

 private:
  mutable std::mutex m_;
  std::vector<std::string> open_answer_;
  std::optional<std::string> save_answer_;
  std::vector<fw::dialogs::OpenRequest> open_requests_;
  std::vector<fw::dialogs::SaveRequest> save_requests_;
};

}  // namespace testing_support
