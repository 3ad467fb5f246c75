// What encoding one chunk costs the model, in units of one token's share of
// the encoder's linear layers, so that an estimate of the time left can
// weigh the chunks still to embed by what they cost rather than count them.
//
// Per token the linear layers cost the same; attention costs in proportion
// to the sequence's length, about length / (6 x width) of the linear layers'
// share; each text also pays a fixed price (tokenizing, pooling, its own
// attention block). Tokens are estimated as the chunker does (code points
// / 4); the constants were fitted to encoding times measured slice by slice.
// Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace dravik::semantic {

// The cost of encoding `text` with a model whose hidden layers have `width`
// values (its vectors' dimension); 0 < width.
double encoding_cost(std::string_view text, std::size_t width);

}  // namespace dravik::semantic
