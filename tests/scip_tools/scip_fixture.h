// A converted SCIP database made by the real tools: two tiny projects (one
// TypeScript, one Python) written into a scratch directory, indexed with
// scip-typescript and scip-python, and converted with `scip expt-convert`.
// The tools must be on PATH (setup.sh installs them into $PREFIX/bin).
#pragma once

#include <filesystem>

namespace dravik::testkit {

struct ScipFixture {
  std::filesystem::path typescript_index;  // index.scip as the indexer wrote it
  std::filesystem::path typescript_db;     // its conversion
  std::filesystem::path python_index;
  std::filesystem::path python_db;
};

// The fixture of this process, built on first use in a scratch directory
// that is removed at exit. Throws std::runtime_error with the failing tool's
// output.
const ScipFixture& shared_scip_fixture();

}  // namespace dravik::testkit
