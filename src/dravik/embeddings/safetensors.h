// Reader of the safetensors weights format: an 8-byte little-endian header
// length, a JSON header naming each tensor's element type, shape and byte
// range, then the raw data.
//
// Everything in the header is checked before any data is read: the header
// length against the file size, every byte range against the data section,
// and every range's length against its shape and element type. A damaged or
// hostile file is a ValueError naming the file, never a crash.
#pragma once

#include <filesystem>

#include "dravik/embeddings/tensor.h"

namespace dravik::embeddings {

// The floating-point tensors of the file (F32, F16 and BF16, as float32).
// Throws ValueError for a malformed file, OsError when it cannot be read.
TensorMap read_safetensors(const std::filesystem::path& path);

}  // namespace dravik::embeddings
