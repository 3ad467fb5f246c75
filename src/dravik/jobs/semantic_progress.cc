/*
 * Keeps two per-slug JSON files, an embedding progress record and a last-failure record, each
 * replaced whole through replace_file. A progress reader trusts a record only after a probe shows
 * the embedding lock held by the pid the record names. It counts the stored time left down to the
 * caller's instant. Failure records are written on a best-effort basis and read back as a reason
 * and a time. A helper turns seconds left into short text, rounded up to whole seconds or minutes.
 */
#include "dravik/jobs/semantic_progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dravik/base/clock.h"
#include "dravik/base/file_replace.h"
#include "dravik/base/json.h"
#include "dravik/jobs/build_lock.h"

namespace dravik::jobs {

namespace fs = std::filesystem;

void write_semantic_progress(std::string_view slug, const config::Root& root,
                             const SemanticProgress& progress) {
  Json record = Json::object();
  record["commit"] = progress.commit;
  record["pid"] = progress.pid;
  record["chunks_done"] = progress.chunks_done;
  record["chunks_total"] = progress.chunks_total;
  record["chunks_per_second"] = progress.chunks_per_second;
  // A missing estimate is stored as JSON null, which the reader maps back to nullopt.
  record["seconds_left"] = progress.seconds_left ? Json(*progress.seconds_left) : Json(nullptr);
  record["written_at"] = clock::isoformat(progress.written_at);
  const fs::path path = config::semantic_progress_file(slug, root);
  // This overload takes no error code, so it throws on failure.
  fs::create_directories(path.parent_path());
  replace_file(path, json::dump(record));
}

void clear_semantic_progress(std::string_view slug, const config::Root& root) {
  std::error_code ignored;
  fs::remove(config::semantic_progress_file(slug, root), ignored);
}

namespace {

// The JSON text of the file at `path`; nullopt when it cannot be read or
// parsed.
std::optional<Json> read_record(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    return json::parse(text.str());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<SemanticProgress> running_semantic_progress(std::string_view slug,
                                                          const config::Root& root, Timestamp now) {
  const std::optional<Json> read = read_record(config::semantic_progress_file(slug, root));
  if (!read) return std::nullopt;
  SemanticProgress progress;
  try {
    const Json& record = *read;
    // at() throws on a missing key and get() on a wrong type; the catch below turns either into
    // nullopt.
    progress.commit = record.at("commit").get<std::string>();
    progress.pid = record.at("pid").get<std::int64_t>();
    progress.chunks_done = record.at("chunks_done").get<std::int64_t>();
    progress.chunks_total = record.at("chunks_total").get<std::int64_t>();
    progress.chunks_per_second = record.at("chunks_per_second").get<double>();
    if (!record.at("seconds_left").is_null()) {
      progress.seconds_left = record["seconds_left"].get<double>();
    }
    // A record without the time it was written (an older writer's) is read
    // as it stands.
    if (record.contains("written_at")) {
      const std::optional<Timestamp> written =
          clock::parse_iso(record["written_at"].get<std::string>());
      if (!written) return std::nullopt;
      progress.written_at = *written;
      if (progress.seconds_left) {
        // Example: 300 s left, written 120 s before now, gives 180 s. A written_at later than now
        // clamps the age to 0, and the result never drops below 0.
        const double age = std::chrono::duration<double>(now - *written).count();
        progress.seconds_left = std::max(0.0, *progress.seconds_left - std::max(0.0, age));
      }
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const LockProbe lock = embed_lock_state(slug, root);
  // Checked after parsing: a record left by a killed run, or one whose pid differs from the lock
  // holder's, counts as no run.
  if (!lock.held || !lock.pid || *lock.pid != progress.pid) return std::nullopt;
  return progress;
}

void sweep_semantic_progress_temporaries(std::string_view slug, const config::Root& root) {
  const fs::path record = config::semantic_progress_file(slug, root);
  // Matches names that start with the record's file name and a dot and end in .tmp; a missing or
  // unreadable directory ends the loop without an error.
  const std::string prefix = record.filename().string() + ".";
  std::error_code error;
  for (fs::directory_iterator it(record.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".tmp")) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

void record_semantic_failure(std::string_view slug, const config::Root& root,
                             const std::string& reason) {
  const Json record = {{"reason", reason}, {"at", clock::isoformat(clock::now())}};
  const fs::path path = config::semantic_failure_file(slug, root);
  // Every failure, including directory creation, is swallowed so that recording a failure never
  // raises one.
  try {
    fs::create_directories(path.parent_path());
    replace_file(path, json::dump(record));
  } catch (const std::exception&) {
  }
}

void clear_semantic_failure(std::string_view slug, const config::Root& root) {
  std::error_code ignored;
  fs::remove(config::semantic_failure_file(slug, root), ignored);
}

std::optional<SemanticFailure> last_semantic_failure(std::string_view slug,
                                                     const config::Root& root) {
  const std::optional<Json> record = read_record(config::semantic_failure_file(slug, root));
  if (!record) return std::nullopt;
  try {
    return SemanticFailure{record->at("reason").get<std::string>(),
                           record->at("at").get<std::string>()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string time_left_text(double seconds) {
  // Negative seconds count as 0 and fractions round up, so 40.2 reads as 41 s.
  const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
  std::string span;
  if (whole < 60) {
    span = std::to_string(whole) + " s";
  } else if (whole < 3600) {
    // Minutes round up: 61 s gives 2 min and 1500 s gives 25 min, while 3599 s gives 60 min rather
    // than an hour.
    span = std::to_string((whole + 59) / 60) + " min";
  } else {
    // 7500 s is 125 min, so 2 h 5 min; an exact 3600 s reads as 1 h 0 min.
    const long long minutes = (whole + 59) / 60;
    span = std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
  }
  return "about " + span + " left";
}

}  // namespace dravik::jobs
