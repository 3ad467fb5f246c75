// The weight readers on small hand-made files, sound and damaged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>

#include "dravik/base/error.h"
#include "dravik/embeddings/safetensors.h"
#include "dravik/embeddings/torch_checkpoint.h"
#include "scratch.h"

namespace dravik::embeddings {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testkit::ScratchDir;
using testkit::write_file;

// Writes n as eight little-endian bytes, the form safetensors uses for its header length.
std::string le64(uint64_t n) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(n >> (8 * i));
  return out;
}

// Copies the raw four-byte representation of each float, in the machine's own byte order.
std::string floats(std::initializer_list<float> values) {
  std::string out(values.size() * 4, '\0');
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

// A safetensors file is the header length, then the JSON header, then the tensor bytes;
// data_offsets in the header count from the start of the data.
std::string safetensors(const std::string& header, const std::string& data) {
  return le64(header.size()) + header + data;
}

// Only ValueError is caught, so a reader that throws any other type also fails the test, and the
// message must contain the given text.
void expect_value_error(const std::function<void()>& read, const std::string& message) {
  try {
    read();
    ADD_FAILURE() << "accepted a file that should fail with: " << message;
  } catch (const ValueError& e) {
    EXPECT_THAT(e.what(), HasSubstr(message));
  }
}

TEST(Safetensors, ReadsFloatTypesAndSkipsOthers) {
  ScratchDir dir;
  // F16: 1.0, -2.5, 65504, the smallest subnormal; BF16: 1.0, -3.0.
  std::string data = floats({1.5f, -2.0f}) + std::string("\x00\x3c\x00\xc1\xff\x7b\x01\x00", 8) +
                     std::string("\x80\x3f\x40\xc0", 4) + le64(7);
  // The offsets tile the data without gaps: eight bytes of F32, eight of F16 for the 2×2 tensor,
  // four of BF16 and eight for the I64 id.
  write_file(dir / "m.safetensors",
             safetensors(R"({"__metadata__":{"format":"pt"},)"
                         R"("a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
                         R"("h":{"dtype":"F16","shape":[2,2],"data_offsets":[8,16]},)"
                         R"("b":{"dtype":"BF16","shape":[2],"data_offsets":[16,20]},)"
                         R"("ids":{"dtype":"I64","shape":[1],"data_offsets":[20,28]}})",
                         data));
  TensorMap tensors = read_safetensors(dir / "m.safetensors");
  // The integer tensor is left out of the map rather than refused, while the F16 and BF16 values
  // come back widened to float.
  EXPECT_EQ(tensors.count("ids"), 0u);
  EXPECT_EQ(tensors.at("a").data, (std::vector<float>{1.5f, -2.0f}));
  EXPECT_EQ(tensors.at("h").shape, (std::vector<int64_t>{2, 2}));
  EXPECT_EQ(tensors.at("h").data, (std::vector<float>{1.0f, -2.5f, 65504.0f, 0x1p-24f}));
  EXPECT_EQ(tensors.at("b").data, (std::vector<float>{1.0f, -3.0f}));
}

TEST(Safetensors, RefusesDamagedFiles) {
  const std::string four = floats({1, 2, 3, 4});
  // Each case pairs raw file bytes with a fragment of the expected error: a header length past the
  // file end, UINT64_MAX among them; a four-element F32 tensor claiming 32 of 16 bytes; shape [3]
  // needing 12 bytes against a 16-byte range; reversed offsets; a 2^32 × 2^32 shape whose element
  // count overflows 64 bits; and an entry with no data_offsets.
  const std::pair<std::string, std::string> cases[] = {
      {"\x01\x02", "too short"},
      {le64(1000) + "{}", "does not fit the file"},
      {le64(UINT64_MAX) + "{}", "does not fit the file"},
      {safetensors("[1, 2]", ""), "not a JSON object"},
      {safetensors(R"({"a":{"dtype":"F32","shape":[4],"data_offsets":[0,32]}})", four),
       "outside the data"},
      {safetensors(R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,16]}})", four),
       "does not match its shape"},
      {safetensors(R"({"a":{"dtype":"F32","shape":[4],"data_offsets":[8,0]}})", four),
       "byte range"},
      {safetensors(R"({"a":{"dtype":"Q4","shape":[4],"data_offsets":[0,16]}})", four),
       "unknown element type"},
      {safetensors(R"({"a":{"dtype":"F32","shape":[-4],"data_offsets":[0,16]}})", four),
       "negative extent"},
      {safetensors(R"({"a":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,16]}})",
                   four),
       "too large"},
      {safetensors(R"({"a":{"dtype":"F32","shape":[4]}})", four), "malformed"},
  };
  ScratchDir dir;
  for (const auto& [bytes, message] : cases) {
    SCOPED_TRACE(message);
    write_file(dir / "bad.safetensors", bytes);
    expect_value_error([&] { read_safetensors(dir / "bad.safetensors"); }, message);
  }
}

