#include "dravik/tokenizer/pre_tokenizer.h"

#include "dravik/base/text.h"
#include "dravik/tokenizer/char_classes.h"
#include "dravik/tokenizer/utf8_walk.h"

namespace dravik::tokenizer {
namespace {

// What becomes of the characters a split matches.
enum class Delimiter {
  kRemoved,         // dropped
  kIsolated,        // each one a piece of its own
  kMergedWithNext,  // each one starts a new piece
};

// Splits every piece at the characters `is_delimiter` matches.
template <class Predicate>
void split_pieces(std::vector<std::string>& pieces, Predicate is_delimiter, Delimiter behaviour) {
  std::vector<std::string> parts;
  parts.reserve(pieces.size() * 2);
  for (const std::string& piece : pieces) {
    const std::string_view text = piece;
    const auto emit = [&](size_t begin, size_t end) {
      if (end > begin) parts.emplace_back(text.substr(begin, end - begin));
    };
    size_t part_begin = 0;
    for (size_t pos = 0; pos < text.size();) {
      const size_t start = pos;
      if (!is_delimiter(next_code_point(text, pos))) continue;
      switch (behaviour) {
        case Delimiter::kRemoved:
          emit(part_begin, start);
          part_begin = pos;
          break;
        case Delimiter::kIsolated:
          emit(part_begin, start);
          emit(start, pos);
          part_begin = pos;
          break;
        case Delimiter::kMergedWithNext:
          emit(part_begin, start);
          part_begin = start;
          break;
      }
    }
    emit(part_begin, text.size());
  }
  pieces = std::move(parts);
}

class BertPreTokenizer : public PreTokenizer {
 public:
  void pre_tokenize(std::vector<std::string>& pieces) const override {
    split_pieces(pieces, is_whitespace, Delimiter::kRemoved);
    split_pieces(pieces, is_punctuation, Delimiter::kIsolated);
  }
};

class WhitespaceSplit : public PreTokenizer {
 public:
  void pre_tokenize(std::vector<std::string>& pieces) const override {
    split_pieces(pieces, is_whitespace, Delimiter::kRemoved);
  }
};

// SentencePiece's word marking: blanks become the replacement character (▁),
// which is put in front of every piece that does not start with it yet
// (prepend scheme "always", or "never") and then starts each word. The scheme
// "first" (only in front of the text's start, which needs to know where
// normalised text came from) is not supported.
class Metaspace : public PreTokenizer {
 public:
  explicit Metaspace(const Json& config) {
    constexpr std::string_view kName = "pre_tokenizer Metaspace";
    const std::u32string replacement =
        text::code_points(string_field(config, "replacement", kName));
    if (replacement.size() != 1) fail(kName, "\"replacement\" is not one character");
    replacement_ = replacement[0];
    text::append_utf8(replacement_utf8_, replacement_);
    if (config.contains("prepend_scheme")) {
      const std::string scheme = string_field(config, "prepend_scheme", kName);
      if (scheme != "always" && scheme != "never") {
        fail(kName, "\"prepend_scheme\" " + text::quoted(scheme) + " is not supported");
      }
      prepend_ = scheme == "always";
    } else {
      // Files written before prepend schemes existed.
      prepend_ = bool_field(config, "add_prefix_space", kName);
    }
    split_ = config.contains("split") ? bool_field(config, "split", kName) : true;
  }

  void pre_tokenize(std::vector<std::string>& pieces) const override {
    for (std::string& piece : pieces) {
      std::string marked;
      marked.reserve(piece.size() + 8);
      for (const char c : piece) {
        if (c == ' ') {
          marked += replacement_utf8_;
        } else {
          marked += c;
        }
      }
      if (prepend_ && !marked.starts_with(replacement_utf8_)) {
        marked.insert(0, replacement_utf8_);
      }
      piece = std::move(marked);
    }
    if (split_) {
      split_pieces(
          pieces, [this](char32_t cp) { return cp == replacement_; }, Delimiter::kMergedWithNext);
    }
  }

 private:
  char32_t replacement_;
  std::string replacement_utf8_;
  bool prepend_;  // scheme "always"
  bool split_;
};

class Sequence : public PreTokenizer {
 public:
  explicit Sequence(const Json& config) {
    const Json& steps = field(config, "pretokenizers", "pre_tokenizer Sequence");
    if (!steps.is_array()) fail("pre_tokenizer Sequence", "\"pretokenizers\" is not a list");
    for (const Json& step : steps) steps_.push_back(make_pre_tokenizer(step));
  }
  void pre_tokenize(std::vector<std::string>& pieces) const override {
    for (const auto& step : steps_) step->pre_tokenize(pieces);
  }

 private:
  std::vector<std::unique_ptr<const PreTokenizer>> steps_;
};

}  // namespace

std::unique_ptr<const PreTokenizer> make_pre_tokenizer(const Json& config) {
  const std::string type = component_type(config, "pre_tokenizer");
  if (type == "BertPreTokenizer") return std::make_unique<BertPreTokenizer>();
  if (type == "WhitespaceSplit") return std::make_unique<WhitespaceSplit>();
  if (type == "Metaspace") return std::make_unique<Metaspace>(config);
  if (type == "Sequence") return std::make_unique<Sequence>(config);
  fail("pre_tokenizer " + type, "not supported");
}

}  // namespace dravik::tokenizer
