/*
 * Reduces a spelled name to its plain segments in one left-to-right pass. Splitter builds the
 * current segment and pushes it whenever a separator ends it. A stack of expected closing brackets
 * makes every character inside "<...>", "[...]" or "(...)" drop out. owned_member splits a name
 * this way and joins all but the last segment with dots.
 */
#include "dravik/symbols/spelling.h"

#include <algorithm>
#include <cctype>

namespace dravik::symbols {
namespace {

// Splits one spelled name into segments, one character at a time.
class Splitter {
 public:
  // Holds only a view, so the text must outlive the Splitter, as it does within name_segments.
  explicit Splitter(std::string_view text) : text_(text) {}

  std::vector<std::string> run() {
    while (pos_ < text_.size()) step();
    // Flushes the last segment; segments_ is moved out, so run is meant for one call.
    finish_segment();
    return std::move(segments_);
  }

 private:
  void step() {
    const char c = text_[pos_];
    // Argument skipping comes first so separators inside brackets never split; the operator test
    // comes before separators so "operator/" stays one segment.
    if (!closers_.empty()) return skip_argument_char(c);
    if (current_ == "operator" && !is_name_char(c)) return take_operator();
    if (c == '.' || c == '#' || c == '/' || c == '\\') return separate(1);
    if (c == ':' && next_is(':')) return separate(2);
    // Only at a segment's start; a "<" that is no marker falls through and opens an argument list.
    if (c == '<' && current_.empty() && take_marker()) return;
    if (c == '<' || c == '[' || c == '(') {
      closers_.push_back(c == '<' ? '>' : c == '[' ? ']' : ')');
      ++pos_;
      return;
    }
    if (c == '\'' && current_.empty()) return skip_lifetime();
    if (c == ' ' || c == '\t' || c == '\n') {
      // A keyword or a reference before a type: keep only what follows.
      current_.clear();
      ++pos_;
      return;
    }
    if (is_name_char(c) || c == '~' || c == '-' || c == '+') current_ += c;
    ++pos_;
  }

  bool next_is(char c) const { return pos_ + 1 < text_.size() && text_[pos_ + 1] == c; }

  void separate(std::size_t width) {
    finish_segment();
    pos_ += width;
  }

  void finish_segment() {
    if (!current_.empty()) segments_.push_back(std::move(current_));
    current_.clear();
  }

  // Inside "<...>", "[...]" or "(...)": nothing is kept; "->" in a function
  // type closes nothing.
  void skip_argument_char(char c) {
    // Without this, the ">" of "->" in "<F: Fn(A) -> B>" would close the outer "<" early.
    if (c == '-' && next_is('>')) {
      pos_ += 2;
      return;
    }
    if (c == '<') closers_.push_back('>');
    if (c == '[') closers_.push_back(']');
    if (c == '(') closers_.push_back(')');
    // A closer that does not match the innermost opener is ignored; brackets never closed swallow
    // the rest of the text.
    if (c == closers_.back()) closers_.pop_back();
    ++pos_;
  }

  // "<get>", "<set>" and "<constructor>" at the start of a segment.
  bool take_marker() {
    const std::string_view rest = text_.substr(pos_);
    for (std::string_view marker : {"<get>", "<set>"}) {
      if (rest.starts_with(marker)) {
        pos_ += marker.size();
        return true;
      }
    }
    if (rest.starts_with("<constructor>")) {
      current_ = "constructor";
      pos_ += std::string_view("<constructor>").size();
      return true;
    }
    return false;
  }

  // What follows "operator" (blanks left out): a word ("new", "bool"), or
  // "()", "[]" and the operator characters. It ends the segment.
  void take_operator() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    // Blanks are left out, so "operator new" becomes the one segment "operatornew".
    if (pos_ < text_.size() && is_name_char(text_[pos_])) {
      while (pos_ < text_.size() && is_name_char(text_[pos_])) current_ += text_[pos_++];
    }
    for (std::string_view pair : {"()", "[]"}) {
      if (text_.substr(pos_).starts_with(pair)) {
        current_ += pair;
        pos_ += pair.size();
      }
    }
    constexpr std::string_view kOperatorChars = "<>=!+-*/%^&|~,";
    // "operator<<" keeps both "<"; a parameter list after it starts a new segment and is then
    // skipped as an argument.
    while (pos_ < text_.size() && kOperatorChars.find(text_[pos_]) != std::string_view::npos) {
      current_ += text_[pos_++];
    }
    finish_segment();
  }

  void skip_lifetime() {
    ++pos_;
    while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string current_;
  std::vector<char> closers_;
  std::vector<std::string> segments_;
};

}  // namespace

std::vector<std::string> name_segments(std::string_view name) { return Splitter(name).run(); }

bool is_name_char(char c) {
  // The cast keeps isalnum defined for negative chars; bytes from 0x80 up keep UTF-8 names whole.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool ends_with_segments(const std::vector<std::string>& name,
                        const std::vector<std::string>& query) {
  // Compares from the end, so a query longer than the name never matches.
  if (query.empty() || query.size() > name.size()) return false;
  return std::equal(query.rbegin(), query.rend(), name.rbegin());
}

std::optional<OwnedMember> owned_member(std::string_view name) {
  std::vector<std::string> segments = name_segments(name);
  if (segments.size() < 2) return std::nullopt;
  OwnedMember owned;
  owned.member = std::move(segments.back());
  segments.pop_back();
  for (const std::string& segment : segments) {
    // "a::B.c" gives segments {a, B, c}: member "c", owner "a.B".
    owned.owner += (owned.owner.empty() ? "" : ".") + segment;
  }
  return owned;
}

}  // namespace dravik::symbols
