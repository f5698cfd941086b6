/*
 * Registers the modules' commands once and carries a page's call to its body. invoke_handler looks
 * the command up and either runs it at once or posts it to the blocking pool. Both ways go through
 * run_body, which supplies the state and the arguments and turns exceptions into failure replies,
 * so the responder is answered on whichever thread ran the body.
 */
#include "lib/dispatcher.h"

#include <memory>
#include <mutex>

#include "approvals.h"
#include "approver.h"
#include "chatwin.h"
#include "cmds.h"
#include "computer.h"
#include "pairing.h"
#include "files.h"
#include "framework/log.h"
#include "framework/runtime.h"
#include "state.h"
#include "localcli.h"
#include "secrets.h"
#include "server.h"
#include "tray.h"
#include "updater.h"

namespace quarn {

namespace {

fw::Reply run_body(const Body& body, fw::App& app, const fw::Call& call) {
  AppState* state = app_state();
  // A call can arrive before the state exists; it gets a failure reply, since Invocation needs a
  // state to refer to.
  if (!state) return fw::Reply::fail("The application is still starting. Try again in a moment.");
  Invocation inv{app, call, *state, Args(call)};
  try {
    return body(inv);
  } catch (const ArgError& e) {
    // The text of an argument error reaches the page as it is, unlike that of the exceptions
    // below.
    return fw::Reply::fail(e.what());
  } catch (const std::exception& e) {
    // Exceptions never cross the bridge; the page gets a plain sentence.
    fw::log::target("quarn_desktop_lib")->error("command {} failed: {}", call.command, e.what());
    return fw::Reply::fail("Something went wrong. Please try again.");
  }
}

fw::Reply automation_result(Invocation& inv) {
  inv.args.text("text");
  return fw::Reply::json(nullptr);
}

}  // namespace

void install_commands() {
  // Both run() and command_names() come here, and the flag keeps the second call from registering
  // everything again.
  static std::once_flag once;
  std::call_once(once, [] {
    register_command("automation_result", Run::Sync, automation_result);
    register_server_commands();
    register_update_commands();
    register_secret_commands();
    register_tray_commands();
    register_chat_window_commands();
    register_file_commands();

    register_info_commands();
    register_localcli_commands();
    register_approver_commands();
    register_approval_commands();

    register_session_commands();
    register_pairing_commands();

    register_system_commands();

    register_computer_commands();
  });
}

bool invoke_handler(fw::App& app, fw::Call& call, const fw::ResponderPtr& responder) {
  const Command* command = find_command(call.command);
  // Nothing has been sent to the responder when this returns false.
  if (!command) return false;
  const Body& body = command->body;
  if (command->run == Run::Sync) {
    responder->reply(run_body(body, app, call));
    return true;
  }
  // The task outlives this function, so it takes over the call and shares the responder. body is
  // only a reference into the registered command, which must stay in place until the task has run.
  fw::blocking_pool().post([&app, &body, call = std::make_shared<fw::Call>(std::move(call)), responder] {
    responder->reply(run_body(body, app, *call));
  });
  return true;
}

void install_dispatcher(fw::App& app) {
  app.bridge().set_handler([&app](fw::Call& call, const fw::ResponderPtr& r) { return invoke_handler(app, call, r); });
  app.bridge().set_raw_body_limit(raw_body_limit);
}

}  // namespace quarn
