// The forget command.
#include "dravik/foreman/forget.h"

#include <iostream>

#include "dravik/commands/commands.h"

namespace dravik::commands {

int cmd_forget(const Options& args) {
  auto [ok, message] = foreman::forget_repo(args.slug.value_or(""));
  if (!ok) {
    std::cerr << "error: " << message << "\n";
    return 1;
  }
  std::cout << message << "\n";
  return 0;
}

}  // namespace dravik::commands
