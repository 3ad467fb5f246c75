/*
 * Reads a safetensors file: an 8-byte little-endian header length, a JSON header of that length,
 * and then the data region. Every header entry is checked against its dtype, shape and byte range
 * within that region before anything is read. float32 tensors are read directly into floats,
 * float16 and bfloat16 ones are converted, and any other known dtype is checked and then left out
 * of the map. File owns the descriptor and reads at absolute offsets.
 */
#include "dravik/embeddings/safetensors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "dravik/base/error.h"

namespace dravik::embeddings {
namespace {

// Headers of real models are a few hundred kilobytes.
constexpr uint64_t MAX_HEADER_BYTES = 100u << 20;

// Owns one descriptor and closes it in its destructor. Copying is deleted so the descriptor is
// closed exactly once.
class File {
 public:
  explicit File(const std::filesystem::path& path) : path_(path) {
    // O_CLOEXEC keeps the descriptor out of any program this process execs.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw os_error(errno, "cannot open " + path.string());
  }
  ~File() { ::close(fd_); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  uint64_t size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw os_error(errno, "cannot stat " + path_.string());
    return static_cast<uint64_t>(st.st_size);
  }

  // Loops until `length` bytes have arrived, because pread may return fewer. An interrupted call
  // is simply retried. A zero return means the file ended before the requested range, which is
  // reported as a malformed file, not as a system error.
  void read_at(uint64_t offset, void* out, size_t length) const {
    auto* bytes = static_cast<unsigned char*>(out);
    while (length > 0) {
      ssize_t got = ::pread(fd_, bytes, length, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw os_error(errno, "cannot read " + path_.string());
      if (got == 0) throw ValueError(path_.string() + ": file ends early");
      bytes += got;
      offset += static_cast<uint64_t>(got);
      length -= static_cast<size_t>(got);
    }
  }

 private:
  std::filesystem::path path_;
  int fd_;
};

// Only these three dtypes are loaded; `other` tells the reader to skip the tensor after checking
// it.
ElementType element_type(const std::string& dtype) {
  if (dtype == "F32") return ElementType::float32;
  if (dtype == "F16") return ElementType::float16;
  if (dtype == "BF16") return ElementType::bfloat16;
  return ElementType::other;
}

// Byte width of a safetensors dtype; 0 for an unknown one.
uint64_t dtype_width(const std::string& dtype) {
  // Covers dtypes that are never loaded as well, so a skipped tensor's byte range can still be
  // checked against its shape.
  static const std::map<std::string, uint64_t> widths = {
      {"BOOL", 1}, {"U8", 1},  {"I8", 1},  {"F8_E4M3", 1}, {"F8_E5M2", 1},
      {"I16", 2},  {"U16", 2}, {"F16", 2}, {"BF16", 2},    {"I32", 4},
      {"U32", 4},  {"F32", 4}, {"I64", 8}, {"U64", 8},     {"F64", 8}};
  auto found = widths.find(dtype);
  return found == widths.end() ? 0 : found->second;
}

}  // namespace

TensorMap read_safetensors(const std::filesystem::path& path) {
  const std::string where = path.string();
  File file(path);
  uint64_t file_size = file.size();
  if (file_size < 8) throw ValueError(where + ": too short for a safetensors file");
  unsigned char length_bytes[8];
  file.read_at(0, length_bytes, 8);
  uint64_t header_length = 0;
  // Assembled little-endian, byte 0 being the least significant. Bytes 0x10, 0x02 followed by six
  // zeros give 0x0210 = 528.
  for (int i = 7; i >= 0; --i) header_length = (header_length << 8) | length_bytes[i];
  // file_size - 8 cannot wrap because the file has at least 8 bytes. The cap stops a corrupt
  // length from allocating a huge header string.
  if (header_length > file_size - 8 || header_length > MAX_HEADER_BYTES) {
    throw ValueError(where + ": safetensors header length " + std::to_string(header_length) +
                     " does not fit the file of " + std::to_string(file_size) + " bytes");
  }
  std::string header_text(header_length, '\0');
  file.read_at(8, header_text.data(), header_length);
  // With exceptions turned off, bad JSON parses to a discarded value, which is not an object, so
  // the check below reports it.
  nlohmann::json header = nlohmann::json::parse(header_text, nullptr, false);
  if (!header.is_object()) throw ValueError(where + ": safetensors header is not a JSON object");

  const uint64_t data_start = 8 + header_length;
  // Each data_offsets pair counts from the start of the data region, not from the start of the
  // file.
  const uint64_t data_size = file_size - data_start;
  TensorMap tensors;
  for (const auto& [name, entry] : header.items()) {
    if (name == "__metadata__") continue;
    const std::string what = where + ": tensor " + name;
    if (!entry.is_object() || !entry.contains("dtype") || !entry["dtype"].is_string() ||
        !entry.contains("shape") || !entry["shape"].is_array() || !entry.contains("data_offsets") ||
        !entry["data_offsets"].is_array() || entry["data_offsets"].size() != 2) {
      throw ValueError(what + " has a malformed header entry");
    }
    std::vector<int64_t> shape;
    for (const auto& extent : entry["shape"]) {
      if (!extent.is_number_integer()) throw ValueError(what + " has a non-integer shape");
      shape.push_back(extent.get<int64_t>());
    }
    const auto& offsets = entry["data_offsets"];
    // The parser stores non-negative integers as unsigned, so negative or fractional offsets fail
    // this check.
    if (!offsets[0].is_number_unsigned() || !offsets[1].is_number_unsigned()) {
      throw ValueError(what + " has malformed data offsets");
    }
    uint64_t begin = offsets[0].get<uint64_t>();
    uint64_t end = offsets[1].get<uint64_t>();
    std::string dtype = entry["dtype"].get<std::string>();
    uint64_t width = dtype_width(dtype);
    if (width == 0) throw ValueError(what + " has the unknown element type " + dtype);
    uint64_t count = element_count(shape, what);
    // begin <= end is tested first so that end - begin cannot wrap. An F32 tensor of shape [2, 3]
    // has 6 elements of 4 bytes and needs end - begin = 24.
    if (begin > end || end > data_size || end - begin != count * width) {
      throw ValueError(what + " (" + dtype + " " + shape_text(shape) + ") has the byte range [" +
                       std::to_string(begin) + ", " + std::to_string(end) +
                       ") that does not match its shape or lies outside the data of " +
                       std::to_string(data_size) + " bytes");
    }
    ElementType type = element_type(dtype);
    // A checked tensor of any other dtype is not added to the map at all.
    if (type == ElementType::other) continue;
    Tensor tensor{shape, std::vector<float>(count)};
    if (type == ElementType::float32) {
      // A float32 tensor's bytes go straight into its float vector, with no staging buffer.
      file.read_at(data_start + begin, tensor.data.data(), end - begin);
    } else {
      std::vector<unsigned char> raw(end - begin);
      file.read_at(data_start + begin, raw.data(), raw.size());
      // Half-width types are read raw first and then widened to floats by convert_to_float.
      convert_to_float(type, raw.data(), count, tensor.data.data());
    }
    tensors.emplace(name, std::move(tensor));
  }
  return tensors;
}

}  // namespace dravik::embeddings
