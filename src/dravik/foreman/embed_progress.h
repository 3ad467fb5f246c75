// The line that shows how far the semantic stage has embedded: the stage,
// chunks and files done, the rate and the time left. At a terminal it shows
// once embedding has run for a few seconds and is rewritten in place;
// elsewhere (a log, `dravik watch`) a full line is written so that no
// PLAIN_EVERY_SECONDS pass without one while embedding runs (judged by the
// time between the last two updates), as the other long stages are told. Nothing is shown when
// embedding ends sooner.
//
// One line belongs to one finishing call on one thread. Beside it, the
// record of the same progress that status readers see (jobs/semantic_progress).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "dravik/config/config.h"
#include "dravik/foreman/time_left.h"
#include "dravik/semantic/layer.h"

namespace dravik::foreman {

// Seconds of embedding before the line first shows at a terminal.
inline constexpr double PROGRESS_AFTER_SECONDS = 3.0;
// Seconds before the first line and between two lines on a stream that is
// no terminal.
inline constexpr double PLAIN_EVERY_SECONDS = 30.0;

// The pace measured so far.
struct EmbedPace {
  double chunks_per_second = 0;        // 0 until some time has passed
  std::optional<double> seconds_left;  // nullopt until a chunk is done
};

// How far one embedding has come across the passes it made for successive
// snapshots: the chunks (and their cost, and the seconds spent writing
// partial tables) each ended pass embedded stay counted (the next pass
// takes them from the vector cache and does not count them again), so the
// count never falls back, and the pace is timed from the embedding's first
// slice on, preparations for newer snapshots included, by one estimator of
// the time left.
struct EmbedTally {
  semantic::EmbedProgress before;  // of the passes that ended
  semantic::EmbedProgress pass;    // of the pass under way
  double started = -1;             // clock seconds at the first slice; -1 before it
  TimeLeftEstimator time_left;

  std::int64_t total() const { return before.chunks_done + pass.chunks_done; }
  // The pass under way ends; the next one counts on from here.
  void next_pass();
  // The pass's progress as the embedding's: what ended passes did added.
  semantic::EmbedProgress overall(const semantic::EmbedProgress& in_pass);
};

class EmbedProgressLine {
 public:
  // Writes to `out`, in place when `terminal`; `now` reads seconds off a
  // steady clock (the real one unless a test gives another). With `tally`,
  // the pace is timed from its start (set at this line's first update when
  // it has none), so lines of successive passes tell one pace.
  EmbedProgressLine(std::ostream& out, bool terminal, std::function<double()> now = {},
                    EmbedTally* tally = nullptr);
  // Ends the line, so what follows starts on a line of its own.
  ~EmbedProgressLine() { end(); }
  EmbedProgressLine(const EmbedProgressLine&) = delete;
  EmbedProgressLine& operator=(const EmbedProgressLine&) = delete;

  // "semantic embedding: <ready>/<rows> chunks, <done>/<total> files,
  // <rate> chunks/s, about <time> left": the table's rows with a vector of
  // all it will hold, the rate of contents embedded, timed from the first
  // update on (the time left as time_left.h estimates it); returns the pace
  // it measured.
  EmbedPace update(const semantic::EmbedProgress& progress);
  void end();

 private:
  std::ostream& out_;
  bool terminal_;
  std::function<double()> now_;
  EmbedTally own_tally_;  // when none is given
  EmbedTally* tally_;
  double started_ = -1;      // seconds at the first update (or the tally's start)
  double last_plain_ = -1;   // seconds at the last full line
  double last_update_ = -1;  // seconds at the last update
  bool shown_ = false;
};

// Records after each slice how far embedding has come (the table's rows
// with a vector of all it will hold, the unit of a partial table's coverage
// too), for the readers of the semantic side; the record goes with the
// recorder, or with stop(). A record that cannot be written costs one
// warning.
class EmbedProgressRecorder {
 public:
  EmbedProgressRecorder(std::string slug, std::string commit, config::Root root)
      : slug_(std::move(slug)), commit_(std::move(commit)), root_(std::move(root)) {}
  ~EmbedProgressRecorder();
  EmbedProgressRecorder(const EmbedProgressRecorder&) = delete;
  EmbedProgressRecorder& operator=(const EmbedProgressRecorder&) = delete;

  void record(const semantic::EmbedProgress& done, const EmbedPace& pace);
  // The commit the next records are for.
  void retarget(std::string commit) { commit_ = std::move(commit); }
  // Removes the record.
  void stop();

 private:
  std::string slug_;
  std::string commit_;
  config::Root root_;
  bool written_ = false;
};

}  // namespace dravik::foreman