// --- torch zip checkpoints --------------------------------------------------

// Pieces of a pickle stream as torch writes one for a state dict.
std::string text(const std::string& s) {
  // "X" is pickle's BINUNICODE opcode: a four-byte length, then the UTF-8 bytes.
  uint32_t length = static_cast<uint32_t>(s.size());
  std::string out = "X" + std::string(4, '\0');
  std::memcpy(out.data() + 1, &length, 4);
  return out + s;
}
// "K" is BININT1, a single unsigned byte, so n must lie in 0..255.
std::string small(int n) { return std::string("K") + static_cast<char>(n); }
// Pushes collections.OrderedDict and calls it with an empty tuple, giving an empty ordered dict.
const std::string ORDERED_DICT = "ccollections\nOrderedDict\n)R";
const std::string REBUILD = "ctorch._utils\n_rebuild_tensor_v2\n";

// Builds torch's persistent id, the tuple ("storage", torch.<type>, key, "cpu", count), and emits
// it with BINPERSID; the key names the zip entry data/<key>.
std::string storage(const std::string& type, const std::string& key, int count) {
  return "(" + text("storage") + "ctorch\n" + type + "\n" + text(key) + text("cpu") + small(count) +
         "tQ";
}

// One tensor entry: key, storage pid, offset, 2-d size and stride.
std::string tensor_entry(const std::string& name, const std::string& pid, int offset,
                         std::array<int, 2> size, std::array<int, 2> stride) {
  // Calls _rebuild_tensor_v2(storage, offset, size, stride, False, OrderedDict()); 0x86 packs two
  // items into a tuple and 0x89 pushes False.
  return text(name) + REBUILD + "(" + pid + small(offset) + small(size[0]) + small(size[1]) +
         "\x86" + small(stride[0]) + small(stride[1]) + "\x86\x89" + ORDERED_DICT + "tR";
}

std::string state_dict(const std::string& entries) {
  // Protocol 2, an empty OrderedDict memoized at slot 0, then a mark, the name and tensor pairs,
  // and SETITEMS to fill the dict before STOP.
  return "\x80\x02" + ORDERED_DICT + std::string("q\x00(", 3) + entries + "u.";
}

