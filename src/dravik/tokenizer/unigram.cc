/*
 * Implements a Unigram model: vocabulary entries with scores, where an entry's position gives its
 * id. tokenize() splits a piece into entries with the highest total score, using a forward pass
 * over byte positions fed by a prefix trie. A backward walk then recovers the chosen parts.
 * Adjacent unknown characters are fused into one run, and append_unknown() maps that run to an
 * entry, to byte tokens, or to unk_id_.
 */
#include "dravik/tokenizer/unigram.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "dravik/base/text.h"
#include "dravik/tokenizer/utf8_walk.h"

namespace dravik::tokenizer {
namespace {

constexpr std::string_view kName = "model Unigram";
// Unknown characters score this much below the lowest vocabulary score, so an unknown character
// scores below every single entry.
constexpr double kUnknownPenalty = 10.0;

}  // namespace

struct Unigram::Vocabulary {
  std::vector<std::string> tokens;
  std::vector<double> scores;
  std::vector<int32_t> ids;

  static Vocabulary read(const Json& config);
};

Unigram::Vocabulary Unigram::Vocabulary::read(const Json& config) {
  const Json& entries = field(config, "vocab", kName);
  if (!entries.is_array() || entries.empty()) fail(kName, "\"vocab\" is not a non-empty list");
  if (entries.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    fail(kName, "\"vocab\" is too large");
  }
  Vocabulary vocab;
  for (const Json& entry : entries) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number()) {
      fail(kName, "a \"vocab\" entry is not [piece, score]");
    }
    // Entry i gets id i.
    vocab.ids.push_back(static_cast<int32_t>(vocab.tokens.size()));
    vocab.tokens.push_back(entry[0].get<std::string>());
    vocab.scores.push_back(entry[1].get<double>());
  }
  return vocab;
}

Unigram::Unigram(const Json& config) : Unigram(config, Vocabulary::read(config)) {}

Unigram::Unigram(const Json& config, Vocabulary vocab)
    : scores_(std::move(vocab.scores)), trie_(vocab.tokens, vocab.ids) {
  for (size_t id = 0; id < vocab.tokens.size(); ++id) {
    ids_[std::move(vocab.tokens[id])] = static_cast<int32_t>(id);
  }
  // A lowest score of -12.5 gives an unk_score_ of -22.5. The vocabulary was checked to be
  // non-empty, so min_element is dereferenceable.
  unk_score_ = *std::min_element(scores_.begin(), scores_.end()) - kUnknownPenalty;
  const Json& unk = field(config, "unk_id", kName);
  if (!unk.is_number_integer() || unk.get<int64_t>() < 0 ||
      unk.get<int64_t>() >= static_cast<int64_t>(scores_.size())) {
    fail(kName, "\"unk_id\" is not the id of a vocabulary entry");
  }
  unk_id_ = unk.get<int32_t>();
  byte_fallback_ = config.contains("byte_fallback") && bool_field(config, "byte_fallback", kName);
}

std::optional<int32_t> Unigram::token_id(std::string_view token) const {
  const auto it = ids_.find(token);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

void Unigram::tokenize(std::string_view piece, std::vector<int32_t>& ids) const {
  // best[end]: the best segmentation of piece[0, end).
  struct Best {
    double score = 0.0;
    int64_t start = -1;  // -1: not reached yet
    int32_t id = 0;
  };
  std::vector<Best> best(piece.size() + 1);
  const auto offer = [&](size_t start, size_t end, int32_t id, double score) {
    Best& node = best[end];
    // Scores add along a path; an unreached node takes any offer, and on a tie the earlier offer
    // stays.
    const double candidate = score + best[start].score;
    if (node.start < 0 || candidate > node.score)
      node = {candidate, static_cast<int64_t>(start), id};
  };
  for (size_t start = 0; start < piece.size();) {
    // Steps go by whole characters, so trie matches start only on character boundaries.
    const size_t char_length = utf8_sequence_length(static_cast<unsigned char>(piece[start]));
    bool has_single_char = false;
    trie_.for_each_prefix(piece.substr(start), [&](size_t length, int32_t id) {
      offer(start, start + length, id, scores_[id]);
      has_single_char = has_single_char || length == char_length;
    });
    // When no entry covers exactly this character, an unknown step is offered instead, so every
    // character end is reached and the backward walk always finds a path.
    if (!has_single_char) offer(start, start + char_length, unk_id_, unk_score_);
    start += char_length;
  }

  // Walk back from the end, fusing adjacent unknown characters.
  struct Part {
    size_t start, end;
    int32_t id;
  };
  std::vector<Part> parts;
  for (size_t end = piece.size(); end > 0;) {
    const Best& node = best[end];
    const auto start = static_cast<size_t>(node.start);
    // Parts are collected from the end. An unknown part that ends where the last collected unknown
    // part starts is merged into it, and the parts are emitted reversed below.
    if (node.id == unk_id_ && !parts.empty() && parts.back().id == unk_id_ &&
        parts.back().start == end) {
      parts.back().start = start;
    } else {
      parts.push_back({start, end, node.id});
    }
    end = start;
  }
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (part->id == unk_id_) {
      append_unknown(piece.substr(part->start, part->end - part->start), ids);
    } else {
      ids.push_back(part->id);
    }
  }
}

void Unigram::append_unknown(std::string_view run, std::vector<int32_t>& ids) const {
  // A fused run is looked up again: it may itself be an entry.
  if (const auto id = token_id(run)) {
    ids.push_back(*id);
    return;
  }
  if (byte_fallback_) {
    std::vector<int32_t> bytes;
    for (const char c : run) {
      char name[8];
      // Each byte names its token in upper-case hex; byte 0xE2 gives "<0xE2>".
      std::snprintf(name, sizeof name, "<0x%02X>", static_cast<unsigned char>(c));
      const auto id = token_id(name);
      if (!id) break;
      bytes.push_back(*id);
    }
    // Byte fallback is all or nothing: if any byte lacks its token, the whole run becomes one
    // unk_id_.
    if (bytes.size() == run.size()) {
      ids.insert(ids.end(), bytes.begin(), bytes.end());
      return;
    }
  }
  ids.push_back(unk_id_);
}

}  // namespace dravik::tokenizer
