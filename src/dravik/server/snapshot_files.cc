#include "dravik/server/snapshot_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "dravik/base/hash.h"
#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/tables.h"
#include "dravik/git/git.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/repo_path.h"
#include "dravik/server/tool_arguments.h"
#include "dravik/server/tree_file.h"

namespace dravik::server {
namespace {

// Files larger than this are not read for their lines.
constexpr std::size_t kMaxFileBytes = std::size_t{8} << 20;
// What the caches may hold, in bytes (estimated for outlines).
constexpr std::size_t kSourceBudget = std::size_t{128} << 20;
constexpr std::size_t kOutlineBudget = std::size_t{64} << 20;
// What one declaration costs beside its texts.
constexpr std::size_t kDeclarationBytes = 160;

// A process-wide least-recently-used map whose entries each cost some bytes,
// the oldest dropped while the sum exceeds the budget. Each entry belongs to
// the snapshot file it was read for: when an entry of a snapshot file not yet
// held is stored, the entries of snapshot files that are gone (superseded
// and deleted by a newer run) are dropped, so a long-lived server holds what
// it read of the live snapshots, not of every snapshot it has served.
template <class Value>
class BudgetCache {
 public:
  explicit BudgetCache(std::size_t budget) : budget_(budget) {}

  std::optional<Value> get(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto at = index_.find(key);
    if (at == index_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, at->second);
    return at->second->value;
  }

  void put(const std::string& key, const std::string& snapshot_file, Value value,
           std::size_t cost) {
    std::lock_guard lock(mutex_);
    if (auto at = index_.find(key); at != index_.end()) erase_locked(at->second);
    if (!held_.contains(snapshot_file)) drop_gone_snapshots_locked();
    order_.push_back({key, snapshot_file, std::move(value), cost});
    index_.emplace(key, std::prev(order_.end()));
    ++held_[snapshot_file];
    used_ += cost;
    while (used_ > budget_ && order_.size() > 1) erase_locked(order_.begin());
  }

 private:
  struct Entry {
    std::string key;
    std::string snapshot_file;
    Value value;
    std::size_t cost;
  };
  using Order = std::list<Entry>;

  void erase_locked(typename Order::iterator entry) {
    used_ -= entry->cost;
    if (--held_[entry->snapshot_file] == 0) held_.erase(entry->snapshot_file);
    index_.erase(entry->key);
    order_.erase(entry);
  }

  void drop_gone_snapshots_locked() {
    std::unordered_set<std::string> gone;
    for (const auto& [file, entries] : held_) {
      std::error_code error;
      if (!std::filesystem::exists(file, error) && !error) gone.insert(file);
    }
    if (gone.empty()) return;
    for (auto entry = order_.begin(); entry != order_.end();) {
      auto next = std::next(entry);
      if (gone.contains(entry->snapshot_file)) erase_locked(entry);
      entry = next;
    }
  }

  const std::size_t budget_;
  std::mutex mutex_;
  Order order_;  // least recently used first
  std::unordered_map<std::string, typename Order::iterator> index_;
  std::unordered_map<std::string, std::size_t> held_;  // entries per snapshot file
  std::size_t used_ = 0;
};

// What identifies a file's bytes without reading them: a rewrite in place
// changes the modification or change time, a replacement the inode.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto ns = [](const timespec& at) {
    return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
  };
  return FileStamp{info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim), ns(info.st_ctim)};
}

struct CheckedSource {
  FileStamp stamp;
  std::shared_ptr<const SourceText> source;  // nullptr: not the snapshot's bytes
};

// `bytes` with where each line starts, or nullptr unless they hash to
// `recorded`.
std::shared_ptr<const SourceText> verified_source(std::optional<std::string> bytes,
                                                  const std::string& recorded, bool tree_differs) {
  if (!bytes || sha256_hex(*bytes) != recorded) return nullptr;
  auto source = std::make_shared<SourceText>();
  source->bytes = std::move(*bytes);
  source->line_starts.push_back(0);
  for (std::size_t i = 0; i < source->bytes.size(); ++i) {
    if (source->bytes[i] == '\n') source->line_starts.push_back(i + 1);
  }
  source->tree_differs = tree_differs;
  return source;
}

std::size_t source_cost(const std::string& key, const std::shared_ptr<const SourceText>& source) {
  return key.size() +
         (source ? source->bytes.size() + source->line_starts.size() * sizeof(std::size_t) : 0);
}

std::size_t outline_cost(const FileOutline& outline) {
  std::size_t cost = sizeof(FileOutline);
  for (const syntax::SyntaxSymbol& row : outline.declarations) {
    cost += kDeclarationBytes + row.symbol.size() + row.file_path.size() + row.name.size() +
            row.qualified_name.size() + row.parent_symbol.value_or("").size();
  }
  for (const query::DefinitionExtent& extent : outline.scip_extents) {
    cost += kDeclarationBytes + extent.symbol.size() + extent.document.path.size();
  }
  return cost;
}

// One budget for both: what the tree holds (by its stamp) and what the
// commit holds (keyed apart by a leading NUL, which no path has).
BudgetCache<CheckedSource>& source_cache() {
  static BudgetCache<CheckedSource> cache(kSourceBudget);
  return cache;
}

