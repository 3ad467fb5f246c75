/*
 * Reads zoekt's search answer from a streaming parse into a SearchAnswer. AnswerReader keeps a
 * stack of Levels, one per open container, each holding its Place and the key last seen. open()
 * derives a child's Place from its parent's Place and key, and scalar() stores or rejects a value
 * by the same pair. A container under a key that nothing reads becomes kSkipped, and so does
 * everything it holds. A wrong kind of value or malformed JSON throws ValueError.
 */
#include "dravik/search/search_answer.h"

#include <nlohmann/json.hpp>

#include "dravik/base/error.h"

namespace dravik::search::detail {
namespace {

// Where a value stands: the container it is in, and in an object its key.
enum class Place { kAnswer, kResult, kFiles, kFile, kLines, kLine, kSkipped };

// Booleans and binary values report kOther, which count() and text() both reject.
enum class Scalar { kNull, kNumber, kString, kOther };

// Being [[noreturn]], it lets the cases of scalar() that call it end without a break.
[[noreturn]] void wrong(const std::string& what) { throw ValueError("zoekt answer: " + what); }

// Collects a SearchAnswer from the parser's events, descending only into the
// members it reads; every other value is skipped as it streams past.
class AnswerReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  SearchAnswer answer;

  bool null() override { return scalar(Scalar::kNull); }
  bool boolean(bool) override { return scalar(Scalar::kOther); }
  bool number_integer(number_integer_t value) override {
    number_ = value;
    return scalar(Scalar::kNumber);
  }
  bool number_unsigned(number_unsigned_t value) override {
    number_ = static_cast<std::int64_t>(value);
    return scalar(Scalar::kNumber);
  }
  bool number_float(number_float_t value, const string_t&) override {
    // A float keeps only its integer part: 3.7 is stored as 3.
    number_ = static_cast<std::int64_t>(value);
    return scalar(Scalar::kNumber);
  }
  // text_ holds the latest string until text() moves it into the answer.
  bool string(string_t& value) override {
    text_ = std::move(value);
    return scalar(Scalar::kString);
  }
  bool binary(binary_t&) override { return scalar(Scalar::kOther); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  // A key arrives only inside an object, so levels_ has a back here; each key replaces the
  // previous one, so the Level names the member now being read.
  bool key(string_t& name) override {
    levels_.back().key = std::move(name);
    return true;
  }
  // Throwing instead of returning false turns the parser's own message into a ValueError.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    throw ValueError(error.what());
  }

 private:
  struct Level {
    Place place;
    std::string key;  // the member being read, in an object
  };

  // A file or line record is created when its object opens, before any of its members arrive, so
  // scalar() can fill files.back() and lines.back(); a kLine only opens inside a kFile, so
  // files.back() exists.
  bool open(bool object) {
    const Place child = child_place(object);
    if (child == Place::kFile) answer.files.emplace_back();
    if (child == Place::kLine) answer.files.back().lines.emplace_back();
    levels_.push_back({child, {}});
    return true;
  }

  // The parent's key stays as it was until the parent's next key event replaces it.
  bool close() {
    levels_.pop_back();
    return true;
  }

  // The place of a container opening here; throws where a member the client
  // reads holds the wrong kind of value.
  Place child_place(bool object) const {
    // The outermost value must be an object: a body of `[]` throws.
    if (levels_.empty()) {
      if (!object) wrong("expected an object");
      return Place::kAnswer;
    }
    const Level& at = levels_.back();
    switch (at.place) {
      case Place::kAnswer:
        // Only "Result" is descended into: a sibling such as a statistics object opens as
        // kSkipped.
        if (at.key != "Result") return Place::kSkipped;
        if (!object) wrong("\"Result\" is not an object");
        return Place::kResult;
      case Place::kResult:
        if (at.key == "Files") {
          if (object) wrong("\"Files\" is not an array");
          return Place::kFiles;
        }
        // A count holding a container, e.g. "MatchCount": [], throws instead of being skipped.
        if (at.key == "MatchCount" || at.key == "FileCount") wrong(at.key + " is not a number");
        return Place::kSkipped;
      case Place::kFiles:
        if (!object) wrong("a file match is not an object");
        return Place::kFile;
      case Place::kFile:
        if (at.key == "LineMatches") {
          if (object) wrong("\"LineMatches\" is not an array");
          return Place::kLines;
        }
        if (at.key == "Repository" || at.key == "FileName" || at.key == "Version") {
          wrong(at.key + " is not text");
        }
        return Place::kSkipped;
      case Place::kLines:
        if (!object) wrong("a line match is not an object");
        return Place::kLine;
      case Place::kLine:
        if (at.key == "LineNumber") wrong("LineNumber is not a number");
        if (at.key == "Line") wrong("Line is not text");
        return Place::kSkipped;
      // Everything under a skipped container stays skipped, whatever its keys.
      case Place::kSkipped:
        return Place::kSkipped;
    }
    return Place::kSkipped;
  }

  bool scalar(Scalar kind) {
    // A bare top-level scalar such as a body of `42` has no level and throws.
    if (levels_.empty()) wrong("expected an object");
    const Level& at = levels_.back();
    const bool null = kind == Scalar::kNull;
    switch (at.place) {
      case Place::kAnswer:
        // A null Result, Files or LineMatches passes as absent; any other scalar there throws.
        if (at.key == "Result" && !null) wrong("\"Result\" is not an object");
        break;
      case Place::kResult:
        if (at.key == "Files" && !null) wrong("\"Files\" is not an array");
        if (at.key == "MatchCount") answer.match_count = count(kind, at.key);
        if (at.key == "FileCount") answer.file_count = count(kind, at.key);
        break;
      case Place::kFiles:
        // Each element of Files must be an object; even a null element throws.
        wrong("a file match is not an object");
      case Place::kFile:
        if (at.key == "Repository") answer.files.back().repo = text(kind, at.key);
        if (at.key == "FileName") answer.files.back().path = text(kind, at.key);
        if (at.key == "Version") answer.files.back().version = text(kind, at.key);
        if (at.key == "LineMatches" && !null) wrong("\"LineMatches\" is not an array");
        break;
      case Place::kLines:
        wrong("a line match is not an object");
      case Place::kLine: {
        AnswerLine& line = answer.files.back().lines.back();
        // A null LineNumber reads as 0.
        if (at.key == "LineNumber") line.number = count(kind, at.key).value_or(0);
        if (at.key == "Line") line.base64 = text(kind, at.key);
        break;
      }
      case Place::kSkipped:
        break;
    }
    return true;
  }

  std::optional<std::int64_t> count(Scalar kind, const std::string& key) const {
    // A null count becomes nullopt, so the answer shows that count as absent.
    if (kind == Scalar::kNull) return std::nullopt;
    if (kind != Scalar::kNumber) wrong(key + " is not a number");
    return number_;
  }

  std::string text(Scalar kind, const std::string& key) {
    // A null text member reads as the empty string.
    if (kind == Scalar::kNull) return "";
    if (kind != Scalar::kString) wrong(key + " is not text");
    return std::move(text_);
  }

  std::vector<Level> levels_;
  std::int64_t number_ = 0;
  std::string text_;
};

}  // namespace

SearchAnswer read_search_answer(std::string_view body) {
  AnswerReader reader;
  // Every handler either returns true or throws, so the parse never stops early and its result
  // needs no check; errors reach the caller as ValueError.
  nlohmann::json::sax_parse(body.begin(), body.end(), &reader);
  return std::move(reader.answer);
}

}  // namespace dravik::search::detail
