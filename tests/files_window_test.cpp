// Files through the bridge in real windows: a file picked in one window read back byte for
// byte, refused in another and past 64 MiB; a save of a few MiB, and a failed save that
// leaves the old file whole. Then the native GTK dialogs themselves, driven as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "files.h"
#include "framework/dialogs.h"
#include "lib/dispatcher.h"
#include "state.h"
#include "support/file_size_limit.h"
#include "support/self_process.h"
#include "support/test_dialogs.h"
#include "support/window_harness.h"
#include "util/files.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::open_window;
using testing_support::run_js;
using testing_support::spin_until;

namespace {

// Bytes the page can compute too: byte i is (i * 31 + (i >> 8)) & 255.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // The shifted term makes each block of 256 bytes differ from the next: byte 0 is 0, but byte 256
  // is (7936 + 1) & 255 = 1. With i * 31 alone, a lost or swapped block would go unnoticed. The
  // pattern repeats after 65,536 bytes.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + (i >> 8)) & 255);
  return s;
}

// Put in front of the page scripts below. post hands back status and text for a refusal too, so a
// 400 can be compared and does not end the script. Its pattern has to stay the same formula as the
// C++ one, or the byte checks fail.
const char* kPost = R"(
  const post = async (cmd, args) => {
    const res = await fetch('ipc://localhost/' + cmd, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                      body: JSON.stringify(args)});
    return {status: res.status, text: await res.text()};
  };
  const pattern = (n) => { const d = new Uint8Array(n); for (let i = 0; i < n; i++) d[i] = (i * 31 + (i >> 8)) & 255; return d; };
)";

// The app, the commands, the state and the test dialog are set up once for the suite, while each
// test gets its own directory and closes its windows. Picks and requests from earlier tests may
// therefore still be there, which is why the tests look at the last request only.
class FilesWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& app = testing_support::test_app();
    quarn::install_commands();
    quarn::install_dispatcher(app);
    // Registered only when there is none yet, so a state already set up in this process stays in
    // use.
    if (!quarn::app_state()) quarn::register_app_state(std::make_unique<quarn::AppState>());
    quarn::set_file_dialogs(&dialogs);
  }
  // Takes back the pointer to the suite's dialog, so later code in this process does not reach it.
  static void TearDownTestSuite() { quarn::set_file_dialogs(nullptr); }
  void SetUp() override { dir_ = testing_support::make_temp_dir("files-window"); }
  void TearDown() override {
    testing_support::close_all_windows();
    fs::remove_all(dir_);
  }

  // Static because SetUpTestSuite has no fixture object, and because the registered pointer has to
  // stay valid from one test to the next.
  static inline testing_support::TestFileDialogs dialogs;
  fs::path dir_;
};

}  // namespace

TEST_F(FilesWindow, PickedFileReadsBackOnlyInItsWindowAndUpTo64MiB) {
  // The extra 17 bytes keep the size off any round block, so a lost tail shows in the length.
  const std::size_t n = 3 * 1024 * 1024 + 17;
  ASSERT_FALSE(quarn::util::write_file(dir_ / "blob.bin", pattern(n)));
  std::ofstream(dir_ / "huge.bin").close();
  fs::resize_file(dir_ / "huge.bin", quarn::kMaxReadBytes + 1);
  auto* main = open_window("main");
  auto* other = open_window("win-1");

  dialogs.answer_open({(dir_ / "blob.bin").string()});
  auto picked = run_js(main, std::string(kPost) + "return await post('pick_files', {accept: ['.bin'], multiple: false});");
  ASSERT_EQ(picked["status"], 200) << picked.dump();
  EXPECT_EQ(picked["text"], "[{\"path\":\"" + (dir_ / "blob.bin").string() +
                                "\",\"name\":\"blob.bin\",\"size\":" + std::to_string(n) +
                                ",\"mime\":\"application/octet-stream\"}]");
  EXPECT_EQ(dialogs.open_requests().back().filter->extensions, std::vector<std::string>{"bin"});
  EXPECT_FALSE(dialogs.open_requests().back().multiple);

  // The page compares the bytes itself and returns only a verdict, which spares sending 3 MiB back
  // as JSON. The expected pattern is made as long as what arrived, so a short reply could still be
  // "same"; the length is returned for that reason.
  const std::string read = std::string(kPost) + R"(
    const res = await fetch('ipc://localhost/read_picked', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                            body: JSON.stringify({path: PATH})});
    if (res.status !== 200) return {status: res.status, text: await res.text()};
    const got = new Uint8Array(await res.arrayBuffer()), want = pattern(got.length);
    let same = true;
    for (let i = 0; same && i < got.length; i++) same = got[i] === want[i];
    return {status: res.status, type: res.headers.get('content-type'), length: got.length, same};)";
  auto with_path = [&](const fs::path& p) {
    std::string s = read;
    // dump() gives a quoted and escaped string, which is also a valid JavaScript literal. Only the
    // first PATH is replaced.
    s.replace(s.find("PATH"), 4, json(p.string()).dump());
    return s;
  };
  auto back = run_js(main, with_path(dir_ / "blob.bin"));
  EXPECT_EQ(back, json({{"status", 200}, {"type", "application/octet-stream"}, {"length", n}, {"same", true}}));

  // The same path from another window, and a picked file past the limit.
  EXPECT_EQ(run_js(other, with_path(dir_ / "blob.bin")),
            json({{"status", 400}, {"text", "That file was not chosen in this window."}}));
  dialogs.answer_open({(dir_ / "huge.bin").string()});
  run_js(main, std::string(kPost) + "return await post('pick_files', {accept: [], multiple: true});");
  EXPECT_EQ(run_js(main, with_path(dir_ / "huge.bin")),
            json({{"status", 400}, {"text", "That file is larger than 64 MB."}}));
}