void write_zip(const fs::path& path,
               const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : entries) {
    // libzip takes ownership of the copy because the last argument to zip_source_buffer is 1, so
    // it is freed along with the archive.
    void* copy = std::malloc(bytes.size() + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  // The archive is written to disk only by zip_close, so the reader sees nothing until this
  // succeeds.
  ASSERT_EQ(zip_close(archive), 0);
}

const std::string SIX = floats({1, 2, 3, 4, 5, 6});

TEST(TorchCheckpoint, ReadsTensorsThroughTheirViews) {
  ScratchDir dir;
  std::string half("\x00\x3c\x00\xc0", 4);  // 1.0, -2.0
  // All three float tensors share storage 0, which holds 1..6, and read it through different
  // views.
  std::string pickle =
      state_dict(tensor_entry("w", storage("FloatStorage", "0", 6), 0, {2, 3}, {3, 1}) +
                 tensor_entry("w_t", storage("FloatStorage", "0", 6), 0, {3, 2}, {1, 3}) +
                 tensor_entry("tail", storage("FloatStorage", "0", 6), 4, {1, 2}, {2, 1}) +
                 tensor_entry("h", storage("HalfStorage", "1", 2), 0, {1, 2}, {2, 1}) +
                 tensor_entry("ids", storage("LongStorage", "2", 1), 0, {1, 1}, {1, 1}));
  write_zip(dir / "model.bin", {{"archive/data.pkl", pickle},
                                {"archive/byteorder", "little"},
                                {"archive/data/0", SIX},
                                {"archive/data/1", half},
                                {"archive/data/2", le64(9)}});
  TensorMap tensors = read_torch_checkpoint(dir / "model.bin");
  EXPECT_EQ(tensors.at("w").data, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(tensors.at("w_t").shape, (std::vector<int64_t>{3, 2}));
  // w_t reads element [i][j] at index i + 3j: row 0 reads indices 0 and 3 (values 1, 4), row 1
  // indices 1 and 4 (2, 5), row 2 indices 2 and 5 (3, 6).
  EXPECT_EQ(tensors.at("w_t").data, (std::vector<float>{1, 4, 2, 5, 3, 6}));
  // tail starts at offset 4 with two elements one apart, giving values 5 and 6.
  EXPECT_EQ(tensors.at("tail").data, (std::vector<float>{5, 6}));
  EXPECT_EQ(tensors.at("h").data, (std::vector<float>{1, -2}));
  // The long storage yields no entry, just as integer tensors are skipped in safetensors.
  EXPECT_EQ(tensors.count("ids"), 0u);
}

TEST(TorchCheckpoint, RefusesHostileAndDamagedFiles) {
  const std::string good_entry =
      tensor_entry("w", storage("FloatStorage", "0", 6), 0, {2, 3}, {3, 1});
  // with_pickle keeps a valid six-float storage 0 beside each pickle, so those cases fail on the
  // pickle alone.
  auto with_pickle = [&](const std::string& pickle) {
    return std::vector<std::pair<std::string, std::string>>{{"a/data.pkl", pickle},
                                                            {"a/data/0", SIX}};
  };
  struct Case {
    const char* message;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // Refused globals, refused opcodes, malformed streams and bad storages each fail with
  // ValueError. "needs 24" is six floats against 20 bytes of storage. An offset of 1 over a 2×3
  // view with stride 3 reaches index 1 + 3 + 2 = 6, past the last of six elements. The 100000
  // nested one-item tuples are not a dict.
  const Case cases[] = {
      {"refusing the global os.system", with_pickle("\x80\x02"
                                                    "cos\nsystem\n(" +
                                                    text("true") + "tR.")},
      {"refusing the global builtins.eval", with_pickle("\x80\x02"
                                                        "cbuiltins\neval\n(" +
                                                        text("1") + "tR.")},
      {"refusing the global torch._utils._rebuild_parameter",
       with_pickle("\x80\x02"
                   "ctorch._utils\n_rebuild_parameter\n.")},
      {"refusing the pickle opcode 0x69",  // INST
       with_pickle("\x80\x02(ios\nsystem\n.")},
      {"refusing the pickle opcode 0x81",  // NEWOBJ
       with_pickle("\x80\x02" + ORDERED_DICT + ")\x81.")},
      {"OrderedDict called with arguments", with_pickle("\x80\x02"
                                                        "ccollections\nOrderedDict\n(" +
                                                        small(1) + "tR.")},
      {"not a tensor", with_pickle(state_dict(text("x") + small(3)))},
      {"ends early", with_pickle(state_dict(good_entry).substr(0, 40))},
      {"the stack runs empty", with_pickle("\x80\x02R.")},
      {"unset slot", with_pickle(std::string("\x80\x02j\x07\x00\x00\x00.", 8))},
      {"not a dict", with_pickle("\x80\x02" + small(1) + std::string(100000, '\x85') + ".")},
      {"needs 24", {{"a/data.pkl", state_dict(good_entry)}, {"a/data/0", floats({1, 2, 3, 4, 5})}}},
      {"beyond the end of its storage",
       with_pickle(
           state_dict(tensor_entry("w", storage("FloatStorage", "0", 6), 1, {2, 3}, {3, 1})))},
      {"lacks the storage entry a/data/1",
       with_pickle(
           state_dict(tensor_entry("w", storage("FloatStorage", "1", 6), 0, {2, 3}, {3, 1})))},
      {"unusable key", with_pickle(state_dict(tensor_entry("w", storage("FloatStorage", "../0", 6),
                                                           0, {2, 3}, {3, 1})))},
      {"unknown type",
       with_pickle(state_dict(tensor_entry("w",
                                           "(" + text("storage") + "ccollections\nOrderedDict\n" +
                                               text("0") + text("cpu") + small(6) + "tQ",
                                           0, {2, 3}, {3, 1})))},
      {"refusing the global torch.DoubleStorage",
       with_pickle(
           state_dict(tensor_entry("w", storage("DoubleStorage", "0", 3), 0, {1, 3}, {3, 1})))},
      {"without a torch data.pkl", {{"a/other.pkl", "x"}}},
      {"more than one data.pkl", {{"a/data.pkl", "."}, {"b/data.pkl", "."}}},
      {"big-endian", {{"a/data.pkl", state_dict(good_entry)}, {"a/byteorder", "big"}}},
  };
  ScratchDir dir;
  // The same archive path is rewritten for each case; ZIP_TRUNCATE in write_zip discards the
  // previous contents.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write_zip(dir / "bad.bin", c.entries);
    expect_value_error([&] { read_torch_checkpoint(dir / "bad.bin"); }, c.message);
  }
  // A bare pickle stream in place of a zip must be reported as the legacy format, while other
  // non-zip bytes get the generic zip error.
  write_file(dir / "legacy.bin", "\x80\x02\x8a\x0a");
  expect_value_error([&] { read_torch_checkpoint(dir / "legacy.bin"); }, "legacy");
  write_file(dir / "noise.bin", "not a zip at all");
  expect_value_error([&] { read_torch_checkpoint(dir / "noise.bin"); }, "not a readable zip");
}

}  // namespace
}  // namespace dravik::embeddings
