// The parsing half of a syntax build: captured files read and extracted (or
// only parsed, for a reused file the caller wants to see) on a set of worker
// threads, with the results handed back in task order to the one thread that
// writes them.
//
// Each worker owns one ParserPool; the trees it makes never leave it: a tree
// is handed to on_parsed on the worker that parsed it and dropped there, and
// only the tree-less ParsedSyntax travels to the writer. Workers run at most
// a bounded number of tasks ahead of the writer. Private to the declbase
// unit. take() is for one thread; destruction stops and joins the workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravik/declbase/build.h"
#include "dravik/syntax/parsed_syntax.h"
#include "dravik/syntax/parser_pool.h"

namespace dravik::declbase::detail {

struct ParseTask {
  const CapturedFile* captured = nullptr;  // with a file hash
  // The grammar: the entry's language, or for a reused entry the stored one.
  std::string language{};
  bool c_header = false;  // extract with syntax::extract_c_header
  bool extract = true;    // false: parse only, for on_parsed
  bool callback = false;  // hand the tree to on_parsed
};

class ParallelParser {
 public:
  // Starts min(`threads`, tasks) workers (one per core when 0); with a single
  // worker everything runs on the caller's thread inside take(), with
  // `first_pool`. Otherwise the first worker uses `first_pool`, the others
  // pools of their own. Files are read with captured_bytes() from
  // `repo_path`. `tasks`, `on_parsed`, `first_pool` and `repo_path` must
  // outlive this object.
  ParallelParser(const std::vector<ParseTask>& tasks, syntax::ParserPool& first_pool,
                 const OnParsed& on_parsed, unsigned threads,
                 const std::filesystem::path& repo_path);
  ~ParallelParser();
  ParallelParser(const ParallelParser&) = delete;
  ParallelParser& operator=(const ParallelParser&) = delete;

  // Waits for task `index` and returns its extraction (without a tree;
  // nullopt for a parse-only task), or rethrows what the task threw (a read
  // error, a grammar failure, on_parsed's exception).
  // REQUIRES: called with 0, 1, 2, … in order, each index once.
  std::optional<syntax::ParsedSyntax> take(std::size_t index);

 private:
  struct Result {
    bool ready = false;
    std::optional<syntax::ParsedSyntax> parsed;
    std::exception_ptr error;
  };

  // Runs `task` with `pool`, reading the file into `bytes` (a buffer each
  // thread keeps, so that files need no allocation of their own).
  Result run(const ParseTask& task, syntax::ParserPool& pool, std::string& bytes) const;
  void work(syntax::ParserPool& pool);
  void stop_and_join();

  const std::vector<ParseTask>& tasks_;
  syntax::ParserPool& first_pool_;
  const OnParsed& on_parsed_;
  const std::filesystem::path& repo_path_;
  std::size_t window_ = 0;

  std::mutex mutex_;
  std::condition_variable claimable_;  // a task may be claimed, or stop
  std::condition_variable finished_;   // a result became ready
  std::vector<Result> results_;
  std::size_t next_ = 0;   // the next task a worker claims
  std::size_t taken_ = 0;  // tasks the writer has taken
  bool stop_ = false;
  std::vector<syntax::ParserPool> pools_;  // the workers' own pools
  std::vector<std::thread> workers_;
  std::string caller_bytes_;  // the buffer of take() when there are no workers
};

}  // namespace dravik::declbase::detail
