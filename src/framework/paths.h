// Per-user folders, one rule for all: the data folder stands where Windows keeps APPDATA.
#pragma once

#include <filesystem>
#include <string>

namespace fw::paths {

std::filesystem::path home();                 // HOME
std::filesystem::path user_data_root();       // XDG_DATA_HOME, else ~/.local/share
std::filesystem::path config_root();          // XDG_CONFIG_HOME, else ~/.config
std::filesystem::path app_data_dir(const std::string& identifier);  // <data root>/<identifier>
std::filesystem::path app_log_dir(const std::string& identifier);   // <data root>/<identifier>/logs
std::string computer_name();                  // gethostname()

}  // namespace fw::paths
