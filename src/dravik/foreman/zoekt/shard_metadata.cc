#include "dravik/foreman/zoekt/shard_metadata.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>

#include "dravik/base/json.h"
#include "dravik/search/zoekt_placeholder.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// Bounds that no shard written by zoekt comes near; a file that claims more
// is not read further.
constexpr std::uint32_t kLargestToc = 1 << 20;
constexpr std::uint32_t kLargestBlob = 64 << 20;

// The kinds of a tagged section, and the bytes of their location record:
// a simple section is (offset, size); a compound one adds its index's.
enum SectionKind : std::uint64_t { kSimple = 0, kCompound = 1, kCompoundLazy = 2 };

struct Section {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// Reads pieces of one file; every failure (a short read included) throws.
class ShardFile {
 public:
  explicit ShardFile(const fs::path& path) : in_(path, std::ios::binary) {
    if (!in_) throw std::runtime_error("unreadable");
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::uint64_t>(in_.tellg());
  }
  std::uint64_t size() const { return size_; }
  std::string read(std::uint64_t offset, std::uint32_t count) {
    if (offset + count > size_) throw std::runtime_error("beyond the end");
    std::string bytes(count, '\0');
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(bytes.data(), count)) throw std::runtime_error("short read");
    return bytes;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// A cursor over bytes in zoekt's encodings: big-endian integers and
// unsigned varints.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ == bytes_.size(); }
  std::uint32_t u32() {
    need(4);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[at_++]);
    return value;
  }
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      need(1);
      const auto byte = static_cast<unsigned char>(bytes_[at_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    throw std::runtime_error("varint too long");
  }
  std::string_view text() {
    const std::uint64_t length = varint();
    need(length);
    std::string_view out = bytes_.substr(at_, length);
    at_ += length;
    return out;
  }

 private:
  void need(std::uint64_t count) const {
    if (count > bytes_.size() - at_) throw std::runtime_error("truncated");
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A section's bytes; a compound section (a list of items) adds its index:
// one big-endian offset into the file per item, each item ending where the
// next begins and the last at the end of the data.
struct TaggedSection {
  Section data;
  std::optional<Section> index;
};
using Sections = std::map<std::string, TaggedSection, std::less<>>;

// The sections of a tagged table of contents, by tag.
Sections tagged_sections(ShardFile& file) {
  if (file.size() < 8) throw std::runtime_error("too small");
  Cursor tail(file.read(file.size() - 8, 8));
  const Section toc{tail.u32(), tail.u32()};
  if (toc.size < 4 || toc.size > kLargestToc ||
      toc.offset + std::uint64_t{toc.size} > file.size() - 8) {
    throw std::runtime_error("no table of contents");
  }
  const std::string bytes = file.read(toc.offset, toc.size);
  Cursor cursor(bytes);
  if (cursor.u32() != 0) throw std::runtime_error("untagged table of contents");
  Sections sections;
  while (!cursor.done()) {
    const std::string tag(cursor.text());
    const std::uint64_t kind = cursor.varint();
    if (kind != kSimple && kind != kCompound && kind != kCompoundLazy) {
      throw std::runtime_error("unknown section kind");
    }
    TaggedSection section{{cursor.u32(), cursor.u32()}, std::nullopt};
    if (kind != kSimple) section.index = Section{cursor.u32(), cursor.u32()};
    sections.emplace(tag, section);
  }
  return sections;
}

const TaggedSection& find_section(const Sections& sections, std::string_view tag) {
  auto found = sections.find(tag);
  if (found == sections.end()) throw std::runtime_error("no section");
  return found->second;
}

std::string blob(ShardFile& file, const Sections& sections, std::string_view tag) {
  const TaggedSection& found = find_section(sections, tag);
  if (found.index || found.data.size > kLargestBlob) throw std::runtime_error("no simple section");
  return file.read(found.data.offset, found.data.size);
}

// Where each item of the compound section `tag` lies in the file.
std::vector<Section> items(ShardFile& file, const Sections& sections, std::string_view tag) {
  const TaggedSection& found = find_section(sections, tag);
  if (!found.index || found.index->size % 4 != 0 || found.index->size > kLargestBlob) {
    throw std::runtime_error("no compound section");
  }
  const std::uint64_t end = std::uint64_t{found.data.offset} + found.data.size;
  const std::string index = file.read(found.index->offset, found.index->size);
  Cursor cursor(index);
  std::vector<std::uint64_t> starts;
  while (!cursor.done()) starts.push_back(cursor.u32());
  std::vector<Section> out;
  out.reserve(starts.size());
  for (std::size_t item = 0; item < starts.size(); ++item) {
    const std::uint64_t next = item + 1 < starts.size() ? starts[item + 1] : end;
    if (starts[item] < found.data.offset || next < starts[item] || next > end) {
      throw std::runtime_error("bad index");
    }
    out.push_back({static_cast<std::uint32_t>(starts[item]),
                   static_cast<std::uint32_t>(next - starts[item])});
  }
  return out;
}

// The repository blob of `shard`'s ".meta" companion, when it has a non-empty one.
std::optional<std::string> meta_override(const fs::path& shard) {
  fs::path meta = shard;
  meta += ".meta";
  std::ifstream in(meta, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (fs::exists(meta, ec) || ec) throw std::runtime_error("unreadable .meta");
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("unreadable .meta");
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

ZoektShardRepository repository_from(const Json& value) {
  ZoektShardRepository repo;
  repo.name = value.at("Name").get<std::string>();
  const Json& branches = value.value("Branches", Json());
  if (branches.is_array()) {
    for (const Json& branch : branches) {
      repo.branches.push_back(
          {branch.at("Name").get<std::string>(), branch.at("Version").get<std::string>()});
    }
  }
  repo.index_options = value.value("IndexOptions", std::string());
  repo.tombstone = value.value("Tombstone", false);
  const Json& gone = value.value("FileTombstones", Json());
  if (gone.is_object()) {
    for (const auto& [path, ignored] : gone.items()) repo.file_tombstones.push_back(path);
  }
  return repo;
}

}  // namespace

std::optional<ZoektShardMetadata> read_zoekt_shard_metadata(const fs::path& path) {
  try {
    ShardFile file(path);
    const auto sections = tagged_sections(file);
    const Json index = json::parse(blob(file, sections, "metaData"));
    ZoektShardMetadata metadata;
    metadata.format_version = index.at("IndexFormatVersion").get<int>();
    metadata.feature_version = index.at("IndexFeatureVersion").get<int>();
    const std::optional<std::string> meta = meta_override(path);
    const Json repos = json::parse(meta ? *meta : blob(file, sections, "repoMetaData"));
    // From format 17 on a shard may hold several repositories.
    if (metadata.format_version >= 17) {
      if (!repos.is_array()) return std::nullopt;
      for (const Json& repo : repos) metadata.repositories.push_back(repository_from(repo));
    } else {
      metadata.repositories.push_back(repository_from(repos));
    }
    return metadata;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<ZoektSkippedDocument>> read_zoekt_skipped_documents(
    const fs::path& path) {
  try {
    ShardFile file(path);
    const auto sections = tagged_sections(file);
    const std::vector<Section> contents = items(file, sections, "fileContents");
    const std::vector<Section> names = items(file, sections, "fileNames");
    if (contents.size() != names.size()) return std::nullopt;
    // A placeholder is one short line: only documents of its length are read.
    std::vector<std::size_t> lengths;
    for (const auto& [theirs, ours] : search::ZOEKT_SKIP_REASONS) {
      lengths.push_back(search::ZOEKT_SKIP_MARKER.size() + theirs.size());
    }
    std::vector<ZoektSkippedDocument> skipped;
    for (std::size_t doc = 0; doc < contents.size(); ++doc) {
      if (std::find(lengths.begin(), lengths.end(), contents[doc].size) == lengths.end()) continue;
      auto reason = search::zoekt_skip_reason(file.read(contents[doc].offset, contents[doc].size));
      if (!reason) continue;
      skipped.push_back({file.read(names[doc].offset, names[doc].size), std::move(*reason)});
    }
    return skipped;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dravik::foreman