TEST_F(FilesWindow, SaveOfSomeMiBAndAFailedSaveThatKeepsTheOldFile) {
  auto* main = open_window("main");
  // Follows the page's order: ask for a target, then save to exactly the path that came back. The
  // reply is a JSON string, hence the parse, and encodeURIComponent keeps the header ASCII.
  const std::string save = std::string(kPost) + R"(
    const target = await post('save_file_target', {name: NAME});
    const path = JSON.parse(target.text);
    const res = await fetch('ipc://localhost/save_file', {method: 'POST',
      headers: {'Content-Type': 'application/octet-stream', 'x-save-path': encodeURIComponent(path)}, body: pattern(SIZE)});
    return {path, status: res.status, text: await res.text()};)";
  auto run_save = [&](const std::string& name, std::size_t size) {
    std::string s = save;
    s.replace(s.find("NAME"), 4, json(name).dump());
    // The search starts from the top of the script, where the name already stands, so a name must
    // not contain "SIZE".
    s.replace(s.find("SIZE"), 4, std::to_string(size));
    return run_js(main, s);
  };

  const std::size_t n = 5 * 1024 * 1024 + 3;
  // The user's answer differs from the suggested name on purpose: the file has to land at the
  // answer, accent included, while the dialog is offered the cleaned "Report Q3.pdf".
  dialogs.answer_save((dir_ / "Report Q3 \xc3\xa9.pdf").string());
  auto r = run_save("../Report: Q3?.pdf", n);
  EXPECT_EQ(r, json({{"path", (dir_ / "Report Q3 \xc3\xa9.pdf").string()}, {"status", 200}, {"text", "null"}}));
  EXPECT_EQ(dialogs.save_requests().back().file_name, "Report Q3.pdf");
  EXPECT_EQ(quarn::util::read_file(dir_ / "Report Q3 \xc3\xa9.pdf", 1u << 30), pattern(n));

  // The disk "fills up" (a file size limit) while the new content is written.
  ASSERT_FALSE(quarn::util::write_file(dir_ / "keep.txt", "the user's original text"));
  dialogs.answer_save((dir_ / "keep.txt").string());
  {
    // The body is three times this limit, so the write has to fail partway. The limit ends with
    // the block, before the results are checked.
    testing_support::FileSizeLimit full_disk(1024 * 1024);
    r = run_save("keep.txt", 3 * 1024 * 1024);
  }
  EXPECT_EQ(r["status"], 400);
  EXPECT_EQ(r["text"], "file too large");
  EXPECT_EQ(quarn::util::read_file(dir_ / "keep.txt"), "the user's original text");
  // The two entries are the report saved first and keep.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // no temporary file left
}

// --- the native dialogs -------------------------------------------------------------------

