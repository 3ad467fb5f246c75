/*
 * Estimates the seconds left in an embedding run from successive progress samples. It averages the
 * pace over the whole run with the pace over a recent window, then adds time for writing a partial
 * table and the final table.
 */
#include "dravik/foreman/time_left.h"

#include <algorithm>

namespace dravik::foreman {

double TimeLeftEstimator::pace(const Point& from, const Point& to) {
  // Pace counts only time not spent writing: from 0 s to 10 s, with 2 s of writing and cost going
  // from 0 to 40, the pace is 40/8 = 5 per second; no progress gives 0.
  const double encoding = (to.now - from.now) - (to.seconds_writing - from.seconds_writing);
  const double cost = to.cost_done - from.cost_done;
  return encoding > 0 && cost > 0 ? cost / encoding : 0;
}

void TimeLeftEstimator::observe(double now, const semantic::EmbedProgress& progress) {
  const Point point{now, progress.cost_done, progress.seconds_writing};
  if (!first_) first_ = point;
  recent_.push_back(point);
  while (recent_.size() > 1 && recent_[1].now <= now - WINDOW_SECONDS) recent_.pop_front();

  const double whole = pace(*first_, point);
  const double lately = now - first_->now >= WINDOW_SECONDS ? pace(recent_.front(), point) : 0;
  const double per_second = lately > 0 ? (lately + whole) / 2 : whole;
  if (per_second <= 0) {
    seconds_left_.reset();
    return;
  }
  const double cost_left = std::max(0.0, progress.cost_total - progress.cost_done);
  const double encoding = cost_left / per_second;

  const double partial_per_row =
      progress.seconds_per_row_written.value_or(FINAL_SECONDS_PER_ROW / FINAL_OVER_PARTIAL);
  const auto rows = static_cast<double>(progress.table_rows);
  double partial = 0;
  if (progress.next_partial_in && *progress.next_partial_in < encoding && progress.cost_total > 0) {
    // The partial table holds the rows embedded by then.
    const double done_then =
        progress.cost_done + per_second * std::max(0.0, *progress.next_partial_in);
    partial = std::min(1.0, done_then / progress.cost_total) * rows * partial_per_row;
  }
  seconds_left_ = encoding + partial + rows * partial_per_row * FINAL_OVER_PARTIAL;
}

}  // namespace dravik::foreman
