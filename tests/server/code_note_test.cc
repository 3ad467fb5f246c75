// The code note: which files of an answer gave no source lines, and why.
#include <gtest/gtest.h>

#include "dravik/base/hash.h"
#include "dravik/base/sqlite.h"
#include "dravik/declbase/schema.h"
#include "dravik/server/code_context.h"
#include "scratch.h"

namespace dravik::server {
namespace {

// A file edited since the snapshot may come back with the next run; one whose
// bytes the snapshot never recorded (a stub the syntax layer left out) will
// not, and the note says which is which.
TEST(CodeNote, TellsWhyFilesGiveNoLinesAndWhetherIndexingBringsThem) {
  testkit::ScratchDir dir;
  testkit::write_file(dir / "repo/kept.py", "x = 1\n");
  testkit::write_file(dir / "repo/edited.py", "y = 2  # edited\n");
  testkit::write_file(dir / "repo/stub.pyi", "def f() -> int: ...\n");
  auto db = sqlite::Database::open(":memory:");
  db.exec(declbase::SYNTAX_SCHEMA);
  auto insert = db.prepare(
      "INSERT INTO syntax_files (file_path, file_hash, in_scope, state) VALUES (?, ?, 1, ?)");
  for (const auto& [path, hash, state] :
       {std::tuple<std::string, std::optional<std::string>, std::string>{
            "kept.py", sha256_hex("x = 1\n"), "parsed"},
        {"edited.py", sha256_hex("y = 2\n"), "parsed"},
        {"stub.pyi", std::nullopt, "unsupported"}}) {
    insert.reset();
    insert.bind_all(path, hash, state);
    insert.step();
  }
  RepoSnapshot snapshot;
  snapshot.repo.path = (dir / "repo").string();
  snapshot.has_syntax = true;

  CodeContext code(snapshot, db);
  EXPECT_EQ(code.code_line("kept.py", 0), "x = 1");
  Json answer = Json::object();
  code.add_note(answer);
  EXPECT_FALSE(answer.contains("codeNote"));

  EXPECT_EQ(code.code_line("edited.py", 0), std::nullopt);
  EXPECT_EQ(code.code_line("stub.pyi", 0), std::nullopt);
  code.add_note(answer);
  const std::string note = answer["codeNote"];
  EXPECT_TRUE(
      note.starts_with("no code lines for 1 file that changed or went since the snapshot "
                       "was taken — indexRepo reads them again"))
      << note;
  EXPECT_TRUE(
      note.ends_with("; nor for 1 file whose bytes the snapshot does not record (files the "
                     "syntax layer left out), which indexing again does not change"))
      << note;
}

}  // namespace
}  // namespace dravik::server
