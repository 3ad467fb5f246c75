/*
 * Reports how far embedding has come, to the user and to the record that status readers see.
 * EmbedTally keeps counts rising across passes for successive snapshots. EmbedProgressLine takes
 * each slice's progress, times the pace from the tally's shared start and writes a line when one
 * is due. EmbedProgressRecorder writes the same progress out and removes it on stop or
 * destruction.
 */
#include "dravik/foreman/embed_progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "dravik/jobs/semantic_progress.h"

namespace dravik::foreman {

void EmbedTally::next_pass() {
  // Folds the ended pass into before, then starts the next pass from zero.
  before = overall(pass);
  pass = {};
}

semantic::EmbedProgress EmbedTally::overall(const semantic::EmbedProgress& in_pass) {
  pass = in_pass;
  semantic::EmbedProgress all = in_pass;
  all.chunks_done += before.chunks_done;
  // Chunks of ended passes are not in the new pass's total, so they are added to both sides: 400
  // before, pass 100/600 gives 500/1000.
  all.chunks_total += before.chunks_done;
  all.cost_done += before.cost_done;
  all.cost_total += before.cost_done;
  all.seconds_writing += before.seconds_writing;
  // When this pass has no write rate yet, the earlier passes' rate is shown.
  if (!all.seconds_per_row_written) all.seconds_per_row_written = before.seconds_per_row_written;
  return all;
}

EmbedProgressLine::EmbedProgressLine(std::ostream& out, bool terminal, std::function<double()> now,
                                     EmbedTally* tally)
    : out_(out), terminal_(terminal), now_(std::move(now)), tally_(tally ? tally : &own_tally_) {
  if (!now_) {
    now_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

EmbedPace EmbedProgressLine::update(const semantic::EmbedProgress& progress) {
  const double now = now_();
  if (started_ < 0) {
    // Taking the tally's start, or giving it ours, keeps one pace across the lines of successive
    // passes.
    started_ = tally_->started >= 0 ? tally_->started : now;
    tally_->started = started_;
  }
  const double elapsed = now - started_;
  EmbedPace pace;
  if (elapsed > 0) pace.chunks_per_second = static_cast<double>(progress.chunks_done) / elapsed;
  tally_->time_left.observe(now, progress);
  pace.seconds_left = tally_->time_left.seconds_left();
  // A slice ends when it ends: in a log, the line is written at the last
  // update before the next one (as far apart as the last two) would come
  // after PLAIN_EVERY_SECONDS of silence.
  const double gap = last_update_ >= 0 ? now - last_update_ : 0;
  last_update_ = now;
  if (terminal_ && elapsed < PROGRESS_AFTER_SECONDS) return pace;
  const double silent = now - (last_plain_ >= 0 ? last_plain_ : started_);
  // At 30 s: last line at 100, update at 125 after one at 119 gives 25+6=31, so the line is
  // written.
  if (!terminal_ && silent + gap < PLAIN_EVERY_SECONDS) return pace;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", pace.chunks_per_second);
  // At a terminal: back to the line's start, the new text, then erase what
  // is left of the old.
  out_ << (terminal_ ? "\r" : "") << "semantic embedding: " << progress.rows_ready << "/"
       << progress.table_rows << " chunks, " << progress.files_done << "/" << progress.files_total
       << " files, " << rate << " chunks/s";
  if (pace.seconds_left) out_ << ", " << jobs::time_left_text(*pace.seconds_left);
  out_ << (terminal_ ? "\x1b[K" : "\n") << std::flush;
  // Only a line rewritten in place lacks its newline, so end() adds one only then.
  shown_ = terminal_;
  last_plain_ = now;
  return pace;
}

void EmbedProgressLine::end() {
  if (!shown_) return;
  out_ << "\n" << std::flush;
  shown_ = false;
}

EmbedProgressRecorder::~EmbedProgressRecorder() { stop(); }

void EmbedProgressRecorder::stop() { jobs::clear_semantic_progress(slug_, root_); }

void EmbedProgressRecorder::record(const semantic::EmbedProgress& done, const EmbedPace& pace) {
  try {
    jobs::write_semantic_progress(slug_, root_,
                                  {commit_, ::getpid(), done.rows_ready, done.table_rows,
                                   pace.chunks_per_second, pace.seconds_left, clock::now()});
  } catch (const std::exception& e) {
    if (!written_) {
      std::cerr << "warning: cannot record the embedding's progress: " << e.what() << "\n";
    }
  }
  // Set after the first attempt whatever its outcome, so at most one warning is printed.
  written_ = true;
}

}  // namespace dravik::foreman
