// When a first embedding installs the rows embedded so far as a partial
// table: FIRST_SECONDS after the embedding's first slice, then each after
// twice the wait of the one before, at most LONGEST_SECONDS apart, so a long
// embedding rewrites its table a few times only.
//
// The schedule belongs to the embedding, not to one pass of it: an embedding
// that follows newer snapshots prepares and finishes once per snapshot, and a
// schedule started afresh by each pass would put the first partial table off
// for as long as snapshots keep coming. Times are seconds on a steady clock.
#pragma once

#include <algorithm>
#include <optional>

namespace dravik::semantic {

class PartialTableSchedule {
 public:
  static constexpr double FIRST_SECONDS = 60;
  static constexpr double LONGEST_SECONDS = 960;

  // Starts the clock at `now` unless it runs already.
  void start(double now) {
    if (!last_) last_ = now;
  }
  // Every wait is `seconds`, without doubling (0: a table after every slice).
  void fix_wait(double seconds) {
    wait_ = seconds;
    fixed_ = true;
  }
  // True when a partial table is due at `now`. REQUIRES: start() was called.
  bool due(double now) const { return due_in(now) <= 0; }
  // Seconds from `now` until the next partial table is due (0 or less: due).
  // REQUIRES: start() was called.
  double due_in(double now) const { return wait_ - (now - last_.value_or(now)); }
  // A partial table was installed at `now`.
  void installed(double now) {
    last_ = now;
    if (!fixed_) wait_ = std::min(wait_ * 2, LONGEST_SECONDS);
  }

 private:
  std::optional<double> last_;  // the start, or the last installation
  double wait_ = FIRST_SECONDS;
  bool fixed_ = false;
};

}  // namespace dravik::semantic
