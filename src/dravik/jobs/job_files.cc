/*
 * Deletes a slug's launch record and then its index log, each removal on its own, dropping every
 * removal error so a missing file passes.
 */
#include "dravik/jobs/job_files.h"

#include <filesystem>
#include <system_error>

namespace dravik::jobs {

void clear_job_files(std::string_view slug, const config::Root& root) {
  const auto launch_record = config::index_launchfile(slug, root);
  const auto index_log = config::index_log(slug, root);
  std::error_code ignored;
  std::filesystem::remove(launch_record, ignored);
  std::filesystem::remove(index_log, ignored);
}

}  // namespace dravik::jobs
