// Reading and clicking a menu exported over com.canonical.dbusmenu (the tray's), as a desktop
// shell would.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct DbusMenuItem {
  int id = 0;
  std::string label;
  bool enabled = true;
  bool separator = false;
};

// The top-level entries of the menu at /MenuBar of the bus name, in order; empty on error. On
// the session bus, or through a connection of its own to the bus at `address` when one is given.
std::vector<DbusMenuItem> dbus_menu_items(const std::string& service, const std::string& address = {});

// A click on the entry with this id; false when the call failed.
bool dbus_menu_click(const std::string& service, int id);

}  // namespace testing_support
