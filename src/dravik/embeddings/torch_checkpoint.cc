/*
 * Turns a torch zip checkpoint into float32 tensors. Checkpoint opens the archive and finds its
 * single data.pkl, whose directory becomes the prefix of every other entry name. It then checks
 * the byteorder entry and parses the pickle into tensor views of keyed storages. Each storage
 * entry's size is checked against its declared element count, and each view against its storage,
 * before the storage is loaded once into storages_ and shared by every view of it. Every failure
 * is a ValueError prefixed with the file's path.
 */
#include "dravik/embeddings/torch_checkpoint.h"

#include <zip.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "dravik/base/error.h"
#include "dravik/embeddings/state_dict_pickle.h"

namespace dravik::embeddings {
namespace {

// The pickle of a large model's state dict is well under a megabyte.
constexpr zip_uint64_t MAX_PICKLE_BYTES = 16u << 20;

// zip_discard closes the read-only archive without writing anything back to it.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

class Checkpoint {
 public:
  explicit Checkpoint(const std::filesystem::path& path) : where_(path.string()) {
    int code = 0;
    // ZIP_CHECKCONS asks libzip for its stricter consistency checks of the archive when it opens.
    archive_.reset(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive_) {
      // The file is sniffed only after zip_open fails. It is a raw pickle when its first byte is
      // 0x80, the pickle protocol opcode, and the next byte is a protocol version of 2 or more.
      if (legacy_format(path)) {
        fail(
            "uses torch's legacy (pre-zip) format, which is not supported; use a model "
            "that ships model.safetensors");
      }
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      std::string message = zip_error_strerror(&error);
      zip_error_fini(&error);
      fail("is not a readable zip archive (" + message + ")");
    }
  }

  TensorMap read() {
    // data_pickle_index also sets prefix_, so it must run before check_byte_order and
    // storage_index, which build entry names from it.
    std::string pickle = read_entry(data_pickle_index(), MAX_PICKLE_BYTES);
    check_byte_order();
    StateDict state = read_state_dict_pickle(pickle, where_);

    // uses counts how many tensors name each storage key. A storage named once can hand its buffer
    // over instead of being copied.
    std::map<std::string, int> uses;
    for (const auto& [name, ref] : state) ++uses[ref.storage.key];
    TensorMap tensors;
    for (auto& [name, ref] : state) {
      const StorageRef& storage = ref.storage;
      // Both checks run before the element type is looked at, so the storage of an integer tensor
      // must also exist with a matching size and hold its view.
      zip_uint64_t index = storage_index(storage);
      uint64_t count = check_view(name, ref);
      if (storage.type == ElementType::other) continue;
      auto loaded = storages_.find(storage.key);
      if (loaded == storages_.end()) {
        loaded = storages_.emplace(storage.key, load_storage(index, storage)).first;
      } else if (loaded->second.size() != storage.element_count) {
        fail("declares the storage " + storage.key + " twice with different types");
      }
      Tensor tensor;
      tensor.shape = ref.size;
      // Example: size [2, 3], stride [3, 1] and offset 0 over a 6-element storage give count 6 and
      // a contiguous view, so the storage buffer is already the tensor's row-major data.
      bool whole = ref.offset == 0 && count == storage.element_count && contiguous(ref);
      if (whole && uses[storage.key] == 1) {
        // Moving the buffer out relies on uses being 1, since no later tensor reads this storage;
        // erasing drops the emptied entry.
        tensor.data = std::move(loaded->second);
        storages_.erase(loaded);
      } else {
        tensor.data = gather(loaded->second, ref, count);
      }
      tensors.insert_or_assign(name, std::move(tensor));
    }
    return tensors;
  }

 private:
  [[noreturn]] void fail(const std::string& message) const {
    throw ValueError(where_ + ": " + message);
  }

  static bool legacy_format(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char head[2] = {};
    in.read(head, 2);
    // True only when both bytes were read.
    return in && static_cast<unsigned char>(head[0]) == 0x80 && head[1] >= 2;
  }

