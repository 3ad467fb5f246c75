// A data-only reader of the pickle stream that torch writes for a saved
// state dict (the data.pkl entry of a pytorch_model.bin).
//
// It is not a general unpickler: it knows exactly the opcodes and the globals
// such a stream uses (collections.OrderedDict, torch._utils._rebuild_tensor_v2
// and the torch storage types) and refuses every other opcode and global, so
// reading a model file never imports or calls anything. What it returns only
// describes tensors; their bytes stay in the archive's storage entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik/embeddings/tensor.h"

namespace dravik::embeddings {

// One storage entry of the archive, as a persistent id names it.
struct StorageRef {
  std::string key;        // the entry "<archive>/data/<key>"
  std::string type_name;  // "FloatStorage", "LongStorage", ...
  ElementType type = ElementType::other;
  uint64_t element_count = 0;
  size_t width = 0;  // bytes per element
};

// One tensor: a strided view into a storage.
struct TensorRef {
  StorageRef storage;
  int64_t offset = 0;
  std::vector<int64_t> size;
  std::vector<int64_t> stride;
};

// The state dict's entries in stream order.
using StateDict = std::vector<std::pair<std::string, TensorRef>>;

// Reads `pickle`; `where` names the file in messages. Throws ValueError for
// any opcode, global or structure a saved state dict does not use, and for a
// truncated or inconsistent stream.
StateDict read_state_dict_pickle(std::string_view pickle, const std::string& where);

}  // namespace dravik::embeddings
