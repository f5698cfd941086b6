// Picking, reading and saving files for the pages, with a test dialog in place of the native
// one: the tables, the per-window picked set, the read limit, the save targets and saves
// that fail without harming the user's file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "chatwin.h"  // percent_encode
#include "files.h"
#include "state.h"
#include "support/failure_text.h"
#include "support/file_size_limit.h"
#include "support/self_process.h"
#include "support/test_dialogs.h"
#include "util/files.h"

namespace fs = std::filesystem;
using namespace quarn;
using nlohmann::json;

namespace {

// Built from an iterator range, so zero bytes are kept and the whole content compares as a string.
std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// write_file's result counts as false when the write worked. ASSERT_FALSE only leaves this helper,
// so after a failed write the test is marked failed but goes on.
void write(const fs::path& p, const std::string& data) { ASSERT_FALSE(util::write_file(p, data)) << p; }

// A file that cannot be read gives "<missing>", so a comparison fails with readable text.
std::string read(const fs::path& p) { return util::read_file(p, 1u << 30).value_or("<missing>"); }

// GoogleTest builds a new object for each test, so picks and save targets, which state_ holds
// between calls, are not carried from one test to another.
class Files : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing_support::make_temp_dir("files"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<PickedMeta> pick(const std::string& window, std::vector<std::string> chosen,
                               const std::vector<std::string>& accept = {}) {
    // The answer has to be in place first, because pick_files asks the dialog during the call.
    dialogs_.answer_open(std::move(chosen));
    return pick_files(state_, dialogs_, window, accept, true);
  }
  // chosen is the user's answer; name is only the suggestion passed on for the dialog. The result
  // is the stored path, or nullopt when nothing was added.
  std::optional<std::string> choose_target(const std::string& chosen, const std::string& name = "x") {
    dialogs_.answer_save(chosen);
    return save_file_target(state_, dialogs_, name);
  }
  // A save as the bridge hands it over: raw body, header with the percent-encoded path. The
  // failure's text, empty when saved.
  std::string save(const std::string& path, const std::string& body) {
    fw::Call c;
    c.command = "save_file";
    c.window = "main";
    c.raw = true;
    c.body.assign(body.begin(), body.end());
    // The header has to be ASCII: a raw accented path is refused as "No save location.", so "é"
    // travels as %C3%A9.
    c.headers["x-save-path"] = percent_encode(path);
    return testing_support::failure_text(save_file(state_, c));
  }

  fs::path dir_;
  AppState state_;
  testing_support::TestFileDialogs dialogs_;
};

}  // namespace

// The result is sorted, in lower case and without duplicates: ".PDF" and "application/pdf" give
// one "pdf", which lands between "jpg" and "png" of the image group. In the last case only ".7z"
// counts; even "image/png" adds nothing.
TEST(FileTables, AcceptListBecomesDialogExtensions) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"IMAGE/*", ".PDF", "application/pdf"}, {"gif", "heic", "jpeg", "jpg", "pdf", "png", "webp"}},
      {{}, {}},
      {{" audio/* ", "video/*"}, {"m4a", "mov", "mp3", "mp4", "wav"}},
      {{"text/*", ".md", ".MD"}, {"csv", "html", "md", "txt"}},
      // A bare extension, a dotted entry with another dot or another character, a lone dot.
      {{"pdf", ".tar.gz", ".p_f", ".", "", ".7z", "image/png", "image/"}, {"7z"}},
  };
  for (const auto& [accept, expected] : cases) EXPECT_EQ(accept_extensions(accept), expected) << json(accept);
}

// Only the part after the last dot counts, in any case: "a.pdf.exe" is judged by "exe" and gets
// the general type.
TEST(FileTables, MimeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.JPEG", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {"a.heic", "image/heic"},
      {"REPORT.PDF", "application/pdf"},
      {"a.txt", "text/plain"},
      {"server.log", "text/plain"},
      {"a.md", "text/markdown"},
      {"a.csv", "text/csv"},
      {"a.json", "application/json"},
      {"a.html", "text/html"},
      {"a.htm", "text/html"},
      {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"a.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"a.mp3", "audio/mpeg"},
      {"a.m4a", "audio/mp4"},
      {"a.wav", "audio/wav"},
      {"a.mp4", "video/mp4"},
      {"a.mov", "video/quicktime"},
      {"a.Zip", "application/zip"},
      {"notes", "application/octet-stream"},
      {".bashrc", "application/octet-stream"},  // a hidden name, not an extension
      {"a.", "application/octet-stream"},
      {"a.tar.gz", "application/octet-stream"},
      {"a.pdf.exe", "application/octet-stream"},
      {"a.p\xff", "application/octet-stream"},  // not valid text
  };
  for (auto [name, mime] : cases) EXPECT_EQ(mime_for_name(name), mime) << name;
}