// The source of `path` as the working tree holds it when its bytes hash to
// `recorded`; nullptr otherwise.
std::shared_ptr<const SourceText> tree_source(const std::filesystem::path& repo,
                                              const std::string& snapshot_file,
                                              const std::string& path,
                                              const std::string& recorded) {
  const bool cached = !snapshot_file.empty();
  const ConfinedPath confined = confine_to_repo(repo, path);
  if (confined.verdict != PathVerdict::inside) return nullptr;
  const std::string tree_key = snapshot_file + '\0' + (confined.root / confined.relative).string();
  const Fd fd = open_regular_below(confined.root, confined.relative);
  const std::optional<FileStamp> stamp = fd.is_open() ? stamp_of(fd.get()) : std::nullopt;
  if (!stamp) return nullptr;
  std::optional<CheckedSource> known = cached ? source_cache().get(tree_key) : std::nullopt;
  if (!known || known->stamp != *stamp) {
    // Size first: a file larger than any source read is never read.
    std::optional<std::string> bytes;
    if (static_cast<std::uint64_t>(stamp->size) <= kMaxFileBytes) {
      bytes = read_bounded(fd.get(), kMaxFileBytes);
    }
    known = CheckedSource{*stamp, verified_source(std::move(bytes), recorded, false)};
    if (cached) {
      source_cache().put(tree_key, snapshot_file, *known, source_cost(tree_key, known->source));
    }
  }
  return known->source;
}

}  // namespace

std::optional<std::string_view> line_of(const SourceText& source, std::int64_t line) {
  if (line < 0 || static_cast<std::size_t>(line) >= source.line_starts.size()) return std::nullopt;
  const std::size_t start = source.line_starts[line];
  // A line break at the very end starts no further line.
  if (line > 0 && start == source.bytes.size()) return std::nullopt;
  std::size_t end = static_cast<std::size_t>(line) + 1 < source.line_starts.size()
                        ? source.line_starts[line + 1] - 1
                        : source.bytes.size();
  if (end > start && source.bytes[end - 1] == '\r') --end;
  return std::string_view(source.bytes).substr(start, end - start);
}

std::optional<std::string> snapshot_commit(sqlite::Database& db) {
  if (!sqlite::has_table(db, "dravik_snapshot")) return std::nullopt;
  sqlite::Statement row = db.prepare("SELECT commit_sha FROM dravik_snapshot WHERE singleton = 1");
  if (!row.step() || row.column_is_null(0)) return std::nullopt;
  return row.column_text(0);
}

bool snapshot_holds(const SnapshotFile& file) {
  if (file.snapshot.has_syntax)
    return declbase::file_provider_coverage(file.db, file.path).has_value();
  return file.snapshot.has_scip && query::find_document(file.db, file.path).has_value();
}

void require_in_snapshot(const SnapshotFile& file) {
  if (snapshot_holds(file)) return;
  throw ToolMissError(text::quoted(file.path) + " is not in the snapshot of " +
                      text::quoted(file.snapshot.repo.slug) +
                      " — the snapshot holds the files git tracked at its run whose bytes "
                      "could be read (a blob a partial clone lacks is left out, and its run said "
                      "so); a file added since is indexed once it is committed (indexRepo)");
}

std::shared_ptr<const FileOutline> file_outline(const SnapshotFile& file) {
  static BudgetCache<std::shared_ptr<const FileOutline>> cache(kOutlineBudget);
  const std::string key = file.snapshot_file + '\0' + file.path;
  const bool cached = !file.snapshot_file.empty();
  if (cached) {
    if (auto known = cache.get(key)) return *known;
  }
  auto outline = std::make_shared<FileOutline>();
  if (file.snapshot.has_syntax) outline->declarations = declbase::file_symbols(file.db, file.path);
  if (outline->declarations.empty() && file.snapshot.has_scip) {
    if (auto document = query::find_document(file.db, file.path)) {
      outline->scip_extents = query::document_extents(file.db, *document);
    }
  }
  if (cached) cache.put(key, file.snapshot_file, outline, outline_cost(*outline));
  return outline;
}

std::shared_ptr<const SourceText> snapshot_source(const SnapshotFile& file) {
  if (!file.snapshot.has_syntax) return nullptr;
  const std::optional<std::string> recorded = declbase::recorded_file_hash(file.db, file.path);
  if (!recorded) return nullptr;
  return recorded_source(file.snapshot.repo.path, file.snapshot_file, file.path, *recorded,
                         [&] { return snapshot_commit(file.db); });
}

bool tree_holds_snapshot_bytes(const SnapshotFile& file) {
  if (!file.snapshot.has_syntax) return false;
  const std::optional<std::string> recorded = declbase::recorded_file_hash(file.db, file.path);
  return recorded &&
         tree_source(file.snapshot.repo.path, file.snapshot_file, file.path, *recorded) != nullptr;
}

std::shared_ptr<const SourceText> recorded_source(
    const std::filesystem::path& repo, const std::string& snapshot_file, const std::string& path,
    const std::string& recorded, const std::function<std::optional<std::string>()>& commit) {
  if (auto source = tree_source(repo, snapshot_file, path, recorded)) return source;
  // The work tree no longer holds the snapshot's bytes: the commit the
  // snapshot was taken at holds them when the file was clean then.
  const bool cached = !snapshot_file.empty();
  const std::string store_key = std::string(1, '\0') + snapshot_file + '\0' + path;
  if (cached) {
    if (auto known = source_cache().get(store_key)) return known->source;
  }
  std::shared_ptr<const SourceText> source;
  if (const std::optional<std::string> at = commit()) {
    source = verified_source(git::blob_at(repo, *at, path, kMaxFileBytes), recorded, true);
  }
  if (cached) {
    source_cache().put(store_key, snapshot_file, CheckedSource{{}, source},
                       source_cost(store_key, source));
  }
  return source;
}

}  // namespace dravik::server
