/*
 * Names, lists, rotates and removes a slug's run logs, the latest at the plain log path and older
 * ones with a numeric suffix. Every file error is swallowed through error codes.
 */
#include "dravik/jobs/run_logs.h"

#include <string>

namespace dravik::jobs {

namespace fs = std::filesystem;

fs::path run_log(std::string_view slug, int age, const config::Root& root) {
  fs::path log = config::index_log(slug, root);
  if (age > 0) log += "." + std::to_string(age);
  return log;
}

std::vector<int> kept_run_logs(std::string_view slug, const config::Root& root) {
  std::vector<int> ages;
  for (int age = 0; age <= EARLIER_RUN_LOGS; ++age) {
    std::error_code ec;
    if (fs::is_regular_file(run_log(slug, age, root), ec)) ages.push_back(age);
  }
  return ages;
}

void start_run_log(std::string_view slug, const config::Root& root) {
  std::error_code ec;
  // Dropping the oldest first and then moving from age 3 down to 0 means each rename targets a
  // freed name: .3 to .4, then .2 to .3, and the latest to .1.
  fs::remove(run_log(slug, EARLIER_RUN_LOGS, root), ec);
  for (int age = EARLIER_RUN_LOGS - 1; age >= 0; --age) {
    const fs::path from = run_log(slug, age, root);
    if (fs::exists(from, ec)) fs::rename(from, run_log(slug, age + 1, root), ec);
  }
}

void remove_run_logs(std::string_view slug, const config::Root& root) {
  std::error_code ec;
  for (int age = 0; age <= EARLIER_RUN_LOGS; ++age) fs::remove(run_log(slug, age, root), ec);
}

}  // namespace dravik::jobs
