#include "dravik/declbase/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "dravik/base/hash.h"
#include "dravik/base/process.h"
#include "dravik/declbase/errors.h"
#include "dravik/declbase/source_file.h"
#include "dravik/declbase/source_vouchers.h"
#include "expect_error.h"
#include "printers.h"
#include "scratch.h"

namespace dravik::declbase {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testkit::commit_all;
using testkit::git;
using testkit::make_git_repo;
using testkit::read_file;
using testkit::ScratchDir;
using testkit::write_file;

const std::string MIB(MAX_SOURCE_BYTES, 'x');

TEST(CaptureSources, EveryKindOfTrackedEntry) {
  ScratchDir dir;
  fs::path repo = dir / "repo";
  make_git_repo(repo, {{"a.py", "def a():\n    pass\n"},
                       {"README.md", "# readme\n"},
                       {"node_modules/dep.py", "x = 1\n"},
                       {"src/venv", "a file named like an ignored directory\n"},
                       {"exact.py", "#" + MIB.substr(1)},
                       {"big.py", MIB + "x"},
                       {"z.js", "function z() {}\n"}});
  fs::create_symlink("a.py", repo / "link.py");
  fs::create_symlink("a.py", repo / "node_modules/link.py");
  commit_all(repo);
  // A gitlink needs no working-tree entry; the index is what counts.
  std::string commit = git(repo, {"rev-parse", "HEAD"});
  commit.pop_back();
  git(repo, {"update-index", "--add", "--cacheinfo", "160000," + commit + ",node_modules/sub"});
  // Changed since it was committed: the only file whose bytes git's index
  // does not hold, and so the only one copied.
  write_file(repo / "z.js", "function z() { return 1; }\n");

  SourceManifest manifest = capture_sources(repo, dir / "scratch/nested");

  std::string a_hash = sha256_hex("def a():\n    pass\n");
  std::string exact_hash = sha256_hex("#" + MIB.substr(1));
  std::string z_hash = sha256_hex("function z() { return 1; }\n");
  fs::path scratch = dir / "scratch/nested";
  const std::string oversized = "file exceeds 1 MiB syntax limit";
  auto blob = [&](const std::string& path) {
    std::string id = git(repo, {"rev-parse", "HEAD:" + path});
    id.pop_back();
    return id;
  };
  std::vector<CapturedFile> expected = {
      {"README.md", std::nullopt, std::nullopt, std::nullopt, true, "unsupported extension"},
      {"a.py", a_hash, "python", std::nullopt, true, std::nullopt, blob("a.py")},
      {"big.py", std::nullopt, "python", std::nullopt, true, oversized},
      {"exact.py", exact_hash, "python", std::nullopt, true, std::nullopt, blob("exact.py")},
      {"link.py", std::nullopt, std::nullopt, std::nullopt, false, "symlink"},
      {"node_modules/dep.py", std::nullopt, std::nullopt, std::nullopt, false, "ignored directory"},
      {"node_modules/link.py", std::nullopt, std::nullopt, std::nullopt, false, "symlink"},
      {"node_modules/sub", std::nullopt, std::nullopt, std::nullopt, false, "submodule"},
      {"src/venv", std::nullopt, std::nullopt, std::nullopt, false, "ignored directory"},
      {"z.js", z_hash, "javascript", scratch / "00000001.src", true, std::nullopt},
  };
  EXPECT_EQ(manifest.entries, expected);
  EXPECT_EQ(read_file(scratch / "00000001.src"), "function z() { return 1; }\n");
  EXPECT_FALSE(fs::exists(scratch / "00000002.src"));

  std::string facts =
      "README.md\t100644\t1\t\n"
      "a.py\t100644\t1\t" +
      a_hash +
      "\n"
      "big.py\t100644\t1\t\n"
      "exact.py\t100644\t1\t" +
      exact_hash +
      "\n"
      "link.py\t120000\t0\t\n"
      "node_modules/dep.py\t100644\t0\t\n"
      "node_modules/link.py\t120000\t0\t\n"
      "node_modules/sub\t160000\t0\t\n"
      "src/venv\t100644\t0\t\n"
      "z.js\t100644\t1\t" +
      z_hash;
  EXPECT_EQ(manifest.source_hash, sha256_hex(facts));
  EXPECT_EQ(changed_since_capture(repo, manifest), std::vector<std::string>{});
}

TEST(CaptureSources, EmptyRepositoryAndOddPaths) {
  ScratchDir dir;
  make_git_repo(dir / "empty");
  SourceManifest empty = capture_sources(dir / "empty", dir / "s1");
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_EQ(empty.source_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Paths keep their TABs and line feeds.
  fs::path repo = dir / "odd";
  make_git_repo(repo, {{"tab\there.py", "t = 1\n"}, {"line\nfeed.py", "l = 1\n"}});
  SourceManifest odd = capture_sources(repo, dir / "s2");
  ASSERT_EQ(odd.entries.size(), 2u);
  EXPECT_EQ(odd.entries[0].file_path, "line\nfeed.py");
  EXPECT_EQ(odd.entries[1].file_path, "tab\there.py");
  EXPECT_EQ(odd.source_hash, sha256_hex("line\nfeed.py\t100644\t1\t" + sha256_hex("l = 1\n") +
                                        "\ntab\there.py\t100644\t1\t" + sha256_hex("t = 1\n")));
}

// Writes index entries through `git update-index --index-info`.
void index_info(const fs::path& repo, const std::string& lines) {
  process::RunOptions options;
  options.stdin_data = lines;
  options.env = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  ASSERT_EQ(
      process::run({"git", "-C", repo.string(), "update-index", "--index-info"}, options).exit_code,
      0);
}

// A path in conflict is captured as the work tree holds it, markers and
// all, and listed apart.
TEST(CaptureSources, ConflictedPathsAreCapturedAsTheWorkTreeHoldsThem) {
  ScratchDir dir;
  fs::path repo = dir / "repo";
  make_git_repo(repo, {{"ok.py", "ok = 1\n"}});
  std::string blob = git(repo, {"hash-object", "-w", "ok.py"});
  blob.pop_back();
  std::string lines;
  for (const char* stage : {"1", "2", "3"}) lines += "100644 " + blob + " " + stage + "\tconf.py\n";
  index_info(repo, lines);
  write_file(repo / "conf.py", "<<<<<<< ours\n");

  SourceManifest manifest = capture_sources(repo, dir / "scratch");
  ASSERT_EQ(manifest.entries.size(), 2u);
  EXPECT_EQ(manifest.entries[0].file_path, "conf.py");
  EXPECT_EQ(manifest.entries[0].file_hash, sha256_hex("<<<<<<< ours\n"));
  ASSERT_TRUE(manifest.entries[0].source_path);  // its bytes are no blob's: copied
  EXPECT_EQ(manifest.entries[0].blob_id, std::nullopt);
  EXPECT_EQ(manifest.entries[1].file_path, "ok.py");
  EXPECT_EQ(manifest.unmerged_paths, std::vector<std::string>{"conf.py"});
}

TEST(CaptureSources, FailuresOfTheRepositoryAndItsFiles) {
  ScratchDir dir;
  fs::create_directories(dir / "plain");
  EXPECT_THAT(
      testkit::error_message<std::exception>([&] { capture_sources(dir / "plain", dir / "s"); }),
      ::testing::StartsWith((dir / "plain").string() +
                            " is not a git repository (git diff-files: fatal:"));

  // Whatever stands in place of a regular file is never opened (a FIFO would
  // block): it is skipped with what it is, its fact unlike an oversized
  // file's, and the rest is captured.
  struct Case {
    const char* kind;
    std::function<void(const fs::path&)> make;
  };
  for (const Case& c : std::vector<Case>{
           {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
           {"a directory", [](const fs::path& p) { fs::create_directory(p); }}}) {
    SCOPED_TRACE(c.kind);
    fs::path other = dir / "other";
    fs::remove_all(other);
    make_git_repo(other, {{"x.py", "x = 1\n"}, {"y.py", "y = 1\n"}});
    const std::string before = capture_sources(other, dir / "s").source_hash;
    fs::remove(other / "x.py");
    c.make(other / "x.py");
    const SourceManifest manifest = capture_sources(other, dir / "s");
    ASSERT_EQ(manifest.entries.size(), 2u);
    const CapturedFile& odd = manifest.entries[0];
    EXPECT_EQ(odd.reason, "not a regular file: " + std::string(c.kind));
    EXPECT_EQ(odd.language, "python");
    EXPECT_FALSE(odd.file_hash);
    EXPECT_TRUE(manifest.entries[1].file_hash);
    EXPECT_NE(manifest.source_hash, before);
    fs::remove_all(other / "x.py");
    write_file(other / "x.py", std::string(MAX_SOURCE_BYTES + 1, 'x'));
    EXPECT_NE(capture_sources(other, dir / "s").source_hash, manifest.source_hash)
        << "an oversized file has the same fact";
  }
}

// A tracked file missing from the work tree is a removed file, as `git
// status` says, whether or not git's index still holds it and whether or not
// an earlier run vouched for it: no entry, a fact of its own, and a name in
// missing_paths, except for what a sparse checkout leaves out on purpose.
TEST(CaptureSources, TrackedFilesMissingFromTheWorkTreeAreRemovedFiles) {
  ScratchDir dir;
  fs::path repo = dir / "repo";
  make_git_repo(repo, {{"kept.py", "k = 1\n"},
                       {"gone.py", "g = 1\n"},
                       {"moved/old.py", "m = 1\n"},
                       {"notes.txt", "unsupported, never examined\n"},
                       {"sparse.py", "s = 1\n"}});
  const SourceVouchers vouchers = vouchers_of(capture_sources(repo, dir / "first"));
  fs::remove(repo / "gone.py");
  fs::remove(repo / "notes.txt");
  // A directory replaced by a file: the path now fails with ENOTDIR.
  fs::rename(repo / "moved", repo / "renamed");
  write_file(repo / "moved", "not a directory\n");
  git(repo, {"update-index", "--skip-worktree", "sparse.py"});
  fs::remove(repo / "sparse.py");

  const std::string kept = "kept.py\t100644\t1\t" + sha256_hex("k = 1\n");
  // The file a sparse checkout left out is read from git's objects.
  const std::string facts = "gone.py\t100644\t1\t!missing\n" + kept +
                            "\nmoved/old.py\t100644\t1\t!missing\n"
                            "notes.txt\t100644\t1\t\n"
                            "sparse.py\t100644\t1\t" +
                            sha256_hex("s = 1\n");
  for (const SourceVouchers& earlier : {SourceVouchers{}, vouchers}) {
    SCOPED_TRACE(earlier.empty() ? "first run" : "re-run");
    const SourceManifest manifest = capture_sources(repo, dir / "scratch", earlier);
    ASSERT_EQ(manifest.entries.size(), 3u);
    EXPECT_EQ(manifest.entries[0].file_path, "kept.py");
    EXPECT_EQ(manifest.entries[1].file_path, "notes.txt");
    EXPECT_EQ(manifest.entries[2].file_path, "sparse.py");
    EXPECT_EQ(captured_bytes(repo, manifest.entries[2]), "s = 1\n");
    EXPECT_TRUE(manifest.absent_blob_paths.empty());
    EXPECT_EQ(manifest.missing_paths, (std::vector<std::string>{"gone.py", "moved/old.py"}));
    EXPECT_EQ(manifest.source_hash, sha256_hex(facts));
    EXPECT_EQ(changed_since_capture(repo, manifest), std::vector<std::string>{});
  }
}

TEST(CaptureSources, PathsThatEscapeTheRepository) {
  ScratchDir dir;
  // "repo2" shares the repository's name as a prefix: containment is
  // decided by whole components.
  fs::path repo = dir / "repo";
  make_git_repo(repo, {{"sub/a.py", "a = 1\n"}});
  write_file(dir / "repo2/a.py", "a = 1\n");
  fs::remove_all(repo / "sub");
  fs::create_directory_symlink("../repo2", repo / "sub");
  EXPECT_EQ(testkit::error_message<std::exception>([&] { capture_sources(repo, dir / "s"); }),
            "tracked path escapes repository: 'sub/a.py'");
  SourceManifest unused;
  EXPECT_THROW(changed_since_capture(repo, unused), SourceCaptureError);

  // A symbolic link inside the repository is fine.
  fs::path inner = dir / "inner";
  make_git_repo(inner, {{"real/b.py", "b = 1\n"}, {"alias/b.py", "b = 1\n"}});
  fs::remove_all(inner / "alias");
  fs::create_directory_symlink("real", inner / "alias");
  EXPECT_EQ(capture_sources(inner, dir / "s2").entries.size(), 2u);
}

TEST(ReadRegularFile, ReadsWhatItChecked) {
  ScratchDir dir;
  write_file(dir / "big", MIB + "tail");
  EXPECT_EQ(detail::read_regular_file(dir / "big", 10), MIB.substr(0, 11));
  // A symbolic link swapped in after the caller's lstat is never followed.
  fs::create_symlink("big", dir / "link");
  testkit::expect_error<OsError>([&] { detail::read_regular_file(dir / "link", MAX_SOURCE_BYTES); },
                                 [&](const OsError& e) { EXPECT_EQ(e.code(), ELOOP); });
}

// One change to the working tree or the index after capture, and the paths
// changed_since_capture() must name for it.
struct Mutation {
  const char* name;
  std::function<void(const fs::path&)> apply;
  std::vector<std::string> changed;
};

TEST(ChangedSinceCapture, NamesExactlyTheFilesThatChanged) {
  const std::vector<Mutation> mutations = {
      {"nothing", [](const fs::path&) {}, {}},
      {"file time only",
       [](const fs::path& r) {
         fs::last_write_time(r / "a.py", fs::last_write_time(r / "a.py") - std::chrono::hours(1));
       },
       {}},
      {"unsupported file edited",
       [](const fs::path& r) { write_file(r / "notes.txt", "new"); },
       {}},
      {"oversized file edited, still oversized",
       [](const fs::path& r) { write_file(r / "big.py", MIB + "yy"); },
       {}},
      {"excluded file edited",
       [](const fs::path& r) { write_file(r / "venv/x.py", "y = 2\n"); },
       {}},
      {"mode change staged: the bytes are the captured ones",
       [](const fs::path& r) {
         fs::permissions(r / "b.py", fs::perms::owner_exec, fs::perm_options::add);
         git(r, {"add", "b.py"});
       },
       {}},
      {"new untracked file", [](const fs::path& r) { write_file(r / "d.py", "d = 1\n"); }, {}},
      {"captured file edited",
       [](const fs::path& r) { write_file(r / "a.py", "a = 2\n"); },
       {"a.py"}},
      {"captured file deleted", [](const fs::path& r) { fs::remove(r / "a.py"); }, {"a.py"}},
      {"captured file now a directory",
       [](const fs::path& r) {
         fs::remove(r / "a.py");
         fs::create_directory(r / "a.py");
       },
       {"a.py"}},
      {"captured file now a FIFO",
       [](const fs::path& r) {
         fs::remove(r / "a.py");
         ::mkfifo((r / "a.py").c_str(), 0644);
       },
       {"a.py"}},
      {"captured file now a symlink",
       [](const fs::path& r) {
         fs::remove(r / "a.py");
         fs::create_symlink("b.py", r / "a.py");
       },
       {"a.py"}},
      {"captured file grew past the limit",
       [](const fs::path& r) { write_file(r / "a.py", MIB + "z"); },
       {"a.py"}},
      {"missing file restored",
       [](const fs::path& r) { write_file(r / "gone.py", "g = 1\n"); },
       {"gone.py"}},
      {"new tracked file, another removed from the index",
       [](const fs::path& r) {
         write_file(r / "c.py", "c = 1\n");
         git(r, {"add", "c.py"});
         git(r, {"rm", "-q", "--cached", "b.py"});
       },
       {"c.py", "b.py"}},
  };
  for (const Mutation& mutation : mutations) {
    SCOPED_TRACE(mutation.name);
    ScratchDir dir;
    fs::path repo = dir / "repo";
    make_git_repo(repo, {{"a.py", "a = 1\n"},
                         {"b.py", "b = 1\n"},
                         {"gone.py", "g = 1\n"},
                         {"notes.txt", "notes\n"},
                         {"big.py", MIB + "x"},
                         {"venv/x.py", "x = 1\n"}});
    fs::remove(repo / "gone.py");
    SourceManifest manifest = capture_sources(repo, dir / "scratch");
    mutation.apply(repo);
    EXPECT_EQ(changed_since_capture(repo, manifest), mutation.changed);
  }
}

// Only what git cannot vouch for is read again. A clean file keeps the blob
// id capture checked its bytes against; an edited one (or one whose
// work-tree bytes are not its blob's) has none and is read again; so is a
// file git was told not to compare (assume-unchanged, skip-worktree).
TEST(ChangedSinceCapture, ReadsOnlyWhatGitCannotVouchFor) {
  ScratchDir dir;
  fs::path repo = dir / "repo";
  make_git_repo(repo,
                {{"clean.py", "x = 1\n"}, {"dirty.py", "y = 1\n"}, {"flagged.py", "f = 1\n"}});
  // Stat data git can trust: file times well before the index, and no
  // ctime, which in-place edits below cannot put back.
  git(repo, {"config", "core.trustctime", "false"});
  const auto past = fs::last_write_time(repo / "clean.py") - std::chrono::hours(1);
  fs::last_write_time(repo / "clean.py", past);
  git(repo, {"update-index", "--refresh"});
  write_file(repo / "dirty.py", "y = 22\n");

  SourceManifest manifest = capture_sources(repo, dir / "scratch");
  ASSERT_EQ(manifest.entries.size(), 3u);
  std::string clean_blob = git(repo, {"rev-parse", ":clean.py"});
  clean_blob.pop_back();
  EXPECT_EQ(manifest.entries[0].blob_id, clean_blob);
  EXPECT_EQ(manifest.entries[1].file_hash, sha256_hex("y = 22\n"));
  EXPECT_EQ(manifest.entries[1].blob_id, std::nullopt);
  const std::vector<std::string> none;
  const std::vector<std::string> dirty = {"dirty.py"};
  EXPECT_EQ(changed_since_capture(repo, manifest), none);

  // The edited file is read: a further edit is seen, and so is its undoing.
  write_file(repo / "dirty.py", "y = 3\n");
  EXPECT_EQ(changed_since_capture(repo, manifest), dirty);
  write_file(repo / "dirty.py", "y = 22\n");
  EXPECT_EQ(changed_since_capture(repo, manifest), none);
  // Staging it makes its blob one capture never checked: still read.
  git(repo, {"add", "dirty.py"});
  EXPECT_EQ(changed_since_capture(repo, manifest), none);
  write_file(repo / "dirty.py", "y = 4\n");
  git(repo, {"add", "dirty.py"});
  EXPECT_EQ(changed_since_capture(repo, manifest), dirty);

  // A file git is told not to compare is read whatever git says of it.
  for (const char* flag : {"--assume-unchanged", "--skip-worktree"}) {
    SCOPED_TRACE(flag);
    git(repo, {"update-index", flag, "flagged.py"});
    write_file(repo / "flagged.py", "f = 2\n");
    EXPECT_EQ(changed_since_capture(repo, manifest),
              (std::vector<std::string>{"dirty.py", "flagged.py"}));
    write_file(repo / "flagged.py", "f = 1\n");
    git(repo, {"update-index", std::string(flag).replace(2, 0, "no-"), "flagged.py"});
  }

  // The clean file is not read: bytes swapped behind stat data git finds
  // unchanged (same size, same time) go unseen, until its time changes.
  write_file(repo / "clean.py", "x = 9\n");
  fs::last_write_time(repo / "clean.py", past);
  EXPECT_EQ(changed_since_capture(repo, manifest), dirty);
  fs::last_write_time(repo / "clean.py", past + std::chrono::seconds(1));
  EXPECT_EQ(changed_since_capture(repo, manifest),
            (std::vector<std::string>{"clean.py", "dirty.py"}));
}

// Capture with the vouchers of an earlier capture neither reads nor copies
// what git vouches for, unless git was told not to compare the file;
// captured_bytes() gives a stage the bytes capture took, from the work tree
// while it still holds them, else from git's object store.
TEST(CaptureSources, TakesWhatGitVouchesForWithoutReadingIt) {
  ScratchDir dir;
  fs::path repo = dir / "repo";
  make_git_repo(repo, {{"clean.py", "x = 1\n"},
                       {"dirty.py", "y = 1\n"},
                       {"staged.py", "z = 1\n"},
                       {"assumed.py", "a = 1\n"},
                       {"skipped.py", "s = 1\n"}});
  git(repo, {"config", "core.trustctime", "false"});
  const auto past = fs::last_write_time(repo / "clean.py") - std::chrono::hours(1);
  fs::last_write_time(repo / "clean.py", past);
  git(repo, {"update-index", "--refresh"});
  const SourceVouchers vouchers = vouchers_of(capture_sources(repo, dir / "first"));
  ASSERT_EQ(vouchers.size(), 5u);

  write_file(repo / "dirty.py", "y = 2\n");
  write_file(repo / "staged.py", "z = 2\n");
  git(repo, {"add", "staged.py"});
  git(repo, {"update-index", "--assume-unchanged", "assumed.py"});
  write_file(repo / "assumed.py", "a = 2\n");
  git(repo, {"update-index", "--skip-worktree", "skipped.py"});
  write_file(repo / "skipped.py", "s = 2\n");
  // Bytes swapped behind stat data git finds unchanged: only a capture
  // that does not read the file misses them.
  write_file(repo / "clean.py", "x = 9\n");
  fs::last_write_time(repo / "clean.py", past);
  SourceManifest manifest = capture_sources(repo, dir / "second", vouchers);

  ASSERT_EQ(manifest.entries.size(), 5u);
  const CapturedFile& assumed = manifest.entries[0];
  const CapturedFile& clean = manifest.entries[1];
  EXPECT_EQ(assumed.file_hash, sha256_hex("a = 2\n"));
  EXPECT_EQ(assumed.blob_id, std::nullopt);
  EXPECT_EQ(clean.file_hash, sha256_hex("x = 1\n"));
  EXPECT_EQ(clean.blob_id, vouchers.at("clean.py").blob_id);
  EXPECT_EQ(clean.source_path, std::nullopt);
  EXPECT_EQ(manifest.entries[2].file_hash, sha256_hex("y = 2\n"));
  EXPECT_EQ(manifest.entries[2].blob_id, std::nullopt);
  EXPECT_EQ(manifest.entries[3].file_hash, sha256_hex("s = 2\n"));
  EXPECT_EQ(manifest.entries[4].file_hash, sha256_hex("z = 2\n"));
  EXPECT_NE(manifest.entries[4].blob_id, vouchers.at("staged.py").blob_id);
  // Only the files whose bytes git's index does not hold are copied.
  EXPECT_EQ(read_file(dir / "second/00000001.src"), "a = 2\n");
  EXPECT_EQ(read_file(dir / "second/00000002.src"), "y = 2\n");
  EXPECT_EQ(read_file(dir / "second/00000003.src"), "s = 2\n");
  EXPECT_FALSE(fs::exists(dir / "second/00000004.src"));

  // What the work tree holds of a vouched file now is not what capture
  // took: the blob is.
  EXPECT_EQ(captured_bytes(repo, clean), "x = 1\n");
  fs::remove(repo / "clean.py");
  EXPECT_EQ(captured_bytes(repo, clean), "x = 1\n");
  EXPECT_EQ(captured_bytes(repo, manifest.entries[2]), "y = 2\n");
  copy_vouched_sources(repo, manifest, dir / "second");
  ASSERT_TRUE(manifest.entries[1].source_path);
  EXPECT_EQ(read_file(*manifest.entries[1].source_path), "x = 1\n");
  EXPECT_EQ(manifest.entries[2].source_path, dir / "second/00000002.src");

  // Bytes neither the work tree nor the object store holds any more.
  CapturedFile pruned = clean;
  pruned.source_path.reset();
  pruned.blob_id = std::string(40, '0');
  EXPECT_THROW(captured_bytes(repo, pruned), SourceChangedError);
}

// Vouchers survive a round trip through their file; a file that is not
// whole or not theirs yields none.
TEST(SourceVouchers, StoredWholeOrNotAtAll) {
  ScratchDir dir;
  fs::path repo = dir / "repo";
  make_git_repo(repo, {{"a b\tc.py", "a = 1\n"}, {"README.md", "r\n"}, {"d.go", "package d\n"}});
  const SourceManifest manifest = capture_sources(repo, dir / "scratch");
  const fs::path stored = dir / "vouchers";
  write_source_vouchers(stored, manifest);
  const SourceVouchers read = read_source_vouchers(stored);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read.at("a b\tc.py").file_hash, sha256_hex("a = 1\n"));
  EXPECT_EQ(read.at("d.go").blob_id, manifest.entries[2].blob_id);

  const std::string whole = read_file(stored);
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"missing", ""},
      {"cut short", whole.substr(0, whole.size() - 1)},
      {"a field lost", whole.substr(0, whole.rfind('\0', whole.size() - 2) + 1)},
      {"another layout", "dravik source vouchers 2" + whole.substr(whole.find('\0'))},
      {"not a hash", whole.substr(0, whole.size() - 3) + "zz\0"},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    fs::remove(stored);
    if (!bytes.empty()) write_file(stored, bytes);
    EXPECT_TRUE(read_source_vouchers(stored).empty());
  }

  // A damaged file is replaced; one that holds the vouchers already is left
  // as it stands.
  write_source_vouchers(stored, manifest);
  EXPECT_EQ(read_file(stored), whole);
  const auto written = fs::last_write_time(stored);
  fs::last_write_time(stored, written - std::chrono::hours(1));
  write_source_vouchers(stored, manifest);
  EXPECT_EQ(fs::last_write_time(stored), written - std::chrono::hours(1));
}

}  // namespace
}  // namespace dravik::declbase
