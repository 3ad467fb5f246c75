/*
 * Confines the calling process to the file rules in an environment variable, one per line:
 * "guard", or "r <path>" or "w <path>". When the kernel has Landlock and "guard" is absent, it
 * builds a ruleset granting read rights, or every handled right, beneath each path, then restricts
 * the process. Otherwise it adds a `--require` of a guard file beside the executable to
 * NODE_OPTIONS. Each step reports failure as an errno value, which flows back as the result.
 */
#include "dravik/base/supervisor/confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/supervisor_protocol.h"

// Rights of later Landlock versions than the build machine's header knows;
// the kernel's values are fixed.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

namespace dravik::process::supervisor {
namespace {

struct Rule {
  bool writable = false;
  std::string path;
};

struct Rules {
  std::vector<Rule> rules;
  bool guard_only = false;
};

Rules parse_rules(std::string_view text) {
  Rules parsed;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without '\n' is still read. Lines of any other shape are skipped silently, as is
    // "r " with no path: "w /tmp" gives a writable rule for "/tmp".
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line == "guard") {
      parsed.guard_only = true;
    } else if (line.size() > 2 && (line[0] == 'r' || line[0] == 'w') && line[1] == ' ') {
      parsed.rules.push_back({line[0] == 'w', std::string(line.substr(2))});
    }
  }
  return parsed;
}

// The file-system rights the running kernel's Landlock knows, or 0 where it
// offers none.
std::uint64_t handled_rights() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return 0;
  // The ABI 1 rights are the consecutive bits from EXECUTE (bit 0) up to MAKE_SYM, so one less
  // than the next bit sets them all. ABI 4 added no file-system right.
  std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  if (abi >= 5) rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  return rights;
}

// The rights that apply to a file rather than a folder.
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                                      LANDLOCK_ACCESS_FS_IOCTL_DEV;
constexpr std::uint64_t kReadRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

int apply_landlock(const std::vector<Rule>& rules, std::uint64_t handled) {
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = handled;
  const int ruleset =
      static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) return errno;
  for (const Rule& rule : rules) {
    const int fd = ::open(rule.path.c_str(), O_PATH | O_CLOEXEC);
    // A path that cannot be opened gets no rule and stays inaccessible.
    if (fd < 0) continue;  // nothing there to allow
    struct stat status {};
    // Rights outside `handled` would make landlock_add_rule fail with EINVAL.
    std::uint64_t allowed = (rule.writable ? handled : kReadRights) & handled;
    // Directory-only rights on a plain file are also rejected, so a file keeps only its file
    // rights.
    if (::fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode)) allowed &= kFileRights;
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = allowed;
    beneath.parent_fd = fd;
    const long added =
        ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    // Saved before close() can overwrite it.
    const int error = errno;
    ::close(fd);
    if (added != 0) {
      ::close(ruleset);
      return error;
    }
  }
  // Landlock requires no_new_privs from a caller without CAP_SYS_ADMIN.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
    const int error = errno;
    ::close(ruleset);
    return error;
  }
  ::close(ruleset);
  return 0;
}

// `text` as one double-quoted word of NODE_OPTIONS.
std::string node_option_word(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Makes node load the guard before the program's own code.
int preload_node_guard() {
  char self[4096];
  // readlink adds no NUL; `length` bounds the copy.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  // A zero length with errno still 0 is reported as ENOENT.
  if (length <= 0) return errno != 0 ? errno : ENOENT;
  std::string guard(self, static_cast<std::size_t>(length));
  // Replaces the executable's name with the guard's, keeping its directory and trailing '/'.
  guard = guard.substr(0, guard.rfind('/') + 1) + kNodeGuardFile;
  if (::access(guard.c_str(), R_OK) != 0) return errno;
  const char* options = std::getenv("NODE_OPTIONS");
  // Options already set are kept; the guard is appended after them.
  std::string value = options != nullptr ? std::string(options) + " " : std::string();
  value += "--require " + node_option_word(guard);
  return ::setenv("NODE_OPTIONS", value.c_str(), 1) == 0 ? 0 : errno;
}

}  // namespace

int confine_from_environment() {
  const char* text = std::getenv(kConfinementVariable);
  if (text == nullptr) return 0;
  const Rules parsed = parse_rules(text);
  // Both "guard" and a kernel without Landlock leave `handled` at 0, which picks the node guard.
  const std::uint64_t handled = parsed.guard_only ? 0 : handled_rights();
  if (handled == 0) return preload_node_guard();
  if (const int error = apply_landlock(parsed.rules, handled); error != 0) return error;
  ::unsetenv(kConfinementVariable);
  return 0;
}

}  // namespace dravik::process::supervisor
