// Real windows under the test display: the framework's App on the fixture site, with
// helpers that run script in a page and spin the main loop until it answers.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/app.h"
#include "support/bus_service.h"  // spin_until

namespace testing_support {

// The process-wide test application (gtk_init + App::init on first use).
fw::App& test_app(const std::string& policy = "");

// Opens a window on url and waits until its page has loaded.
fw::WebWindow* open_window(const std::string& label, const std::string& url = "index.html");

// Runs body as an async function in the page and returns its result as JSON.
// A thrown exception comes back as {"__error": message}.
nlohmann::json run_js(fw::WebWindow* w, const std::string& body);

// Whether the fixture page has loaded and its module script, which takes events in, has run: on
// a loaded machine that script can run after the load, and an event sent before it is not seen.
bool page_listens(fw::WebWindow* w);

void close_all_windows();

// A real click at page coordinates (x, y) with modifier state; button 1 is the primary one.
void click(fw::WebWindow* w, double x, double y, unsigned modifiers = 0, unsigned button = 1);

}  // namespace testing_support
