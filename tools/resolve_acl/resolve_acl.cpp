// Build tool: resolves the capabilities against the permission manifests into the table
// the program checks every bridge call against.
//
//   resolve_acl <commands.txt> <capabilities-dir> <out.json>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "framework/acl.h"

namespace fs = std::filesystem;

// Exits with 2 on a wrong argument count, 1 when parsing or resolving throws, and 0 otherwise,
// even if the output was already current.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: resolve_acl <commands.txt> <capabilities-dir> <out.json>\n";
    return 2;
  }
  try {
    std::vector<std::string> commands;
    std::ifstream in(argv[1]);
    // Only a '#' in the first column marks a comment; an indented one is kept as a command, spaces
    // included.
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') commands.push_back(line);
    std::vector<fw::acl::Capability> caps;
    for (const auto& e : fs::directory_iterator(argv[2]))
      if (e.path().extension() == ".json") caps.push_back(fw::acl::capability_from_json(nlohmann::json::parse(std::ifstream(e.path()))));
    auto table = fw::acl::resolve(caps, fw::acl::builtin_manifests(commands));
    std::ostringstream out;
    out << fw::acl::to_json(table).dump(1) << "\n";
    std::string text = out.str();
    // A missing output file reads as an empty string, which never equals the newline-terminated
    // text, so a first run writes.
    std::ifstream old(argv[3]);
    std::string prev((std::istreambuf_iterator<char>(old)), {});
    // Skipping an identical write keeps the file's modification time, so timestamp-based builds
    // see no change.
    if (prev != text) std::ofstream(argv[3]) << text;
  } catch (const std::exception& e) {
    std::cerr << "resolve_acl: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
