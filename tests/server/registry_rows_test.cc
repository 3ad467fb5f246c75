#include "dravik/server/registry_rows.h"

#include <gtest/gtest.h>

#include "dravik/registry/registry.h"
#include "scratch.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;

// Rows are kept between calls, but every write to the registry, a row
// added, changed or removed, or the file replaced, is seen by the next call.
TEST(RegistryRows, EveryWriteIsSeenByTheNextCall) {
  testkit::ScratchDir scratch;
  const fs::path file = scratch / "registry.db";
  auto path_of = [&](std::string_view slug) -> std::optional<std::string> {
    const auto row = registry_row(file, slug);
    if (!row) return std::nullopt;
    return row->path;
  };
  EXPECT_EQ(path_of("app"), std::nullopt) << "no registry yet";
  {
    registry::Registry writer(file);
    EXPECT_EQ(path_of("app"), std::nullopt) << "no row yet";
    writer.upsert("app", "/src/app", "python", "abc", registry::RunStatus::indexed);
    EXPECT_EQ(path_of("app"), "/src/app");
    EXPECT_EQ(path_of("app"), "/src/app");
    EXPECT_EQ(path_of("lib"), std::nullopt) << "no such row among those kept";
    keep_registry_rows(file);  // as a session starts
    writer.upsert("lib", "/src/lib", "go", "abc", registry::RunStatus::indexed);
    EXPECT_EQ(path_of("lib"), "/src/lib");
    writer.upsert("app", "/src/moved", "python", "abd", registry::RunStatus::indexed);
    EXPECT_EQ(path_of("app"), "/src/moved");
    writer.forget("app");
    EXPECT_EQ(path_of("app"), std::nullopt);
  }
  fs::remove(file);
  registry::Registry(file).upsert("app", "/src/new", "go", "abe", registry::RunStatus::indexed);
  EXPECT_EQ(path_of("app"), "/src/new");
}

}  // namespace
}  // namespace dravik::server
