// The window registry, chat keys and window URLs, and the saved chat-window list: its exact
// form, lenient reading, and which windows come back in which place.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chatwin.h"

using quarn::Frame;
using quarn::Saved;
using quarn::Win;

// A chat key is the chat id, followed by "|" and the helper if there is one. The chat part ends at
// the first "|", so later bars do not matter.
TEST(ChatKeys, KeysPartsAndUrls) {
  EXPECT_EQ(quarn::chat_key("c1", std::nullopt), "c1");
  EXPECT_EQ(quarn::chat_key("c1", std::string()), "c1");  // an empty helper is no helper
  EXPECT_EQ(quarn::chat_key("c1", std::string("h1")), "c1|h1");
  EXPECT_EQ(quarn::chat_part("c1|h1|x"), "c1");
  EXPECT_EQ(quarn::chat_part("c1"), "c1");

  EXPECT_EQ(quarn::percent_encode("a b"), "a%20b");
  // Encoding works on UTF-8 bytes, not characters: one accented letter becomes two escapes.
  EXPECT_EQ(quarn::percent_encode("\xC3\xA9"), "%C3%A9");
  // "|" and ":" stay as they are, but "/", "?", "&" and "=" are escaped, since the last two would
  // otherwise split the query.
  EXPECT_EQ(quarn::percent_encode("Az09-_.~|:/?&="), "Az09-_.~|:%2F%3F%26%3D");

  // The key is taken apart again here: "c1|h1" becomes separate chat and helper parameters.
  // Without a chat, both are left out.
  EXPECT_EQ(quarn::chat_window_url(Win{"win-3", "c1|h1", "", false, {}}), "index.html?win=win-3&sb=0&chat=c1&helper=h1");
  EXPECT_EQ(quarn::chat_window_url(Win{"win-3", "my chat", "", true, {}}), "index.html?win=win-3&sb=1&chat=my%20chat");
  EXPECT_EQ(quarn::chat_window_url(Win{"win-4", std::nullopt, "", false, {}}), "index.html?win=win-4&sb=0");
}

TEST(Registry, ReservesLabelsAndNeverTwoWindowsForOneChat) {
  quarn::WindowRegistry r;
  auto [k1, l1] = r.reserve_chat_window("c1", false);
  EXPECT_EQ(k1, quarn::Reserved::New);
  EXPECT_EQ(l1, "win-1");
  auto [k2, l2] = r.reserve_chat_window("c1", true);
  EXPECT_EQ(k2, quarn::Reserved::Existing);
  EXPECT_EQ(l2, "win-1");
  EXPECT_EQ(r.reserve_chat_window(std::nullopt, false).second, "win-2");
  EXPECT_EQ(r.reserve_chat_window(std::nullopt, false).second, "win-3");  // no chat never matches

  // Another window's chat is refused; the own chat may be set again; none clears it.
  EXPECT_EQ(r.set_record_chat("win-2", std::string("c1")), "win-1");
  // A refused call names the window that holds the chat and leaves the asking record unchanged.
  EXPECT_FALSE(r.find("win-2")->chat);
  EXPECT_EQ(r.set_record_chat("win-1", std::string("c1")), std::nullopt);
  // Clearing win-1 has to come first: it frees c1, which win-2 can then take in the next call.
  EXPECT_EQ(r.set_record_chat("win-1", std::nullopt), std::nullopt);
  EXPECT_EQ(r.set_record_chat("win-2", std::string("c1")), std::nullopt);
  EXPECT_EQ(r.find("win-2")->chat, "c1");

  // Restored labels raise the counter; other labels leave it alone.
  for (auto [label, counter] : std::vector<std::pair<const char*, std::uint32_t>>{
           {"win-+9", 9}, {"win-7", 9}, {"win-4294967296", 9}, {"win-x1", 9}, {"main", 9}, {"win-12", 12}})
    r.upsert_window_record(Win{label, std::nullopt, "", false, {}});
  // The counter follows the highest usable number, here 12. 4294967296 is one more than 32 bits
  // can hold and must neither raise nor wrap it. The next reservation therefore gets win-13, clear
  // of every restored label.
  EXPECT_EQ(r.label_counter, 12u);
  EXPECT_EQ(r.reserve_chat_window(std::nullopt, false).second, "win-13");

  // A main window's frame is not a chat window's size.
  r.set_record_frame("main", Frame{0, 0, 1000, 800});
  EXPECT_FALSE(r.last_size);
  r.set_record_frame("win-1", Frame{1, 2, 700, 500});
  // Only width and height are remembered, not the position.
  EXPECT_EQ(r.last_size, (std::pair{700.0, 500.0}));
  EXPECT_EQ(r.find("win-1")->frame, (Frame{1, 2, 700, 500}));
}