// What follows the last slash or backslash is kept, without forbidden or control characters, outer
// spaces and leading dots. "reports/2024/Q3: summary?.pdf" loses its folders, the colon and the
// question mark. When nothing remains, as with "folder/", the name is "download".
TEST(FileTables, SuggestedNamesAreCleaned) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\x01b" would
  // be the single value 0x1b. The length limit cuts from the end, so the 250 letters lose their
  // ".txt" too.
  const std::pair<std::string, std::string> cases[] = {
      {"reports/2024/Q3: summary?.pdf", "Q3 summary.pdf"},
      {"C:\\Users\\ann\\b.txt", "b.txt"},
      {"...", "download"},
      {"   ", "download"},
      {"", "download"},
      {"...name.", "name."},
      {"  <x>|*\"  ", "x"},
      {"a\x01" "b\x7f" "c\xc2\x85" "d\xc2\xa0" "e", "abcd\xc2\xa0" "e"},  // U+00A0 is no control
      {"folder/", "download"},
      {std::string(250, 'x') + ".txt", std::string(200, 'x')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_file_name(in), out) << in;
  std::string accents;
  // Each "é" is two bytes, 500 in all. Keeping 200 characters leaves 400 bytes; a cut at 200 bytes
  // would leave only 100 characters.
  for (int i = 0; i < 250; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(clean_file_name(accents), accents.substr(0, 400));  // 200 characters, not bytes
}

// Seven choices go in and three come out, in the order chosen: the folder, the missing file, the
// dangling link and the sftp URL are dropped. "notes" stays although the accept list does not
// cover it, as that list only shapes the dialog's filter.
TEST_F(Files, PickedFilesAreDescribedAndFiltered) {
  write(dir_ / "REPORT.PDF", "pdf");
  write(dir_ / "notes", "hello");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "REPORT.PDF", dir_ / "link.pdf");
  fs::create_symlink(dir_ / "gone", dir_ / "broken");
  auto picked = pick("main",
                     {(dir_ / "REPORT.PDF").string(), (dir_ / "folder").string(), (dir_ / "missing").string(),
                      (dir_ / "broken").string(), "file://localhost" + (dir_ / "notes").string(),
                      (dir_ / "link.pdf").string(), "sftp://host/x.pdf"},
                     {"IMAGE/*", ".PDF", "application/pdf"});

  auto req = dialogs_.open_requests().back();
  EXPECT_EQ(req.title, "Choose files for Quarn AI");
  ASSERT_TRUE(req.filter);
  EXPECT_EQ(req.filter->name, "Files");
  EXPECT_EQ(req.filter->extensions, (std::vector<std::string>{"gif", "heic", "jpeg", "jpg", "pdf", "png", "webp"}));
  EXPECT_TRUE(req.multiple);

  ASSERT_EQ(picked.size(), 3u);
  // Members in their declaration order.
  EXPECT_EQ(picked[0].to_json().dump(), "{\"path\":\"" + (dir_ / "REPORT.PDF").string() +
                                            "\",\"name\":\"REPORT.PDF\",\"size\":3,\"mime\":\"application/pdf\"}");
  EXPECT_EQ(picked[1].path, (dir_ / "notes").string());
  EXPECT_EQ(picked[1].mime, "application/octet-stream");
  EXPECT_EQ(picked[1].size, 5u);
  EXPECT_EQ(picked[2].name, "link.pdf");  // the link's own name, the file's size
  EXPECT_EQ(picked[2].size, 3u);

  // No accept list: no filter. Cancel: nothing.
  EXPECT_TRUE(pick("main", {}).empty());
  EXPECT_FALSE(dialogs_.open_requests().back().filter);
}

