// Commands whose implementation has not landed yet report so and fail.
#include <iostream>

#include "dravik/commands/commands.h"

namespace dravik::commands {

int cmd_dashboard(const Options& args) {
  std::cerr << "error: " << args.command << " is not available yet\n";
  return 1;
}

}  // namespace dravik::commands
