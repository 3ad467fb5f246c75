/*
 * Builds the text-normalisation stage from a normalizer object of tokenizer.json.
 * make_normalizer() reads the "type" field and constructs one of the private Normalizer classes,
 * each validating its own fields and rewriting a string in place; Sequence builds its steps
 * through make_normalizer() again, so nesting is allowed. ICU supplies the Unicode forms and RE2
 * the regular expressions.
 */
#include "dravik/tokenizer/normalizer.h"

#include <re2/re2.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <vector>

#include "dravik/base/base64.h"
#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/tokenizer/char_classes.h"
#include "dravik/tokenizer/precompiled_charsmap.h"
#include "dravik/tokenizer/utf8_walk.h"

namespace dravik::tokenizer {
namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// One of ICU's normalisation forms, applied to UTF-8 directly.
class UnicodeForm : public Normalizer {
 public:
  UnicodeForm(const icu::Normalizer2& form) : form_(form) {}
  void normalize(std::string& text) const override {
    if (is_ascii(text)) return;  // every form leaves ASCII alone
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // Writes into a fresh string through the sink and assigns text only on success, so a failure
    // throws with text unchanged.
    form_.normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                        nullptr, status);
    if (U_FAILURE(status)) throw RuntimeError(std::string("normalisation: ") + u_errorName(status));
    text = std::move(out);
  }

 private:
  const icu::Normalizer2& form_;
};

const icu::Normalizer2& unicode_form(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  // Any name other than NFC, NFD and NFKC yields NFKD; make_normalizer() passes only the four form
  // names and strip_accents() passes "NFD".
  const icu::Normalizer2* form = name == "NFC"    ? icu::Normalizer2::getNFCInstance(status)
                                 : name == "NFD"  ? icu::Normalizer2::getNFDInstance(status)
                                 : name == "NFKC" ? icu::Normalizer2::getNFKCInstance(status)
                                                  : icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status))
    throw RuntimeError(std::string("ICU ") + std::string(name) + " data missing");
  return *form;
}

// BERT's normaliser. Each step runs over the whole text in turn: drop NUL,
// U+FFFD and control characters and turn white space into blanks; surround CJK
// ideographs with blanks; decompose (NFD) and drop non-spacing marks; lower-case
// each code point alone.
class BertNormalizer : public Normalizer {
 public:
  explicit BertNormalizer(const Json& config) {
    constexpr std::string_view kName = "normalizer BertNormalizer";
    clean_text_ = bool_field(config, "clean_text", kName);
    cjk_spacing_ = bool_field(config, "handle_chinese_chars", kName);
    lowercase_ = bool_field(config, "lowercase", kName);
    const Json& strip = field(config, "strip_accents", kName);
    if (!strip.is_null() && !strip.is_boolean())
      fail(kName, "\"strip_accents\" is not true, false or null");
    // A null strip_accents follows lowercase, so a lower-casing normaliser also strips accents and
    // a cased one keeps them.
    strip_accents_ = strip.is_null() ? lowercase_ : strip.get<bool>();
  }

  void normalize(std::string& text) const override {
    if (clean_text_ || cjk_spacing_) text = clean_and_space(text);
    // ASCII has no decompositions and no non-spacing marks, so accent stripping is skipped for it.
    if (strip_accents_ && !is_ascii(text)) text = strip_accents(text);
    if (lowercase_) text = lowercase(text);
  }

 private:
  std::string clean_and_space(std::string_view text) const {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (size_t pos = 0; pos < text.size();) {
      char32_t cp = next_code_point(text, pos);
      if (clean_text_) {
        // Cleaning comes first, so a dropped character is never spaced and any white space code
        // point, line breaks included, becomes a single blank byte.
        if (cp == 0 || cp == 0xFFFD || is_control(cp)) continue;
        if (is_whitespace(cp)) cp = U' ';
      }
      if (cjk_spacing_ && is_cjk_ideograph(cp)) {
        // "a中b" becomes "a 中 b"; blanks already present are not merged.
        out += ' ';
        text::append_utf8(out, cp);
        out += ' ';
      } else {
        text::append_utf8(out, cp);
      }
    }
    return out;
  }

  static std::string strip_accents(std::string& text) {
    static const icu::Normalizer2& nfd = unicode_form("NFD");
    // NFD first splits precomposed letters into a base and combining marks, so dropping the Mn
    // marks afterwards leaves the bare base: é becomes e.
    UnicodeForm(nfd).normalize(text);
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
      const char32_t cp = next_code_point(text, pos);
      if (!is_nonspacing_mark(cp)) text::append_utf8(out, cp);
    }
    return out;
  }

  static std::string lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) append_lowercase(out, next_code_point(text, pos));
    return out;
  }

  bool clean_text_, cjk_spacing_, lowercase_, strip_accents_;
};