TEST_F(Files, PickedFileIsReadOnlyFromItsOwnWindow) {
  std::string data;
  // 7 is odd, so the values run through all 256 bytes before repeating, zero and line ends
  // included. A read that treated the file as text would show.
  for (int i = 0; i < 300'000; ++i) data += static_cast<char>(i * 7);
  write(dir_ / "blob.bin", data);
  write(dir_ / "other.txt", "never chosen");
  ASSERT_EQ(pick("main", {(dir_ / "blob.bin").string()}).size(), 1u);

  auto got = read_picked(state_, "main", (dir_ / "blob.bin").string());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(text_of(*got), data);
  // Compared as a path; and it can be read again.
  EXPECT_TRUE(read_picked(state_, "main", dir_.string() + "//./blob.bin"));

  // Picks are kept per window: the path that "main" may read is refused to "win-1".
  EXPECT_EQ(read_picked(state_, "win-1", (dir_ / "blob.bin").string()).error(), kNotChosenHere);
  EXPECT_EQ(read_picked(state_, "main", (dir_ / "other.txt").string()).error(), kNotChosenHere);
  // The extra "//./" was accepted above, but ".." is not folded away, so this path does not match
  // although its text would reduce to the chosen one.
  EXPECT_EQ(read_picked(state_, "main", (dir_ / "sub/../blob.bin").string()).error(), kNotChosenHere);

  // The pick outlives the file: the path is still allowed, so the error is about the missing file
  // and not about the choice.
  fs::remove(dir_ / "blob.bin");
  EXPECT_EQ(read_picked(state_, "main", (dir_ / "blob.bin").string()).error(), "entity not found");
}

TEST_F(Files, APickedFileSwappedForAPipeNeverHangsTheRead) {
  write(dir_ / "notes.txt", "x");
  pick("main", {(dir_ / "notes.txt").string()});
  fs::remove(dir_ / "notes.txt");
  // The pick is by path, so the pipe now found there passes the check. A plain blocking open for
  // reading would wait for a writer.
  ASSERT_EQ(::mkfifo((dir_ / "notes.txt").c_str(), 0600), 0);
  auto got = read_picked(state_, "main", (dir_ / "notes.txt").string());  // no writer: nothing to read
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->empty());
}

TEST_F(Files, ReadLimitIs64MiBInclusive) {
  for (auto [name, size] : {std::pair{"exact.bin", kMaxReadBytes}, std::pair{"over.bin", kMaxReadBytes + 1}}) {
    // resize_file needs an existing file, so an empty one is made first. Growing it takes no 64
    // MiB buffer in the test.
    std::ofstream(dir_ / name).close();
    fs::resize_file(dir_ / name, size);
  }
  pick("main", {(dir_ / "exact.bin").string(), (dir_ / "over.bin").string()});
  auto exact = read_picked(state_, "main", (dir_ / "exact.bin").string());
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size(), kMaxReadBytes);
  EXPECT_EQ(read_picked(state_, "main", (dir_ / "over.bin").string()).error(), kTooLargeToRead);
}

