// A stream buffer that passes whole lines on to another one and folds the
// lines that repeat what was said already, so that a long-running command
// (watch) says what is new rather than the same report after each run.
//
// Lines are told apart by topic: the line with every run of digits, every
// hexadecimal word of seven or more characters (a commit, a hash) and every
// parenthesized detail (the files a line names, a process id) replaced by
// one '#'. A line is passed on when no line of its topic was said before:
// a report that each run repeats, with other counts or another commit, is
// said once. The filter's rules may say otherwise by the line's start: the
// first rule whose prefix starts the line decides whether it is said
// always (a command's report of each run, the progress of a long stage),
// once (by topic, as above) or never (what the command leaves to others to
// tell). A line that starts with a blank continues the line before it from
// the same thread (the lines of a quoted output) and goes with it.
//
// Each thread gathers its own line, so lines written at once from several
// threads never mix; a line is passed on (or dropped) once its line feed
// arrives, whatever flushes come before it (std::cerr flushes after every
// insertion). A line a thread leaves unfinished is never passed on: callers
// end their lines. Thread-safe.
#pragma once

#include <mutex>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

namespace dravik::watch {

// The topic of `line`, as above.
std::string line_topic(const std::string& line);

enum class LinePolicy { always, once, never };

struct LineRule {
  std::string prefix;
  LinePolicy policy;
};

class RepeatFilter : public std::streambuf {
 public:
  // Passes lines on to `out`, which must outlive the filter, as `rules`
  // say, in their order; a line no rule matches is said once.
  explicit RepeatFilter(std::streambuf* out, std::vector<LineRule> rules = {})
      : out_(out), rules_(std::move(rules)) {}
  RepeatFilter(const RepeatFilter&) = delete;
  RepeatFilter& operator=(const RepeatFilter&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // The calling thread's unfinished line, and whether its last finished
  // line was passed on.
  struct ThreadLine {
    std::string text;
    bool last_said = false;
  };
  ThreadLine& pending();
  // Passes the finished line of `line` (with its line feed) on as the rules
  // say.
  void emit(ThreadLine& line);

  std::streambuf* const out_;
  const std::vector<LineRule> rules_;
  std::mutex mutex_;            // guards said_ and the writes to out_
  std::set<std::string> said_;  // the topics of the lines passed on
};

}  // namespace dravik::watch