namespace {

// The file chooser dialog that is open now, once one is.
GtkFileChooser* wait_for_chooser() {
  GtkFileChooser* found = nullptr;
  // Another thread asks for the dialog, but GTK shows it from this thread's main loop, so the wait
  // has to keep that loop running. If no dialog appears in time the result is null, which callers
  // check.
  spin_until([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        found = GTK_FILE_CHOOSER(l->data);
    // Frees only the list; the windows in it belong to GTK.
    g_list_free(all);
    return found != nullptr;
  });
  return found;
}

// The user selects path in the chooser and presses its accept button.
void choose(GtkFileChooser* chooser, const std::string& path) {
  gtk_file_chooser_select_filename(chooser, path.c_str());
  // The chooser loads the folder before the selection takes effect. Answering earlier could return
  // no file, so this waits until the chooser itself reports the path.
  ASSERT_TRUE(spin_until([&] {
    char* sel = gtk_file_chooser_get_filename(chooser);
    bool ok = sel && path == sel;
    // The name is a new copy on each call, and g_free accepts the null returned while nothing is
    // selected.
    g_free(sel);
    return ok;
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
}

bool filter_takes(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  // contains tells GTK which fields are filled in; here that is the display name alone.
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

}  // namespace

TEST_F(FilesWindow, NativeOpenDialogWithItsFilterAndChoice) {
  testing_support::test_app();
  ASSERT_FALSE(quarn::util::write_file(dir_ / "Scan.PDF", "pdf"));
  // open blocks until the user answers, so it runs on a thread of its own while this one runs the
  // GTK loop and plays the user. It calls the native dialogs directly, past the test dialog set
  // for the suite.
  auto answer = std::async(std::launch::async, [] {
    return fw::dialogs::native_file_dialogs().open(
        {"Choose files for Quarn AI", fw::dialogs::FileFilter{"Files", {"pdf", "png"}}, true});
  });
  GtkFileChooser* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose files for Quarn AI");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Files");
  EXPECT_TRUE(filter_takes(filter, "Scan.PDF"));  // extensions match in any case
  EXPECT_TRUE(filter_takes(filter, "a.png"));
  EXPECT_FALSE(filter_takes(filter, "a.txt"));
  // A name that merely equals an extension, without a dot, does not match.
  EXPECT_FALSE(filter_takes(filter, "pdf"));

  // The user selects the file and presses Open.
  const std::string path = (dir_ / "Scan.PDF").string();
  choose(chooser, path);
  // A zero wait only polls. Calling get() straight away would block the thread whose loop has to
  // deliver the answer.
  ASSERT_TRUE(spin_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), std::vector<std::string>{path});
}

TEST_F(FilesWindow, NativeSaveDialogProposesTheNameAndCancels) {
  testing_support::test_app();
  auto save = [](std::string name) {
    // The name is captured by value, because the thread may still use it after this lambda has
    // returned.
    return std::async(std::launch::async, [name] { return fw::dialogs::native_file_dialogs().save({"", name}); });
  };
  auto first = save("Report Q3.pdf");
  GtkFileChooser* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  char* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "Report Q3.pdf");
  g_free(name);
  // The dialog holds only a name so far; the folder set here decides that the answer is dir_ /
  // "Report Q3.pdf".
  gtk_file_chooser_set_current_folder(chooser, dir_.c_str());
  // The user presses Save; the dialog may first look the place up, so press again until it
  // answers, as a user would.
  GtkWidget* save_button = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_NE(save_button, nullptr);
  ASSERT_TRUE(spin_until([&] {
    // Looked at before each press, because the button may be gone once the dialog has answered.
    if (first.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
    gtk_button_clicked(GTK_BUTTON(save_button));
    // The condition is never true, so this simply runs the loop for half a second and gives the
    // press time to work.
    spin_until([] { return false; }, std::chrono::milliseconds(500));
    return false;
  }));
  EXPECT_EQ(first.get(), (dir_ / "Report Q3.pdf").string());

  auto second = save("x.txt");
  chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  // No response was chosen, yet the waiting thread still has to be released, with nullopt as for a
  // cancel.
  gtk_widget_destroy(GTK_WIDGET(chooser));  // closed without an answer
  ASSERT_TRUE(spin_until([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(second.get(), std::nullopt);
}

TEST_F(FilesWindow, NativeFolderChooserTakesALocalFolderAndCancels) {
  testing_support::test_app();
  const fs::path folder = dir_ / "work";
  fs::create_directories(folder);
  auto pick = [] { return std::async(std::launch::async, [] { return fw::dialogs::pick_folder("Choose a folder"); }); };

  auto first = pick();
  GtkFileChooser* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose a folder");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // The answer is compared as a plain path below, so the chooser is held to local folders.
  EXPECT_TRUE(gtk_file_chooser_get_local_only(chooser));
  choose(chooser, folder.string());
  ASSERT_TRUE(spin_until([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(first.get(), folder.string());

  auto second = pick();
  chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  // Here the dialog gets a real cancel response, unlike the save test, which destroys the window;
  // both have to end in nullopt.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(spin_until([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(second.get(), std::nullopt);
}
