// The forget command.
#include "dravik/foreman/forget.h"

#include <iostream>

#include "dravik/commands/commands.h"

namespace dravik::commands {

int cmd_forget(const Options& args) {
  // A missing slug reaches forget_repo as the empty string. The result's message goes to standard
  // error on failure and to standard output otherwise.
  const foreman::ForgetResult result = foreman::forget_repo(args.slug.value_or(""));
  if (!result.ok) {
    std::cerr << "error: " << result.message << "\n";
    return 1;
  }
  std::cout << result.message << "\n";
  return 0;
}

}  // namespace dravik::commands
