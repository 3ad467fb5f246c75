// Reader of torch's zip checkpoint format (pytorch_model.bin): a zip archive
// whose "<name>/data.pkl" entry is the pickled state dict and whose
// "<name>/data/<key>" entries hold the raw bytes of its storages.
//
// The pickle is read by the data-only reader of state_dict_pickle.h, so no
// code from the file ever runs. Every storage entry's size is checked against
// the element count its persistent id declares, and every tensor view against
// its storage's bounds, before any byte is used. A damaged or hostile file is
// a ValueError naming the file, never a crash.
#pragma once

#include <filesystem>

#include "dravik/embeddings/tensor.h"

namespace dravik::embeddings {

// The floating-point tensors of the checkpoint (float32, float16 and
// bfloat16 storages, as float32). Throws ValueError for a malformed file,
// the legacy (pre-zip) torch format included.
TensorMap read_torch_checkpoint(const std::filesystem::path& path);

}  // namespace dravik::embeddings