  // The archive's one "<name>/data.pkl"; its directory is the entry prefix.
  zip_uint64_t data_pickle_index() {
    zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    std::optional<zip_uint64_t> found;
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* raw = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), 0);
      if (raw == nullptr) continue;
      std::string name = raw;
      size_t slash = name.find('/');
      // Only a name whose first slash is followed directly by "data.pkl" matches:
      // "archive/data.pkl" does, but "archive/x/data.pkl" does not, since substr(slash) is then
      // "/x/data.pkl".
      if (slash == std::string::npos || name.substr(slash) != "/data.pkl") continue;
      // A second match throws instead of picking one, since the entry prefix would be ambiguous.
      if (found) fail("holds more than one data.pkl");
      found = static_cast<zip_uint64_t>(i);
      prefix_ = name.substr(0, slash);
    }
    if (!found) fail("is a zip archive without a torch data.pkl");
    return *found;
  }

  void check_byte_order() {
    zip_int64_t index = zip_name_locate(archive_.get(), (prefix_ + "/byteorder").c_str(), 0);
    // A missing byteorder entry counts as little-endian. A present one is read up to 16 bytes and
    // must be exactly "little".
    if (index >= 0 && read_entry(static_cast<zip_uint64_t>(index), 16) != "little") {
      fail("stores big-endian data, which is not supported");
    }
  }

  zip_uint64_t storage_index(const StorageRef& storage) {
    // The key becomes part of an entry name, so only ASCII letters, digits and underscores are
    // accepted; a key with a slash or a dot never reaches zip_name_locate.
    if (storage.key.empty() ||
        storage.key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789_") != std::string::npos) {
      fail("names a storage with the unusable key '" + storage.key + "'");
    }
    std::string name = prefix_ + "/data/" + storage.key;
    zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), 0);
    if (index < 0) fail("lacks the storage entry " + name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE)) {
      fail("cannot read the size of " + name);
    }
    uint64_t expected = storage.element_count * storage.width;
    // Counts above 2^48 are refused outright, so a product that wrapped for such a count never
    // passes the size comparison.
    if (storage.element_count > (UINT64_C(1) << 48) || st.size != expected) {
      fail("has the storage entry " + name + " of " + std::to_string(st.size) +
           " bytes where its " + storage.type_name + " of " +
           std::to_string(storage.element_count) + " elements needs " + std::to_string(expected));
    }
    return static_cast<zip_uint64_t>(index);
  }

  // Checks that the view stays inside its storage; returns its element count.
  uint64_t check_view(const std::string& name, const TensorRef& ref) {
    const std::string what = where_ + ": tensor " + name;
    uint64_t count = element_count(ref.size, what);
    if (ref.offset < 0) fail("gives the tensor " + name + " a negative offset");
    for (int64_t stride : ref.stride) {
      if (stride < 0) fail("gives the tensor " + name + " a negative stride");
    }
    // An empty view reads no element, so its offset and strides are not bounded further.
    if (count == 0) return 0;
    // The last element's index, in 128 bits so that no sum can wrap.
    unsigned __int128 last = static_cast<uint64_t>(ref.offset);
    for (size_t d = 0; d < ref.size.size(); ++d) {
      last +=
          static_cast<unsigned __int128>(ref.size[d] - 1) * static_cast<uint64_t>(ref.stride[d]);
    }
    if (last >= ref.storage.element_count) {
      fail("gives the tensor " + name + " " + shape_text(ref.size) +
           " a view beyond the end of its storage");
    }
    return count;
  }

  static bool contiguous(const TensorRef& ref) {
    int64_t expected = 1;
    for (size_t d = ref.size.size(); d-- > 0;) {
      // A dimension of extent 1 may have any stride, because its index is always 0.
      if (ref.size[d] != 1 && ref.stride[d] != expected) return false;
      expected *= ref.size[d];
    }
    return true;
  }

  // Copies a strided view into a new row-major buffer.
  static std::vector<float> gather(const std::vector<float>& storage, const TensorRef& ref,
                                   uint64_t count) {
    std::vector<float> out(count);
    if (count == 0) return out;
    // index runs like an odometer over ref.size. The last dimension turns fastest and carries into
    // earlier ones, so size [2, 3] is visited as (0,0), (0,1), (0,2), (1,0) and so on, in
    // row-major order.
    std::vector<int64_t> index(ref.size.size(), 0);
    for (uint64_t i = 0; i < count; ++i) {
      int64_t at = ref.offset;
      for (size_t d = 0; d < index.size(); ++d) at += index[d] * ref.stride[d];
      out[i] = storage[static_cast<size_t>(at)];
      for (size_t d = index.size(); d-- > 0;) {
        if (++index[d] < ref.size[d]) break;
        index[d] = 0;
      }
    }
    return out;
  }

  std::vector<float> load_storage(zip_uint64_t index, const StorageRef& storage) {
    std::vector<float> values(storage.element_count);
    uint64_t bytes = storage.element_count * storage.width;
    if (storage.type == ElementType::float32) {
      // float32 storages are read straight into the result with no conversion.
      read_into(index, reinterpret_cast<char*>(values.data()), bytes);
    } else {
      std::vector<char> raw(bytes);
      read_into(index, raw.data(), bytes);
      convert_to_float(storage.type, reinterpret_cast<const unsigned char*>(raw.data()),
                       values.size(), values.data());
    }
    return values;
  }

  std::string read_entry(zip_uint64_t index, zip_uint64_t limit) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      fail("has an unreadable entry");
    }
    // The limit caps the string allocated for data.pkl or byteorder before any of it is read.
    if (st.size > limit) fail(std::string("has an oversized entry ") + st.name);
    std::string bytes(st.size, '\0');
    read_into(index, bytes.data(), st.size);
    return bytes;
  }

  // Reads exactly `length` bytes of the entry (its whole size, checked
  // before), which lets libzip verify the entry's checksum.
  void read_into(zip_uint64_t index, char* out, uint64_t length) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_.get(), index, 0));
    if (!file) fail(std::string("cannot open an entry: ") + zip_strerror(archive_.get()));
    uint64_t done = 0;
    while (done < length) {
      zip_int64_t got = zip_fread(file.get(), out + done, length - done);
      if (got < 0) fail(std::string("cannot read an entry: ") + zip_file_strerror(file.get()));
      // Zero bytes before length is reached means the entry ended early.
      if (got == 0) fail("has an entry shorter than its recorded size");
      done += static_cast<uint64_t>(got);
    }
    char extra;
    // One more read must report the end of the entry.
    if (zip_fread(file.get(), &extra, 1) != 0) fail("has an entry longer than its recorded size");
  }

  std::string where_;
  std::unique_ptr<zip_t, ZipCloser> archive_;
  std::string prefix_;
  // Storages already loaded, keyed by storage key, kept until the sole tensor using one takes its
  // buffer.
  std::map<std::string, std::vector<float>> storages_;
};

}  // namespace

// Checkpoint lives only for this call, so the archive closes when read returns or throws.
TensorMap read_torch_checkpoint(const std::filesystem::path& path) {
  return Checkpoint(path).read();
}

}  // namespace dravik::embeddings
