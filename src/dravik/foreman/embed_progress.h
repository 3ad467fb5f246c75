// The line that shows how far the semantic stage has embedded once embedding
// has run for a few seconds: the stage, chunks and files done, the rate and
// the time left. At a terminal it is rewritten in place; elsewhere (a log) a
// full line is written every PLAIN_EVERY_SECONDS. Nothing is shown when
// embedding ends sooner.
//
// One line belongs to one finishing call on one thread. Beside it, the
// record of the same progress that status readers see (jobs/semantic_progress).
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "dravik/config/config.h"
#include "dravik/semantic/layer.h"

namespace dravik::foreman {

// Seconds of embedding before the line first shows.
inline constexpr double PROGRESS_AFTER_SECONDS = 3.0;
// Seconds between two lines on a stream that is no terminal.
inline constexpr double PLAIN_EVERY_SECONDS = 30.0;

// The pace measured so far.
struct EmbedPace {
  double chunks_per_second = 0;        // 0 until some time has passed
  std::optional<double> seconds_left;  // nullopt until a chunk is done
};

class EmbedProgressLine {
 public:
  // Writes to `out`, in place when `terminal`; `now` reads seconds off a
  // steady clock (the real one unless a test gives another).
  EmbedProgressLine(std::ostream& out, bool terminal, std::function<double()> now = {});
  // Ends the line, so what follows starts on a line of its own.
  ~EmbedProgressLine() { end(); }
  EmbedProgressLine(const EmbedProgressLine&) = delete;
  EmbedProgressLine& operator=(const EmbedProgressLine&) = delete;

  // "semantic embedding: <done>/<total> chunks, <done>/<total> files,
  // <rate> chunks/s, about <time> left", timed from the first update on;
  // returns the pace it measured.
  EmbedPace update(const semantic::EmbedProgress& progress);
  void end();

 private:
  std::ostream& out_;
  bool terminal_;
  std::function<double()> now_;
  double started_ = -1;     // seconds at the first update
  double last_plain_ = -1;  // seconds at the last full line
  bool shown_ = false;
};

// Records after each slice how far embedding has come, for the readers of
// the semantic side; the record goes with the recorder, or with stop(). A
// record that cannot be written costs one warning.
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
