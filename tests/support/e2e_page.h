// Steps on the real program's pages, shared by the real-program tests: waiting, asking the
// program's bridge, typing and clicking the way a person does, and signing in through the page.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/e2e.h"

namespace e2e {

// True once done holds, checked every 50 ms up to limit.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit);

// What a shell command prints on its standard output.
std::string shell_output(const std::string& cmd);

// A JSON file's content (discarded when missing or broken).
json read_json(const fs::path& file);

// A command through the page's bridge endpoint: {"status", "text"}, or null without an answer.
json call(Program& p, const std::string& command, const json& args = json::object());

// Script that types into a field of the page the way a person does, so that React sees the change
// (an input or a text area); false when the field is not there.
std::string type_into(const std::string& selector, const std::string& value);

// Script that clicks the first element matching selector whose text is text (any text when
// empty); false when none is there.
std::string click(const std::string& selector, const std::string& text = "");

// Signs in through the sign-in page, which then goes on to `next`; answers [path, page] of
// where the window landed in the signed-in frame, or null.
json sign_in_through_page(Program& p, const std::string& next, const std::string& email = "ada@example.com",
                          const std::string& password = "correct horse battery");

// Types a message into the chat page's composer and sends it with its button, as a person does;
// false when the composer or its button was not there (or stayed disabled).
bool send_message(Program& p, const std::string& message);

// The program's windows as the driver knows them (an empty array without an answer).
json window_handles(Program& p);

// Waits until the program shows a window that is not in known and makes it the driver's
// current window; its handle, or empty when none came within limit.
std::string switch_to_new_window(Program& p, const json& known, std::chrono::milliseconds limit);

// Makes handle the driver's current window.
bool switch_to_window(Program& p, const std::string& handle);

// Makes the window whose page is of kind view ("main", "chat", ...) the driver's current one,
// once there is one within limit (after a start that also restores other windows).
bool switch_to_view(Program& p, const std::string& view, std::chrono::milliseconds limit);

}  // namespace e2e
