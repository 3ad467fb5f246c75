/*
 * Runs parse tasks on worker threads that claim task indexes in increasing order under one mutex
 * and store each outcome in results_ by index. The writer's take() waits for each result in turn
 * and advances taken_, which lets workers claim further tasks. A task's exception is caught on its
 * worker and rethrown by take(). With at most one worker, take() runs each task itself.
 */
#include "dravik/declbase/parallel_parse.h"

#include <algorithm>

#include "dravik/declbase/capture.h"
#include "dravik/syntax/extract.h"

namespace dravik::declbase::detail {

ParallelParser::ParallelParser(const std::vector<ParseTask>& tasks, syntax::ParserPool& first_pool,
                               const OnParsed& on_parsed, unsigned threads,
                               const std::filesystem::path& repo_path)
    : tasks_(tasks),
      first_pool_(first_pool),
      on_parsed_(on_parsed),
      repo_path_(repo_path),
      results_(tasks.size()) {
  // Example: 4 threads and 100 tasks give count 4 and a window of 32, so a worker may claim an
  // index up to taken_ + 31; with no tasks, count is 0 and no thread starts.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t count = std::min<std::size_t>(threads, tasks.size());
  window_ = 8 * std::max<std::size_t>(count, 1);
  if (count <= 1) return;
  pools_.resize(count - 1);
  // If starting a thread throws, the threads already started are stopped and joined here, because
  // the destructor never runs for a half-built object and a joinable std::thread would terminate
  // the program.
  try {
    workers_.emplace_back([this] { work(first_pool_); });
    for (syntax::ParserPool& pool : pools_) workers_.emplace_back([this, &pool] { work(pool); });
  } catch (...) {
    stop_and_join();
    throw;
  }
}

ParallelParser::~ParallelParser() { stop_and_join(); }

void ParallelParser::stop_and_join() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  claimable_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

ParallelParser::Result ParallelParser::run(const ParseTask& task, syntax::ParserPool& pool,
                                           std::string& bytes) const {
  Result result;
  try {
    const CapturedFile& captured = *task.captured;
    captured_bytes(repo_path_, captured, bytes);
    std::optional<syntax::ParsedSyntax> parsed;
    std::optional<syntax::Tree> tree;
    std::string language = task.language;
    if (task.extract) {
      parsed = task.c_header ? syntax::extract_c_header(captured.file_path, bytes, pool)
                             : syntax::extract_file(captured.file_path, bytes, language, pool);
      language = parsed->language;
      tree = std::move(parsed->tree);
      // The tree stays on this worker; only the tree-less extraction is handed to the writer.
      parsed->tree.reset();
    }
    if (task.callback) {
      // A parse-only task has no tree from extraction, so it parses here.
      if (!tree) tree = pool.parse(language, bytes);
      on_parsed_(ParsedFile{captured, language, bytes, *tree, pool});
    }
    result.parsed = std::move(parsed);
  } catch (...) {
    result.error = std::current_exception();
  }
  // Set on failure as well, so take() stops waiting.
  result.ready = true;
  return result;
}

void ParallelParser::work(syntax::ParserPool& pool) {
  std::string bytes;
  while (true) {
    std::size_t index;
    {
      std::unique_lock lock(mutex_);
      claimable_.wait(lock,
                      [&] { return stop_ || next_ >= tasks_.size() || next_ < taken_ + window_; });
      if (stop_ || next_ >= tasks_.size()) return;
      index = next_++;
    }
    Result result = run(tasks_[index], pool, bytes);
    {
      std::lock_guard lock(mutex_);
      results_[index] = std::move(result);
    }
    finished_.notify_one();  // only the writer waits for results
  }
}

std::optional<syntax::ParsedSyntax> ParallelParser::take(std::size_t index) {
  Result result;
  if (workers_.empty()) {
    result = run(tasks_[index], first_pool_, caller_bytes_);
  } else {
    {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&] { return results_[index].ready; });
      result = std::move(results_[index]);
      // Moving taken_ forward opens room in the window for one more claim.
      taken_ = index + 1;
    }
    claimable_.notify_one();  // one more task fits in the window
  }
  if (result.error) std::rethrow_exception(result.error);
  return std::move(result.parsed);
}

}  // namespace dravik::declbase::detail