class Precompiled : public Normalizer {
 public:
  explicit Precompiled(const Json& config) {
    constexpr std::string_view kName = "normalizer Precompiled";
    const Json& encoded = field(config, "precompiled_charsmap", kName);
    if (!encoded.is_string()) fail(kName, "\"precompiled_charsmap\" is not a string");
    // The charsmap arrives base64-encoded inside a JSON string; an undecodable one is reported
    // before any parsing.
    const auto blob = base64_decode(encoded.get<std::string>());
    if (!blob) fail(kName, "\"precompiled_charsmap\" is not base64");
    try {
      charsmap_ = std::make_unique<PrecompiledCharsmap>(*blob);
    } catch (const ValueError& e) {
      // Rewraps the charsmap's own ValueError so the message names this normaliser.
      fail(kName, e.what());
    }
  }
  void normalize(std::string& text) const override { text = charsmap_->normalize(text); }

 private:
  std::unique_ptr<const PrecompiledCharsmap> charsmap_;
};

// Replaces every match of a literal string or a regular expression, left to right.
class Replace : public Normalizer {
 public:
  explicit Replace(const Json& config) {
    constexpr std::string_view kName = "normalizer Replace";
    content_ = string_field(config, "content", kName);
    const Json& pattern = field(config, "pattern", kName);
    // pattern must hold a String or Regex member with a string value; String is checked first when
    // both are present.
    if (pattern.contains("String") && pattern["String"].is_string()) {
      literal_ = pattern["String"].get<std::string>();
    } else if (pattern.contains("Regex") && pattern["Regex"].is_string()) {
      RE2::Options options;
      // RE2 logs nothing; a bad pattern is reported only through fail() with RE2's message.
      options.set_log_errors(false);
      regex_ = std::make_unique<RE2>(pattern["Regex"].get<std::string>(), options);
      if (!regex_->ok()) fail(kName, "unsupported regular expression: " + regex_->error());
      for (const char c : content_) {
        if (c == '\\') rewrite_ += '\\';
        rewrite_ += c;
      }
    } else {
      fail(kName, "\"pattern\" is neither {\"String\": ...} nor {\"Regex\": ...}");
    }
  }

  void normalize(std::string& text) const override {
    if (regex_) {
      RE2::GlobalReplace(&text, *regex_, rewrite_);
      return;
    }
    // An empty literal replaces nothing, and a text without the literal is returned without
    // copying.
    if (literal_.empty() || text.find(literal_) == std::string::npos) return;
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(literal_, from)) != std::string::npos;
         from = at + literal_.size()) {
      out.append(text, from, at - from);
      out += content_;
    }
    out.append(text, from);
    text = std::move(out);
  }

 private:
  std::string content_;
  std::string literal_;
  std::unique_ptr<RE2> regex_;
  std::string rewrite_;  // content_ with its backslashes escaped for RE2
};

class Strip : public Normalizer {
 public:
  explicit Strip(const Json& config)
      : left_(bool_field(config, "strip_left", "normalizer Strip")),
        right_(bool_field(config, "strip_right", "normalizer Strip")) {}

  void normalize(std::string& text) const override {
    size_t begin = 0, end = text.size();
    if (left_) {
      // begin stops just past the last leading blank, since pos has already moved past the
      // non-blank that ends the loop.
      for (size_t pos = 0; pos < text.size() && is_whitespace(next_code_point(text, pos));)
        begin = pos;
    }
    if (right_) {
      // Walk forward, remembering where the last non-blank character ended.
      end = begin;
      // Starting at begin, an all-blank text ends with end == begin and becomes empty; "  ab  "
      // with both sides set gives begin 2, end 4 and "ab".
      for (size_t pos = begin; pos < text.size();) {
        if (!is_whitespace(next_code_point(text, pos))) end = pos;
      }
    }
    text = text.substr(begin, end - begin);
  }

 private:
  bool left_, right_;
};

class Sequence : public Normalizer {
 public:
  explicit Sequence(const Json& config) {
    const Json& steps = field(config, "normalizers", "normalizer Sequence");
    if (!steps.is_array()) fail("normalizer Sequence", "\"normalizers\" is not a list");
    // Each step is built by make_normalizer(), so steps may themselves be sequences; they run in
    // list order and an empty list changes nothing.
    for (const Json& step : steps) steps_.push_back(make_normalizer(step));
  }
  void normalize(std::string& text) const override {
    for (const auto& step : steps_) step->normalize(text);
  }

 private:
  std::vector<std::unique_ptr<const Normalizer>> steps_;
};

}  // namespace

std::unique_ptr<const Normalizer> make_normalizer(const Json& config) {
  const std::string type = component_type(config, "normalizer");
  if (type == "BertNormalizer") return std::make_unique<BertNormalizer>(config);
  if (type == "Precompiled") return std::make_unique<Precompiled>(config);
  if (type == "Replace") return std::make_unique<Replace>(config);
  if (type == "Strip") return std::make_unique<Strip>(config);
  if (type == "Sequence") return std::make_unique<Sequence>(config);
  if (type == "NFC" || type == "NFD" || type == "NFKC" || type == "NFKD") {
    return std::make_unique<UnicodeForm>(unicode_form(type));
  }
  // The message carries the type, as in "tokenizer.json: normalizer Foo: not supported".
  fail("normalizer " + type, "not supported");
}

}  // namespace dravik::tokenizer
