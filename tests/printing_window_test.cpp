// A page's window.print() in a window of the program's kind: with QUARN_PRINT_TO naming a PDF
// file the print goes into that file without a dialog, and the file holds the page's text.
#include <gtest/gtest.h>

#include <glib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/printing.h"
#include "support/window_harness.h"

using testing_support::run_js;
using testing_support::spin_until;

namespace {

// Returns what pdftotext writes to its standard output, or an empty string if the pipe cannot be
// opened. Errors are discarded, so a file it cannot read yet simply gives no text.
std::string pdf_text(const std::filesystem::path& pdf) {
  std::string out;
  FILE* p = popen(("pdftotext '" + pdf.string() + "' - 2>/dev/null").c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

}  // namespace

TEST(Printing, APagesPrintGoesIntoThePdfFileTheEnvironmentNames) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs pdftotext (poppler-utils)";
  testing_support::test_app();
  gchar* dir = g_dir_make_tmp("quarn-print-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::filesystem::path pdf = std::filesystem::path(dir) / "page.pdf";
  // The path above holds its own copy of the name, so the GLib string can go.
  g_free(dir);
  g_setenv("QUARN_PRINT_TO", pdf.c_str(), TRUE);
  auto* w = testing_support::open_window("main");
  // The zero timeout lets this script return before print() runs.
  run_js(w, "document.body.innerHTML = '<h1>Printed by the page</h1>'; setTimeout(() => window.print(), 0); return true;");
  std::string text;
  const bool printed = spin_until([&] {
    std::error_code ec;
    // For a missing file file_size returns the largest value, not 0, so ec has to be checked too.
    if (std::filesystem::file_size(pdf, ec) == 0 || ec) return false;
    text = pdf_text(pdf);
    // A non-empty file may still be half written, so only the heading's text ends the wait.
    return text.find("Printed by the page") != std::string::npos;
  }, std::chrono::seconds(30));
  g_unsetenv("QUARN_PRINT_TO");
  testing_support::close_all_windows();
  std::filesystem::remove_all(pdf.parent_path());
  // Checked after the cleanup, so a failed print still leaves no variable, window or directory
  // behind.
  EXPECT_TRUE(printed) << text;
}

TEST(Printing, TheOutputAddressIsAFileUriOfAnAbsolutePathOnly) {
  EXPECT_EQ(fw::pdf_output_uri("/tmp/my quiz.pdf"), "file:///tmp/my%20quiz.pdf");
  EXPECT_EQ(fw::pdf_output_uri("quiz.pdf"), "");
  EXPECT_EQ(fw::pdf_output_uri(""), "");
}
