/*
 * Writes and parses the voucher file: NUL-terminated fields, a layout name first, then path, blob
 * id and file hash triples. Reading rejects the whole file on any doubt, and writing skips the
 * replace when the stored bytes already match.
 */
#include "dravik/declbase/source_vouchers.h"

#include <system_error>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/base/file_replace.h"
#include "dravik/declbase/source_file.h"

namespace dravik::declbase {

namespace fs = std::filesystem;

namespace {

// The first field of the file: what it holds and in which layout.
constexpr std::string_view LAYOUT = "dravik source vouchers 1";

bool is_lower_hex(std::string_view text, std::size_t size) {
  if (text.size() != size) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The object ids of SHA-1 and of SHA-256 repositories.
bool is_object_id(std::string_view text) {
  return is_lower_hex(text, 40) || is_lower_hex(text, 64);
}

}  // namespace

SourceVouchers vouchers_of(const SourceManifest& manifest) {
  SourceVouchers vouchers;
  for (const CapturedFile& entry : manifest.entries) {
    // Entries lacking either value are left out; on a repeated path emplace keeps the first.
    if (entry.file_hash && entry.blob_id) {
      vouchers.emplace(entry.file_path, Voucher{*entry.blob_id, *entry.file_hash});
    }
  }
  return vouchers;
}

SourceVouchers read_source_vouchers(const fs::path& path) {
  std::string bytes;
  try {
    bytes = detail::read_file_bytes(path);
  } catch (const OsError&) {
    return {};
  }
  std::vector<std::string_view> fields;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    // A last field without its NUL means the file was cut short.
    if (end == std::string_view::npos) return {};  // cut short
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  // With one voucher the file holds four fields, so (4 - 1) % 3 is 0; an empty file fails the
  // emptiness test.
  if (fields.empty() || fields.front() != LAYOUT || (fields.size() - 1) % 3 != 0) return {};
  SourceVouchers vouchers;
  for (std::size_t i = 1; i < fields.size(); i += 3) {
    // The blob id may have 40 or 64 hex digits, the hash only 64; one bad record discards every
    // voucher.
    if (fields[i].empty() || !is_object_id(fields[i + 1]) || !is_lower_hex(fields[i + 2], 64)) {
      return {};
    }
    vouchers.emplace(std::string(fields[i]),
                     Voucher{std::string(fields[i + 1]), std::string(fields[i + 2])});
  }
  return vouchers;
}

void write_source_vouchers(const fs::path& path, const SourceManifest& manifest) {
  std::string bytes(LAYOUT);
  bytes += '\0';
  for (const CapturedFile& entry : manifest.entries) {
    if (!entry.file_hash || !entry.blob_id) continue;
    for (const std::string* field : {&entry.file_path, &*entry.blob_id, &*entry.file_hash}) {
      bytes += *field;
      bytes += '\0';
    }
  }
  // A re-run of an unchanged tree has nothing new to store.
  try {
    // A read failure just falls through to the replace.
    if (detail::read_file_bytes(path) == bytes) return;
  } catch (const OsError&) {
  }
  replace_file(path, bytes);
}

}  // namespace dravik::declbase
