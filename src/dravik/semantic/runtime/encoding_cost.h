// What encoding one chunk costs the model, in estimated tokens' worth of
// work, so that an estimate of the time left can weigh the chunks still to
// embed by what they cost rather than count them.
//
// A text pays a fixed price (tokenizing, pooling, a batch's bookkeeping),
// then each token the same for the linear layers, and attention in
// proportion to the text's length over the model's width: encoding time
// grows faster than length. Tokens are estimated as the chunker does (code
// points / 4); the constants were fitted to encoding times measured on texts
// of one length each, and the attention term scales with the width on the
// assumption that it stays in proportion to the arithmetic. Pure; safe from
// any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace dravik::semantic {

// The cost of encoding `text` with a model whose hidden layers have `width`
// values (its vectors' dimension); 0 < width.
double encoding_cost(std::string_view text, std::size_t width);

}  // namespace dravik::semantic
