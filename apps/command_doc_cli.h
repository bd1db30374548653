#pragma once
/// The arguments declared on a CLI11 parser, as a CommandDoc (kept apart from command_doc.h so
/// that only the files which already hold the parser pay for its header).
#include "apps/command_doc.h"

namespace CLI {
class App;
}

namespace apps {

/// Every option of `app` in declaration order: names as the help shows them, the value's type
/// label (none for a flag) and the description. The other fields of the result stay empty.
CommandDoc describe_parser(const CLI::App& app);

}  // namespace apps
