#include "dravik/foreman/embed_progress.h"

#include <chrono>
#include <cstdio>

namespace dravik::foreman {

EmbedProgressLine::EmbedProgressLine(std::ostream& out, bool terminal, std::function<double()> now)
    : out_(out), terminal_(terminal), now_(std::move(now)) {
  if (!now_) {
    now_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

void EmbedProgressLine::update(const semantic::EmbedProgress& progress) {
  if (!terminal_) return;
  const double now = now_();
  if (started_ < 0) started_ = now;
  const double elapsed = now - started_;
  if (elapsed < PROGRESS_AFTER_SECONDS) return;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", static_cast<double>(progress.chunks_done) / elapsed);
  // Back to the line's start, the new text, then erase what is left of the old.
  out_ << "\rsemantic: embedding " << progress.chunks_done << "/" << progress.chunks_total
       << " chunks, " << progress.files_done << "/" << progress.files_total << " files (" << rate
       << " chunks/s)\x1b[K" << std::flush;
  shown_ = true;
}

void EmbedProgressLine::end() {
  if (!shown_) return;
  out_ << "\n" << std::flush;
  shown_ = false;
}

}  // namespace dravik::foreman
