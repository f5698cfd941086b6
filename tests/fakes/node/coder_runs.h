// The stand-in bridge's scripted coding agent: a run reads a file, asks once to edit it, edits
// it for real (so the workbench's diff is Git's own) and ends; it can be answered or cancelled
// from other requests while it waits.
#pragma once

#include <functional>
#include <string>

#include "common.h"

namespace fake {

// One event of a run as the page reads it; false when the page has gone (the run then stops).
using CoderEmit = std::function<bool(const json& event)>;
// The unified diff of one file of the working folder against its last commit: {unified, additions, deletions}.
using CoderDiff = std::function<json(const std::string& file)>;

// Runs one scripted run in `cwd` (already checked to be a folder the bridge may touch) and
// answers the result that "bridge.done" carries. Throws std::invalid_argument with a sentence for
// a request it cannot start.
json run_coder(const fs::path& home, const fs::path& cwd, const json& request, const CoderEmit& emit, const CoderDiff& diff);
// {"ok": true}, or {"error": {code, message}} for a run or question that is not waiting.
json approve_coder(const json& request);
json cancel_coder(const json& request);

// The coding agents found on this computer, and the usage windows they report.
json coder_detect(const fs::path& home);
json usage_meters(const fs::path& home);
// Starts an agent's sign-in (in the browser, or a terminal); here it is done at once.
json coder_connect(const fs::path& home, const json& request, bool terminal);

}  // namespace fake
