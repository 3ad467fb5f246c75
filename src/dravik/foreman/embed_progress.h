// The line that shows, on standard error at a terminal, how far the semantic
// stage has embedded once embedding has run for a few seconds: files and
// chunks done and the rate, rewritten in place. Nothing is shown when the
// stream is no terminal or embedding ends sooner.
//
// One line belongs to one finishing call on one thread.
#pragma once

#include <functional>
#include <ostream>

#include "dravik/semantic/layer.h"

namespace dravik::foreman {

// Seconds of embedding before the line first shows.
inline constexpr double PROGRESS_AFTER_SECONDS = 3.0;

class EmbedProgressLine {
 public:
  // Writes to `out` only when `terminal`; `now` reads seconds off a steady
  // clock (the real one unless a test gives another).
  EmbedProgressLine(std::ostream& out, bool terminal, std::function<double()> now = {});
  // Ends the line, so what follows starts on a line of its own.
  ~EmbedProgressLine() { end(); }
  EmbedProgressLine(const EmbedProgressLine&) = delete;
  EmbedProgressLine& operator=(const EmbedProgressLine&) = delete;

  // "semantic: embedding <done>/<total> chunks, <done>/<total> files
  // (<rate> chunks/s)", from the first update's time on.
  void update(const semantic::EmbedProgress& progress);
  void end();

 private:
  std::ostream& out_;
  bool terminal_;
  std::function<double()> now_;
  double started_ = -1;  // seconds at the first update
  bool shown_ = false;
};

}  // namespace dravik::foreman
