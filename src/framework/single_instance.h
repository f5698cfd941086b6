// One instance per user. GApplication owns the application id on the session bus; a later
// start finds it there, hands over its command line and working folder, and ends with the
// exit status the first instance answers.
//
// The session bus admits only connections of the user it runs for (dbus-daemon's and
// dbus-broker's default), so the channel is per user already. Because a bus can be configured
// to admit others, every command line handed over is checked once more: guard() stamps it with
// its sender as the bus reported it, and accept() takes it only when that sender runs as our
// user.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fw::single_instance {

struct Start {
  std::vector<std::string> args;  // the program path first
  std::string cwd;
};

// Stamps the command lines arriving on bus with their sender. Call before the application
// registers on that bus (GApplication uses the shared session connection).
void guard(GDBusConnection* bus);
// guard() on the shared session connection; false when there is no session bus.
bool guard_session_bus();

// The Unix user id behind a bus name; nothing when the bus does not know it.
using UidLookup = std::function<std::optional<unsigned>(GDBusConnection*, const std::string& name)>;
std::optional<unsigned> bus_peer_uid(GDBusConnection* bus, const std::string& name);

// A command line that another start handed over, when it came through a guarded connection
// from a peer running as our user; nothing otherwise (a warning is logged).
std::optional<Start> accept(GApplication* app, GApplicationCommandLine* cl, const UidLookup& lookup = bus_peer_uid);

}  // namespace fw::single_instance