TEST(Registry, NoMoreChatWindowsThanTheBound) {
  quarn::WindowRegistry r;
  r.upsert_window_record(Win{"main", "m", "", false, {}});  // the main window is no chat window
  for (std::size_t i = 1; i <= quarn::kMaxChatWindows; ++i)
    ASSERT_EQ(r.reserve_chat_window("c" + std::to_string(i), false).first, quarn::Reserved::New) << i;
  // The bound applies with or without a chat, and is reported as a result of its own.
  EXPECT_EQ(r.reserve_chat_window(std::nullopt, false).first, quarn::Reserved::Full);
  EXPECT_EQ(r.reserve_chat_window("new chat", false).first, quarn::Reserved::Full);
  // A chat that is open already still comes forward at the bound.
  EXPECT_EQ(r.reserve_chat_window("c4", false), (std::pair{quarn::Reserved::Existing, std::string("win-4")}));
  // Restored windows count the same; a closed one makes room again.
  r.remove_window_record("win-1");
  // Two removed and one restored leave exactly one place, so the first reservation below succeeds
  // and the second finds the registry full. The restored win-40 also makes the new label win-41.
  r.remove_window_record("win-2");
  r.upsert_window_record(Win{"win-40", std::nullopt, "", false, {}});
  EXPECT_EQ(r.reserve_chat_window(std::nullopt, false), (std::pair{quarn::Reserved::New, std::string("win-41")}));
  EXPECT_EQ(r.reserve_chat_window(std::nullopt, false).first, quarn::Reserved::Full);
}

// Compares the text byte for byte: key order, two-space indent, null for absent values, and whole
// numbers written with ".0". There is no newline at the end.
TEST(SavedList, ExactForm) {
  Saved s;
  s.reopen = false;
  s.windows = {Win{"win-1", "c1|h1", "Plans", true, Frame{80, 80.5, 960, 720}}, Win{"win-2", std::nullopt, "", false, {}}};
  s.last_size = std::pair{960.0, 720.0};
  EXPECT_EQ(quarn::saved_list_text(s), R"({
  "reopen": false,
  "windows": [
    {
      "label": "win-1",
      "chat": "c1|h1",
      "title": "Plans",
      "sidebar": true,
      "frame": {
        "x": 80.0,
        "y": 80.5,
        "w": 960.0,
        "h": 720.0
      }
    },
    {
      "label": "win-2",
      "chat": null,
      "title": "",
      "sidebar": false,
      "frame": null
    }
  ],
  "last_size": [
    960.0,
    720.0
  ]
})");
  EXPECT_EQ(quarn::saved_list_text(Saved{}), "{\n  \"reopen\": true,\n  \"windows\": [],\n  \"last_size\": null\n}");
}

// JSON has no form for NaN or infinity. Only the bad frame is lost; its window stays in the list,
// and the other window's frame is kept.
TEST(SavedList, AFrameThatIsNotFiniteIsDroppedAndTheFileStaysReadable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Saved s;
  s.windows = {Win{"win-1", "c1", "", false, Frame{nan, 0, 800, 600}}, Win{"win-2", "c2", "", false, Frame{1, 2, 800, 600}}};
  // One infinite side is enough to drop the whole pair.
  s.last_size = std::pair{inf, 600.0};
  auto back = quarn::parse_saved_list(quarn::saved_list_text(s));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->windows.size(), 2u);
  EXPECT_FALSE(back->windows[0].frame);
  EXPECT_EQ(back->windows[1].frame, (Frame{1, 2, 800, 600}));
  EXPECT_FALSE(back->last_size);

  // Nor does such a frame replace a good one in the registry.
  quarn::WindowRegistry r;
  r.upsert_window_record(Win{"win-1", std::nullopt, "", false, Frame{1, 2, 800, 600}});
  r.set_record_frame("win-1", Frame{0, 0, inf, 600});
  EXPECT_EQ(r.find("win-1")->frame, (Frame{1, 2, 800, 600}));
  // Still empty: the refused frame left no size behind, and upserting a record with a good frame
  // does not set one either.
  EXPECT_FALSE(r.last_size);
}

