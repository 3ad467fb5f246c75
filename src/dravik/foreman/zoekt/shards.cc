/*
 * Finds, builds, publishes and removes one repository's zoekt shards in the shared shard
 * directory. Shard files are recognised by the slug's escaped prefix followed by a
 * "_v<digits>.<digits>.zoekt" tail. build_zoekt_shards either keeps live shards already recorded
 * at the commit, or runs zoekt-git-index into a per-slug staging directory, trying a delta first
 * and falling back to a whole build. A failure of the indexer degrades the stage instead of
 * throwing. install_staged_shards then moves the staged set, its ".meta" companions and its record
 * over the live ones, while discard_shard_staging and sweep_zoekt_tmp_orphans clean up after runs
 * that stop early.
 */
#include "dravik/foreman/zoekt/shards.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <regex>
#include <set>

#include "dravik/base/hash.h"
#include "dravik/foreman/steps.h"
#include "dravik/foreman/work_tree.h"
#include "dravik/foreman/zoekt/delta.h"
#include "dravik/foreman/zoekt/input.h"
#include "dravik/foreman/zoekt/reuse.h"
#include "dravik/git/git.h"
#include "dravik/git/short_sha.h"

namespace dravik::foreman {
namespace {

// Escaped names longer than this are cut and get 8 hex digits of a SHA-1 appended, so a
// 300-character escaped name yields a 208-character prefix.
constexpr size_t kLongestPrefix = 200;

// Length of the "_v<digits>.<digits>.zoekt" part at `pos`, or 0.
size_t shard_tail(const std::string& name, size_t pos) {
  // Advances i past a run of ASCII digits and reports whether at least one was consumed.
  auto digits = [&](size_t& i) {
    size_t start = i;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    return i > start;
  };
  size_t i = pos;
  // Example: in "api_v16.00000.zoekt" at pos 3 the steps consume "_v", "16", ".", "00000" and
  // ".zoekt", returning 16, the rest of the name; "api_v2_v16.00000.zoekt" at pos 3 returns 0 at
  // the underscore after "2".
  if (name.compare(i, 2, "_v") != 0) return 0;
  i += 2;
  if (!digits(i) || i >= name.size() || name[i] != '.') return 0;
  ++i;
  // digits never moves i past the end, so compare cannot throw here; a name that ends right after
  // the digits simply fails. Text after ".zoekt" is accepted here and left for the callers to
  // judge.
  if (!digits(i) || name.compare(i, 6, ".zoekt") != 0) return 0;
  return i + 6 - pos;
}

// Sorted by path, so callers delete and report in path order. A missing directory gives an empty
// list, but an error while iterating throws, since the iterator is built without an error_code.
std::vector<fs::path> entries_in(const fs::path& dir, const std::string& slug,
                                 bool (*match)(const std::string&, const std::string&)) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (match(entry.path().filename().string(), slug)) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<fs::path> matching_entries(const std::string& slug, const config::Root& root,
                                       bool (*match)(const std::string&, const std::string&)) {
  return entries_in(config::zoekt_dir(root), slug, match);
}

// Tells the files text search leaves out because the clone lacks their
// blobs.
void note_left_out(const std::string& slug, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::cerr << "note: " << slug << ": text search leaves out "
            << tracked_files(paths.size(), "whose blob", "whose blobs")
            << " this partial clone lacks (" << named_paths(paths)
            << ") — git fetches a file's blob when it is checked out (git sparse-checkout add "
               "<its directory>); the next run indexes it\n";
}

}  // namespace

namespace detail {

// Escapes the name as a URL query component: unreserved ASCII is kept, a space becomes '+', and
// any other byte becomes %XX in upper case, so "my repo/x" becomes "my+repo%2Fx".
std::string shard_prefix(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char c : name) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      escaped += static_cast<char>(c);
    } else if (c == ' ') {
      escaped += '+';
    } else {
      // Reading bytes as unsigned char keeps the nibble indexes in 0..15 for bytes of 0x80 and
      // above, so 0xC3 gives "%C3".
      escaped += {'%', kHex[c >> 4], kHex[c & 0x0f]};
    }
  }
  if (escaped.size() <= kLongestPrefix) return escaped;
  // The hash covers the whole escaped name, so two long names that share their first 200
  // characters still get different prefixes unless those 8 digits collide.
  return escaped.substr(0, kLongestPrefix) + sha1_hex(escaped).substr(0, 8);
}

// The prefix must match literally and the tail must cover everything after it;
// "api-gateway_v16.00000.zoekt" is not a shard of "api" because '-' follows the prefix.
bool is_shard_of(const std::string& name, const std::string& slug) {
  const std::string prefix = shard_prefix(slug);
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  return shard_tail(name, prefix.size()) == name.size() - prefix.size();
}

