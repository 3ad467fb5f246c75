/*
 * Folds repeated lines on their way to a wrapped stream buffer. Every write reaches xsputn, with
 * overflow forwarding single characters to it; xsputn appends to the calling thread's pending line
 * and hands each finished line to emit at its line feed. emit picks the first rule whose prefix
 * starts the line and records the line's topic in said_ under the mutex. It then writes the whole
 * line, feed included, to the wrapped buffer. A line starting with a blank or tab takes the
 * decision made for that thread's previous line through last_said.
 */
#include "dravik/watch/repeat_filter.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace dravik::watch {

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Scans left to right, turning a standalone hex run of seven or more, a digit run, or a
// parenthesized span into a marker and copying every other character. Example: "built 12 files
// (a.c, b.c) at 3f9e2a1c" becomes "built # files (#) at #".
std::string line_topic(const std::string& line) {
  std::string topic;
  topic.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    std::size_t end = i;
    while (end < line.size() && is_hex(line[end])) ++end;
    const bool word_start = i == 0 || !std::isalnum(static_cast<unsigned char>(line[i - 1]));
    const bool word_end =
        end == line.size() || !std::isalnum(static_cast<unsigned char>(line[end]));
    // Both word checks keep a hex run inside a longer word, such as "deadbeefs", from folding;
    // that word is then copied one character at a time, with only its digit runs replaced.
    if (end - i >= 7 && word_start && word_end) {
      topic += '#';
      i = end;
      continue;
    }
    if (is_digit(line[i])) {
      while (i < line.size() && is_digit(line[i])) ++i;
      topic += '#';
      continue;
    }
    if (line[i] == '(') {
      // The details between parentheses, nested ones included, up to the
      // closing one; an unclosed one runs to the end.
      int depth = 0;
      // The do-while counts the opening parenthesis first, so depth starts at 1 and the loop ends
      // just past the matching close.
      do {
        depth += line[i] == '(' ? 1 : line[i] == ')' ? -1 : 0;
        ++i;
      } while (i < line.size() && depth > 0);
      topic += "(#)";
      continue;
    }
    topic += line[i++];
  }
  return topic;
}

// One map per thread, keyed by filter address, so several filters written from the same thread
// keep separate lines; an entry is made on first use and never removed here.
RepeatFilter::ThreadLine& RepeatFilter::pending() {
  thread_local std::unordered_map<const RepeatFilter*, ThreadLine> lines;
  return lines[this];
}

void RepeatFilter::emit(ThreadLine& line) {
  std::string text = line.text;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // A continuation line keeps the previous decision; an empty line goes through the rules too, so
  // with no matching rule only the first blank line is ever passed on.
  bool say = line.last_said;
  if (text.empty() || (text.front() != ' ' && text.front() != '\t')) {
    const auto rule = std::find_if(rules_.begin(), rules_.end(),
                                   [&](const LineRule& r) { return text.starts_with(r.prefix); });
    const LinePolicy policy = rule == rules_.end() ? LinePolicy::once : rule->policy;
    std::lock_guard lock(mutex_);
    say = policy == LinePolicy::always ||
          (policy == LinePolicy::once && said_.insert(line_topic(text)).second);
  }
  line.last_said = say;
  if (!say) return;
  // Taking the lock again for the write keeps lines from different threads whole in the output;
  // the text written keeps its line feed.
  std::lock_guard lock(mutex_);
  out_->sputn(line.text.data(), static_cast<std::streamsize>(line.text.size()));
  out_->pubsync();
}

// An end-of-file argument is only a flush request and reports success; any other character goes
// through xsputn so it joins the thread's line.
RepeatFilter::int_type RepeatFilter::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize RepeatFilter::xsputn(const char* s, std::streamsize n) {
  ThreadLine& line = pending();
  for (std::streamsize i = 0; i < n; ++i) {
    line.text += s[i];
    if (s[i] == '\n') {
      emit(line);
      line.text.clear();
    }
  }
  return n;
}

// Flushes only the wrapped buffer; a thread's unfinished line stays held, so a flush never splits
// a line.
int RepeatFilter::sync() {
  std::lock_guard lock(mutex_);
  return out_->pubsync();
}

}  // namespace dravik::watch
