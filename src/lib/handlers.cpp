#include "lib/handlers.h"

#include "chatwin.h"
#include "pairing.h"
#include "supervisor.h"
#include "state.h"
#include "windows.h"

namespace quarn {

void on_window_event(fw::App& app, fw::WindowEvent& event) {
  const std::string& label = event.label;
  switch (event.kind) {
    case fw::WindowEventKind::CloseRequested: {
      if (label.starts_with("win-")) {  // chat windows really close
        forget_chat_window(app, label);
        return;
      }
      // The main window, the Quick Ask bar and the approval sheet outlive every close.
      event.prevent = true;
      fw::WebWindow* w = app.window(label);
      if (!w) return;
      AppState* state = app_state();
      bool tray = state && state->tray_present.load();
      if (!tray && label == kMainLabel)
        w->minimize();  // without a tray the task bar is the way back
      else
        w->hide();
      return;
    }
    case fw::WindowEventKind::HideRequested: {
      // Without a tray nothing would bring a hidden window back but a second start.
      AppState* state = app_state();
      if (state && state->tray_present.load()) return;
      event.prevent = true;
      if (fw::WebWindow* w = app.window(label)) w->minimize();
      return;
    }
    case fw::WindowEventKind::Focused:
    case fw::WindowEventKind::Unfocused: {
      bool gained = event.kind == fw::WindowEventKind::Focused;
      if (!gained && label == kQuickAskLabel) {
        if (auto* w = app.window(label)) w->hide();  // a click outside dismisses the bar
      }
      if (is_app_window(label)) app.emit_to(label, "visibility", gained);
      return;
    }
    // --- chat windows ---
    case fw::WindowEventKind::Destroyed:
      if (label.starts_with("win-")) forget_chat_window(app, label);
      return;
    case fw::WindowEventKind::Moved:
    case fw::WindowEventKind::Resized:
      if (auto* w = app.window(label)) track_window_geometry(app, *w);
      return;
    default:
      return;
  }
}

void on_run_event(fw::App&, fw::RunEvent& event) {
  switch (event.kind) {
    case fw::RunEventKind::ExitRequested:
      // Only an exit without a code (the last window went away) is stopped: the program
      // lives on, in the tray for one.
      if (!event.code) event.prevent = true;
      return;
    case fw::RunEventKind::Exit:
      if (AppState* state = app_state()) {
        kill_pairing_login(*state);
        send_to_supervisor(*state, SupCmd::Shutdown);
      }
      return;
  }
}

void install_handlers(fw::App& app) {
  app.on_window_event([&app](fw::WindowEvent& e) { on_window_event(app, e); });
  app.on_run_event([&app](fw::RunEvent& e) { on_run_event(app, e); });
}

}  // namespace quarn
