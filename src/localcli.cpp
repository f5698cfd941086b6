#include "localcli.h"

#include <string>

#include "command.h"

namespace quarn {

void register_localcli_commands() {
  register_command("local_login", Run::Async, [](Invocation& inv) {
    inv.args.text("which");  // a mistyped argument is still refused as such
    return fw::Reply::fail(std::string(kLocalLoginUnavailable));
  });
}

}  // namespace quarn
