/*
 * Stands in for the file dialogs: each request is stored and answered at once with the value the
 * test set beforehand. One mutex guards the answers and both request lists, and the getters return
 * copies.
 */
#include "support/test_dialogs.h"

namespace testing_support {

void TestFileDialogs::answer_open(std::vector<std::string> chosen) {
  std::lock_guard lk(m_);
  open_answer_ = std::move(chosen);
}

void TestFileDialogs::answer_save(std::optional<std::string> chosen) {
  std::lock_guard lk(m_);
  save_answer_ = std::move(chosen);
}

std::vector<fw::dialogs::OpenRequest> TestFileDialogs::open_requests() const {
  std::lock_guard lk(m_);
  return open_requests_;
}

std::vector<fw::dialogs::SaveRequest> TestFileDialogs::save_requests() const {
  std::lock_guard lk(m_);
  return save_requests_;
}

std::vector<std::string> TestFileDialogs::open(const fw::dialogs::OpenRequest& request) {
  std::lock_guard lk(m_);
  open_requests_.push_back(request);
  // Copied, not used up: later calls get the same answer until answer_open replaces it.
  return open_answer_;
}

std::optional<std::string> TestFileDialogs::save(const fw::dialogs::SaveRequest& request) {
  std::lock_guard lk(m_);
  save_requests_.push_back(request);
  return save_answer_;
}

}  // namespace testing_support