TEST_F(Files, SaveTargetsComeFromTheDialogAndServeOneSaveEach) {
  // The proposed name is cleaned; the dialog gets no title.
  auto first = choose_target((dir_ / "t0.txt").string(), "../Report: Q3?.pdf");
  EXPECT_EQ(first, (dir_ / "t0.txt").string());
  EXPECT_EQ(dialogs_.save_requests().back().file_name, "Report Q3.pdf");
  EXPECT_EQ(dialogs_.save_requests().back().title, "");

  // Cancel, and places that are not files of this computer, add nothing.
  dialogs_.answer_save(std::nullopt);
  EXPECT_EQ(save_file_target(state_, dialogs_, "x"), std::nullopt);
  EXPECT_EQ(choose_target("smb://server/share/x.txt"), std::nullopt);
  EXPECT_EQ(choose_target("file://server/share/x.txt"), std::nullopt);
  EXPECT_EQ(state_.save_targets.get().size(), 1u);
  // A local "file:" URL counts as its path.
  EXPECT_EQ(choose_target("file://localhost" + dir_.string() + "/a%20b%C3%A9.txt"), (dir_ / "a b\xc3\xa9.txt").string());
  // Saving uses this target up and leaves only t0.txt, so the eight added below make nine.
  EXPECT_EQ(save((dir_ / "a b\xc3\xa9.txt").string(), "spaced"), "");
  EXPECT_EQ(read(dir_ / "a b\xc3\xa9.txt"), "spaced");

  // Nine targets keep the last eight: the first is gone.
  for (int i = 1; i <= 8; ++i) choose_target((dir_ / ("t" + std::to_string(i) + ".txt")).string());
  EXPECT_EQ(save((dir_ / "t0.txt").string(), "a"), "That location was not chosen in the save dialog.");
  EXPECT_EQ(save((dir_ / "t8.txt").string(), "eight"), "");
  EXPECT_EQ(read(dir_ / "t8.txt"), "eight");
  // The save above took the target off the list, so a second save to the same path needs a new
  // choice in the dialog.
  EXPECT_EQ(save((dir_ / "t8.txt").string(), "again"), "That location was not chosen in the save dialog.");
  EXPECT_EQ(save(dir_.string() + "/./t1.txt", "one"), "");  // compared as a path
  EXPECT_EQ(read(dir_ / "t1.txt"), "one");
  EXPECT_EQ(save((dir_ / "never.txt").string(), "x"), "That location was not chosen in the save dialog.");
  EXPECT_FALSE(fs::exists(dir_ / "never.txt"));
}

// One call is repaired step by step, which shows the order of the checks: a raw body, then a
// usable header, then its decoding. The first check that fails gives the message.
TEST_F(Files, SaveRequestsThatAreNotASave) {
  choose_target((dir_ / "t.txt").string());
  fw::Call c;
  c.command = "save_file";
  c.args = {{"bytes", "x"}};
  EXPECT_EQ(testing_support::failure_text(save_file(state_, c)), "Expected raw bytes.");
  c.raw = true;
  EXPECT_EQ(testing_support::failure_text(save_file(state_, c)), "No save location.");
  c.headers["x-save-path"] = "/tmp/caf\xc3\xa9";  // not ASCII
  EXPECT_EQ(testing_support::failure_text(save_file(state_, c)), "No save location.");
  // %FF decodes to a byte that cannot occur in UTF-8, so the header is plain ASCII but the path in
  // it is not text.
  c.headers["x-save-path"] = "%2Ftmp%2F%FF";
  EXPECT_EQ(testing_support::failure_text(save_file(state_, c)), "Bad save location.");
  EXPECT_EQ(state_.save_targets.get().size(), 1u);  // none of these used the target up
}

TEST_F(Files, SaveReplacesTheFileItNamesAndKeepsItsPermissions) {
  write(dir_ / "private.txt", "old");
  ::chmod((dir_ / "private.txt").c_str(), 0600);
  fs::create_symlink(dir_ / "private.txt", dir_ / "shortcut.txt");
  choose_target((dir_ / "shortcut.txt").string());
  EXPECT_EQ(save((dir_ / "shortcut.txt").string(), "new content"), "");
  EXPECT_TRUE(fs::is_symlink(dir_ / "shortcut.txt"));  // written through the link
  EXPECT_EQ(read(dir_ / "private.txt"), "new content");
  // The mask leaves the nine permission bits. 0600 has to survive, or a save would open a private
  // file to other users.
  EXPECT_EQ(fs::status(dir_ / "private.txt").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // no temporary file left
}

TEST_F(Files, FailedSaveLeavesTheOldFileWhole) {
  write(dir_ / "keep.txt", "the user's original text");
  choose_target((dir_ / "keep.txt").string());
  // The write stops at 64 KiB as on a full disk; an in-place write would have cut the file.
  std::string err;
  {
    // The limit holds only inside this block, so the checks below run without it. The body is 1
    // MiB, sixteen times what may be written.
    testing_support::FileSizeLimit full_disk(64 * 1024);
    err = save((dir_ / "keep.txt").string(), std::string(1 << 20, 'x'));
  }
  EXPECT_EQ(err, "file too large");
  EXPECT_EQ(read(dir_ / "keep.txt"), "the user's original text");
  // The one entry is keep.txt itself, so nothing half written stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // The target was used up by the failed attempt.
  EXPECT_EQ(save((dir_ / "keep.txt").string(), "x"), "That location was not chosen in the save dialog.");
}
