/*
 * Drives the program's pages by building JavaScript text and running it through the WebDriver
 * session that Program holds, so a session must be attached first. The scripts answer false or
 * null while what they need is absent, which lets Program::poll repeat them until they take
 * effect. The window helpers send WebDriver requests themselves, with the driver's port and
 * session. Switching windows changes where later scripts run.
 */
#include "support/e2e_page.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

namespace e2e {

using namespace std::chrono_literals;

// The condition is tested before the clock, so it runs at least once even with a zero limit. With
// 120 ms and a quick check, tests fall at about 0, 50, 100 and 150 ms, and only the last gives up.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string shell_output(const std::string& cmd) {
  std::string out;
  // A command that cannot be started gives the same empty text as one that prints nothing, and the
  // exit status is dropped.
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  return out;
}

json read_json(const fs::path& file) {
  std::ifstream in(file);
  return json::parse(in, nullptr, false);
}

json call(Program& p, const std::string& command, const json& args) {
  return p.run(ipc_script(command, args), true).value_or(json());
}

std::string type_into(const std::string& selector, const std::string& value) {
  // React tracks values through a property on the element itself, so a plain assignment would make
  // the input event look like no change; the prototype's setter bypasses that. It must come from
  // the element's own kind, as an input's setter throws on a text area.
  return "const el = document.querySelector(" + json(selector).dump() + "); if (!el) return false;"
         "const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;"
         "Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, " + json(value).dump() + ");"
         "el.dispatchEvent(new Event('input', {bubbles: true})); return true;";
}

std::string click(const std::string& selector, const std::string& text) {
  // The trimmed text must match whole: "Save" finds " Save " but not "Save as".
  return "const el = [...document.querySelectorAll(" + json(selector).dump() + ")].find(e => " + json(text).dump() +
         " === '' || e.textContent.trim() === " + json(text).dump() + "); if (!el) return false; el.click(); return true;";
}

json sign_in_through_page(Program& p, const std::string& next, const std::string& email, const std::string& password) {
  auto yes = [](const json& v) { return v == true; };
  p.poll("return !!document.querySelector('[data-frame] [data-page]');", yes);
  // A page that is leaving keeps a mark, so the form found is the new page's.
  p.run("const to = '/signin?next=' + encodeURIComponent(" + json(next).dump() + ");"
        "if (location.pathname + location.search !== to) { window.__leaving = true; location.assign(to); } return true;");
  // The mark lives on the old document's window and vanishes with it. If the address was already
  // right, no mark was set and the form counts at once.
  if (p.poll("return !window.__leaving && !!document.querySelector('#auth-email');", yes) != json(true)) return json();
  p.run(type_into("#auth-email", email));
  p.run(type_into("#auth-password", password));
  p.run("document.querySelector('button[type=submit]').click(); return true;");
  return p.poll(R"(
    const page = document.querySelector('[data-frame="app"] [data-page]');
    return page ? [location.pathname, page.dataset.page] : null;)",
                [](const json& v) { return v.is_array(); });
}

bool send_message(Program& p, const std::string& message) {
  auto yes = [](const json& v) { return v == true; };
  // Typed once, as a person types; Send is pressed once it takes the words. A box that loses the
  // words before then fails the walk: typing again would hide what a user meets.
  const std::string box = "[data-chat-page] [data-composer] textarea";
  // The script returns false without typing until the box exists, and poll stops at the first
  // true, so repeating it types only once.
  if (p.poll(type_into(box, message), yes) != json(true)) return false;
  return p.poll("const t = document.querySelector(" + json(box).dump() + ");"
                "const b = document.querySelector('[data-composer] [data-send]');"
                "if (!t || t.value !== " + json(message).dump() + " || !b || b.disabled) return false; b.click(); return true;",
                yes) == json(true);
}

json window_handles(Program& p) {
  const auto& d = p.driver();
  auto handles = webdriver(d.port, "GET", "/session/" + d.session + "/window/handles");
  return handles && handles->is_array() ? *handles : json::array();
}

std::string switch_to_new_window(Program& p, const json& known, std::chrono::milliseconds limit) {
  std::string other;
  wait_for([&] {
    for (const auto& h : window_handles(p))
      if (std::find(known.begin(), known.end(), h) == known.end()) other = h;
    // Of several new windows, the last one listed is taken.
    return !other.empty();
  }, limit);
  return !other.empty() && switch_to_window(p, other) ? other : std::string();
}

bool switch_to_window(Program& p, const std::string& handle) {
  const auto& d = p.driver();
  // A successful switch answers with a null value, so success is that there is an answer, whatever
  // it holds.
  return webdriver(d.port, "POST", "/session/" + d.session + "/window", {{"handle", handle}}).has_value();
}

bool switch_to_view(Program& p, const std::string& view, std::chrono::milliseconds limit) {
  return wait_for([&] {
    // Looking at a window's page means switching to it, so after a failure the driver may be left
    // on another window than before.
    for (const auto& h : window_handles(p))
      if (switch_to_window(p, h) && p.run("return document.documentElement.dataset.view || null;") == json(view)) return true;
    return false;
  }, limit);
}

}  // namespace e2e