TEST(SavedList, ReadsLeniently) {
  // Missing keys take their defaults, unknown keys are ignored, lists stand in for objects.
  auto s = quarn::parse_saved_list(R"({"windows":[{"label":"win-1","extra":{"a":1}},
      ["win-2","c2","T",true,[1,2,3,4]]],"extra":[],"last_size":[700,500]})");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->reopen);
  ASSERT_EQ(s->windows.size(), 2u);
  EXPECT_EQ(s->windows[0], (Win{"win-1", std::nullopt, "", false, std::nullopt}));
  // A list is read by position: label, chat, title, sidebar, then the frame as x, y, w, h.
  EXPECT_EQ(s->windows[1], (Win{"win-2", "c2", "T", true, Frame{1, 2, 3, 4}}));
  EXPECT_EQ(s->last_size, (std::pair{700.0, 500.0}));
  EXPECT_TRUE(quarn::parse_saved_list("{}"));

  // Leniency ends at what is present but wrong: null is not a missing key, a label is required, a
  // frame needs all four numbers, and repeated keys or wrong types fail the whole text instead of
  // one entry.
  for (const char* bad : {
           R"({"windows":null})",
           R"({"windows":[{"chat":"c1"}]})",
           R"({"windows":[{"label":"win-1","frame":{"x":1,"y":2,"w":3}}]})",
           R"({"reopen":true,"reopen":false})",
           R"({"windows":[{"label":"win-1","label":"win-2"}]})",
           R"({"reopen":"yes"})",
           R"({"last_size":[1]})",
           R"([true,[],null,1])",
           "not json",
           "",
       })
    EXPECT_FALSE(quarn::parse_saved_list(bad)) << bad;

  // Unreadable and missing files read as an empty list that reopens.
  Saved empty = quarn::read_saved_list("/nonexistent/chat-windows.json");
  EXPECT_TRUE(empty.reopen);
  EXPECT_TRUE(empty.windows.empty());
}

TEST(Restore, ClampsFramesAndSelectsWindows) {
  struct Case {
    Frame in, out;
  };
  // The size is settled first, because the furthest position depends on it. 300 x 200 grows to the
  // minimum 560 x 420; at width 960 the largest x is 1440 - 960 = 480; 3000 x 2000 shrinks to the
  // screen, which leaves only 0, 0.
  for (auto [in, out] : std::vector<Case>{
           {{-50, 10, 300, 200}, {0, 10, 560, 420}},
           {{2000, 10, 960, 720}, {480, 10, 960, 720}},
           {{100, 5000, 3000, 2000}, {0, 0, 1440, 900}},
           {{100, 100, 800, 600}, {100, 100, 800, 600}},
       })
    EXPECT_EQ(quarn::clamp_frame(in, 1440, 900), out);
  // The minimum size wins over the screen, so the window may stick out, but it still starts at 0,
  // 0.
  EXPECT_EQ(quarn::clamp_frame({10, 10, 800, 600}, 400, 300), (Frame{0, 0, 560, 420}));  // tiny screen

  Saved s;
  s.windows.push_back(Win{"main", "m", "", true, {}});
  for (int i = 1; i <= 15; ++i) {
    std::optional<std::string> chat;
    // Even-numbered windows have no chat, and several of those must not count as duplicates of
    // each other.
    if (i % 2) chat = "c" + std::to_string(i);
    s.windows.push_back(Win{"win-" + std::to_string(i), chat, "", false, Frame{-50, 0, 300, 200}});
  }
  // Index 3 places it after main, win-1 and win-2. The earlier holder of c1 is kept, so win-99 is
  // the one dropped.
  s.windows.insert(s.windows.begin() + 3, Win{"win-99", "c1", "", false, {}});  // same chat as win-1
  auto picked = quarn::select_windows_to_restore(s, 1440, 900);
  // Of 17 entries, main and win-99 fall away; the remaining 15 are cut to the first 12, in list
  // order.
  ASSERT_EQ(picked.size(), 12u);
  for (std::size_t i = 0; i < picked.size(); ++i) {
    EXPECT_EQ(picked[i].label, "win-" + std::to_string(i + 1));
    EXPECT_EQ(picked[i].frame, (Frame{0, 0, 560, 420}));
  }
  s.reopen = false;
  // With reopen off nothing comes back, however many windows are saved.
  EXPECT_TRUE(quarn::select_windows_to_restore(s, 1440, 900).empty());
}