// A stranded temporary file keeps a valid tail and ends in ".tmp" after it, as in
// "api_v16.00000.zoekt.123.tmp"; the length test keeps that ".tmp" beyond the ".zoekt".
bool is_tmp_shard_of(const std::string& name, const std::string& slug) {
  const std::string prefix = shard_prefix(slug);
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t tail = shard_tail(name, prefix.size());
  return tail > 0 && name.size() >= prefix.size() + tail + 4 &&
         name.compare(name.size() - 4, 4, ".tmp") == 0;
}

}  // namespace detail

void unpin_zoekt_repo_name(const fs::path& repo_path, const std::string& slug) {
  git::unset_config_if(repo_path, "zoekt.name", slug);
}

Command zoekt_index_cmd(const fs::path& zoekt_dir, const fs::path& repo_path, bool delta) {
  Command cmd = {"zoekt-git-index", "-index", zoekt_dir.string(), "-incremental=false",
                 "-submodules=false"};
  if (delta) cmd.push_back("-delta");
  // The repository path goes last, after every flag.
  cmd.push_back(repo_path.string());
  return cmd;
}

// \d+ guarantees that stoll sees digits; only a count too large for long long throws, and that is
// reported as no count.
std::optional<long long> parse_indexed_file_count(const std::string& output) {
  static const std::regex pattern(R"(attempting to index (\d+) total files)");
  std::smatch m;
  if (!std::regex_search(output, m, pattern)) return std::nullopt;
  try {
    return std::stoll(m[1].str());
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

void warn_on_indexed_shortfall(const std::string& slug, long long expected,
                               std::optional<long long> indexed) {
  if (!indexed || *indexed >= expected) return;
  std::cerr << "warning: " << slug << " indexed " << *indexed << " of " << expected
            << " git-tracked files — searchCode results will be incomplete. Large files (>2MB) "
               "and binaries are skipped by design; a larger gap suggests a problem.\n";
}

// Only removals that return true with no error are reported. A file that cannot be removed is
// skipped so the rest are still swept.
std::vector<fs::path> sweep_zoekt_tmp_orphans(const std::string& slug, const config::Root& root) {
  std::vector<fs::path> deleted;
  for (const auto& path : matching_entries(slug, root, detail::is_tmp_shard_of)) {
    std::error_code ec;
    if (fs::remove(path, ec) && !ec) deleted.push_back(path);
  }
  return deleted;
}

ZoektStage build_zoekt_shards(const fs::path& repo_path, const std::string& slug,
                              const std::string& commit, const config::Root& root,
                              const fs::path& scratch, std::string_view stage_listing) {
  fs::create_directories(config::zoekt_dir(root));
  unpin_zoekt_repo_name(repo_path, slug);
  ZoektStage stage{stage_listing.empty() ? tracked_blob_count(repo_path)
                                         : git::count_non_gitlinks(stage_listing)};
  const auto expected = static_cast<long long>(stage.tracked);
  const Json build = zoekt_build_inputs();
  const std::optional<LiveShards> live = recorded_live_shards(slug, build, root);
  // Live shards recorded at this commit, for these build inputs, are kept as they are: leftover
  // staging is dropped and rebuilt stays false.
  if (live && live->commit == commit) {
    discard_shard_staging(slug, root);
    warn_on_indexed_shortfall(slug, expected, live->record.indexed_files);
    if (!live->record.skipped) {
      // A record of an earlier release: it learns what the shards leave out.
      const ShardRecord& kept = live->record;
      // If the shards cannot be described, the old record stays as it is.
      if (auto record = describe_shards(config::zoekt_dir(root), slug, build, kept.indexed_files,
                                        kept.base_shards)) {
        write_shard_record(shard_record_path(slug, root), *record);
      }
    }
    sweep_zoekt_tmp_orphans(slug, root);
    return stage;
  }
  const fs::path staging = prepare_shard_staging(slug, root);
  // Short-circuiting means link_live_shards runs only with a live record that worth_a_delta
  // accepts; delta stays true only if the links were made.
  bool delta = live && worth_a_delta(live->record) && link_live_shards(live->record, staging, root);
  fs::create_directory(scratch / "zoekt");
  // The temporary files of zoekt and of the ctags it runs stay in the
  // scratch, which goes with the run even when it is interrupted.
  const fs::path tmp = scratch / "zoekt" / "tmp";
  fs::create_directory(tmp);
  const std::map<std::string, std::string> env = {{"TMPDIR", tmp.string()}};
  // The live shards stay, and search with them, when no build can be had.
  auto degraded = [&](std::string why) {
    discard_shard_staging(slug, root);
    sweep_zoekt_tmp_orphans(slug, root);
    stage.failure = std::move(why);
    return stage;
  };
  fs::path named;
  try {
    ZoektInput input = zoekt_input(scratch / "zoekt", repo_path, slug, commit,
                                   delta ? std::optional(live->commit) : std::nullopt);
    named = std::move(input.path);
    note_left_out(slug, input.left_out);
  } catch (const git::GitError& e) {
    return degraded(std::string("zoekt-git-index cannot be given the commit: ") + e.what());
  }
  std::optional<CompletedStep> zoekt;
  try {
    if (delta) {
      try {
        zoekt = run_step(zoekt_index_cmd(staging, named, true), repo_path, "zoekt-git-index", env);
      } catch (const StepFailedError& e) {
        // A delta that fails must not fail every later run: build whole.
        std::cerr << "warning: " << slug
                  << ": zoekt could not stack the commit on the live shards (" << e.summary()
                  << "); building them whole\n";
        // Staging still holds the links to the live shards and the delta's partial output, so it
        // is emptied before the whole build below; zoekt is still empty, so that build runs.
        prepare_shard_staging(slug, root);
        delta = false;
      }
    }
    if (!zoekt)
      zoekt = run_step(zoekt_index_cmd(staging, named), repo_path, "zoekt-git-index", env);
  } catch (const StepFailedError& e) {
    return degraded(e.summary());
  } catch (const MissingBinaryError& e) {
    return degraded(e.what());
  }
  // zoekt also builds whole on its own when it cannot stack the delta.
  stage.delta = delta && still_linked(live->record, staging, root);
  std::optional<long long> indexed;
  // A delta build leaves indexed empty, so it prints no shortfall warning and records no count.
  if (!stage.delta) {
    indexed = parse_indexed_file_count(zoekt->stderr_text);
    warn_on_indexed_shortfall(slug, expected, indexed);
  }
  const std::optional<std::string> built = shards_commit(staging, slug);
  // When shards_commit finds no commit, the check is skipped and the build is kept.
  if (built && *built != commit) {
    return degraded("HEAD moved from " + git::short_sha(commit) + " to " + git::short_sha(*built) +
                    " during the run");
  }
  // Shards that cannot be described get no record: the next run rebuilds.
  const std::size_t base = stage.delta ? live->record.base_shards : 0;
  if (auto record = describe_shards(staging, slug, build, indexed, base)) {
    // The record goes into staging so that install_staged_shards publishes it together with the
    // shards.
    write_shard_record(staging / SHARD_RECORD_NAME, *record);
  }
  sweep_zoekt_tmp_orphans(slug, root);
  stage.rebuilt = true;
  return stage;
}

fs::path prepare_shard_staging(const std::string& slug, const config::Root& root) {
  const fs::path staging = config::zoekt_staging_dir(slug, root);
  // Throws on file-system errors, unlike discard_shard_staging.
  fs::remove_all(staging);
  fs::create_directories(staging);
  return staging;
}

void install_staged_shards(const std::string& slug, const config::Root& root) {
  const fs::path staging = config::zoekt_staging_dir(slug, root);
  const fs::path shards = config::zoekt_dir(root);
  const fs::path record = shard_record_path(slug, root);
  // The old record goes first, so an install interrupted partway leaves no record describing a
  // mixed set of shards.
  fs::remove(record);
  const std::vector<fs::path> staged = entries_in(staging, slug, detail::is_shard_of);
  std::set<std::string> names;
  // Each staged shard's companion is moved in, or a live companion it lacks is deleted, before any
  // shard moves. Staged names are collected for the deletion pass below.
  for (const auto& path : staged) {
    const std::string meta = path.filename().string() + ".meta";
    if (fs::exists(staging / meta)) {
      fs::rename(staging / meta, shards / meta);
    } else {
      fs::remove(shards / meta);
    }
    names.insert(path.filename().string());
  }
  for (const auto& path : staged) {
    // A shard a delta stacked on is the live file itself (a hard link).
    std::error_code ec;
    // equivalent fails with an error when the destination is missing; it then returns false and
    // the shard is renamed in.
    if (!fs::equivalent(path, shards / path.filename(), ec)) {
      fs::rename(path, shards / path.filename());
    }
  }
  // Live shards missing from the staged set are deleted, together with their companions.
  for (const auto& path : matching_entries(slug, root, detail::is_shard_of)) {
    if (names.contains(path.filename().string())) continue;
    fs::remove(path);
    fs::remove(path.string() + ".meta");
  }
  if (fs::exists(staging / SHARD_RECORD_NAME)) fs::rename(staging / SHARD_RECORD_NAME, record);
  fs::remove_all(staging);
}

void discard_shard_staging(const std::string& slug, const config::Root& root) {
  std::error_code ignored;
  fs::remove_all(config::zoekt_staging_dir(slug, root), ignored);
}

std::vector<fs::path> remove_zoekt_shards(const std::string& slug, const config::Root& root) {
  fs::remove(shard_record_path(slug, root));
  // Every matched path is reported, even one already gone by the time it is removed.
  std::vector<fs::path> deleted;
  for (const auto& path : matching_entries(slug, root, detail::is_shard_of)) {
    fs::remove(path);  // false for an already missing file; other errors throw
    fs::remove(path.string() + ".meta");
    deleted.push_back(path);
  }
  return deleted;
}

}  // namespace dravik::foreman
