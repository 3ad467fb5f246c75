/*
 * Writes and reads a slug's launch record, a small JSON object with a start time and a log path,
 * replacing the file whole on each write. Reading turns every defect of the file into nullopt
 * rather than an error. It accepts only a start time that names its UTC offset, so the stamp is an
 * absolute instant that can be compared with the registry's. Clearing the job files removes the
 * record and every kept run log.
 */
#include "dravik/jobs/launch_record.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "dravik/base/error.h"
#include "dravik/base/file_replace.h"
#include "dravik/base/json.h"
#include "dravik/base/text.h"
#include "dravik/jobs/run_logs.h"

namespace dravik::jobs {
namespace {

namespace fs = std::filesystem;

// True when an ISO 8601 date-time names its UTC offset ("Z", "+hh:mm" or
// "-hh:mm" after the time of day), so it is an absolute instant.
bool has_utc_offset(std::string_view iso) {
  // A string of ten characters or fewer holds at most a date, so it cannot name an offset.
  if (iso.size() <= 10) return false;
  const std::string_view time_of_day = iso.substr(11);
  // A '-' found here can only be an offset sign, since the date's hyphens lie before the cut; a
  // time of day such as 09:30:05+00:00 matches on '+'.
  return time_of_day.find_first_of("+-Zz") != std::string_view::npos;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A read that fails part way yields nullopt rather than a truncated record.
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

}  // namespace

void write_launch_record(std::string_view slug, const fs::path& log_path,
                         const config::Root& root) {
  const fs::path path = config::index_launchfile(slug, root);
  // create_directories returns false both when the directory already exists and on failure, so
  // only a set error code throws.
  if (std::error_code error; !fs::create_directories(path.parent_path(), error) && error) {
    throw os_error(error.value(), "cannot create " + path.parent_path().string());
  }
  // The record is JSON text: a path that is not UTF-8 could not be read back.
  if (!text::is_valid_utf8(log_path.string())) {
    throw ValueError("log path is not UTF-8: " +
                     text::quoted(text::decode_utf8_replace(log_path.string())));
  }
  const std::string text = detail::format_launch_record({clock::now(), log_path.string()});

  replace_file(path, text, fs::perms::owner_read | fs::perms::owner_write);
}

std::optional<LaunchRecord> read_launch_record(std::string_view slug, const config::Root& root) {
  const auto bytes = read_file(config::index_launchfile(slug, root));
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  Json record;
  try {
    record = json::parse(*bytes);
  } catch (const ValueError&) {
    return std::nullopt;
  }
  if (!record.is_object()) return std::nullopt;
  const auto started_at = record.find("started_at");
  const auto log = record.find("log");
  if (started_at == record.end() || !started_at->is_string() || log == record.end() ||
      !log->is_string()) {
    return std::nullopt;
  }
  const auto& iso = started_at->get_ref<const std::string&>();
  const auto instant = clock::parse_iso(iso);
  // A time that parses but names no offset is refused too, so started_at is always an absolute
  // instant.
  if (!instant || !has_utc_offset(iso)) return std::nullopt;
  return LaunchRecord{*instant, log->get<std::string>()};
}

namespace detail {

std::string format_launch_record(const LaunchRecord& record) {
  Json object = Json::object();
  object["started_at"] = clock::isoformat(record.started_at);
  object["log"] = record.log;
  return json::dump(object);
}

}  // namespace detail

void clear_job_files(std::string_view slug, const config::Root& root) {
  std::error_code ignored;
  std::filesystem::remove(config::index_launchfile(slug, root), ignored);
  // Removes the latest log and every rotated one through remove_run_logs, with each removal error
  // ignored.
  remove_run_logs(slug, root);
}

}  // namespace dravik::jobs
