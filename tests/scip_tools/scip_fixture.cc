/*
 * Builds, once per process, the files the SCIP tests read. It writes a small TypeScript project
 * and a small Python project under a scratch root, indexes each with its SCIP indexer, and
 * converts each index into a database with `scip expt-convert`. make_scip_fixture fixes the order:
 * sources first, then indexes, then conversions, because each conversion reads the .scip file the
 * indexer just wrote. Every tool goes through run_tool, which turns a missing program or a
 * non-zero exit into std::runtime_error. shared_scip_fixture keeps the scratch directory and the
 * fixture in function-local statics, so every later caller reuses the same four paths.
 */
#include "scip_fixture.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "dravik/base/process.h"
#include "scratch.h"

namespace dravik::testkit {
namespace {

// Runs argv in cwd with a three-minute limit. A ProgramNotFound is rethrown as runtime_error with
// a hint about putting the tools on PATH. Any non-zero exit code throws with argv[0], the code,
// then the captured stdout followed by stderr.
void run_tool(const std::vector<std::string>& argv, const fs::path& cwd) {
  process::RunOptions options;
  options.cwd = cwd;
  options.timeout = std::chrono::minutes(3);
  process::ProcessResult result;
  try {
    result = process::run(argv, options);
  } catch (const process::ProgramNotFound& e) {
    throw std::runtime_error(
        std::string(e.what()) +
        " (./setup.sh installs the SCIP tools into $PREFIX/bin; put it on PATH)");
  }
  if (result.exit_code != 0) {
    throw std::runtime_error(argv[0] + " failed (" + std::to_string(result.exit_code) + "):\n" +
                             result.stdout_data + result.stderr_data);
  }
}

// The sources give the indexer a class with a method, a generic function that calls it, a function
// with two overload signatures and an implementation, and a second file that imports and uses two
// of them.
void write_typescript_project(const fs::path& dir) {
  write_file(dir / "package.json", R"({"name": "demo-app", "version": "1.2.3"})");
  write_file(dir / "tsconfig.json",
             R"({"compilerOptions": {"target": "es2020", "module": "commonjs", "strict": true},)"
             R"( "include": ["src"]})");
  write_file(dir / "src/greeter.ts",
             "export class UserService {\n"
             "  login(name: string): string {\n"
             "    return `hello ${name}`;\n"
             "  }\n"
             "}\n"
             "\n"
             "export function handleLogin<T>(svc: UserService, who: T): string {\n"
             "  return svc.login(String(who));\n"
             "}\n"
             "\n"
             "export function pick(a: string): string;\n"
             "export function pick(a: number): number;\n"
             "export function pick(a: any): any {\n"
             "  return a;\n"
             "}\n");
  write_file(dir / "src/main.ts",
             "import { UserService, handleLogin } from './greeter';\n"
             "\n"
             "const service = new UserService();\n"
             "console.log(handleLogin(service, 'ada'));\n");
}

// The empty __init__.py makes pkg a package. config.py holds a class with a method and a function
// that calls that method.
void write_python_project(const fs::path& dir) {
  write_file(dir / "pkg/__init__.py", "");
  write_file(dir / "pkg/config.py",
             "class Config:\n"
             "    def load(self, path):\n"
             "        return open(path).read()\n"
             "\n"
             "\n"
             "def handled(value):\n"
             "    config = Config()\n"
             "    return config.load(value)\n");
}

ScipFixture make_scip_fixture(const fs::path& root) {
  // The .scip and .db outputs sit directly under root, beside the ts and py project directories
  // rather than inside them.
  ScipFixture fx{root / "ts.scip", root / "ts.db", root / "py.scip", root / "py.db"};
  write_typescript_project(root / "ts");
  write_python_project(root / "py");
  run_tool({"scip-typescript", "index", "--cwd", (root / "ts").string(), "--no-progress-bar",
            "--output", fx.typescript_index.string()},
           root / "ts");
  run_tool({"scip-python", "index", "--cwd", (root / "py").string(), "--project-name", "demo-py",
            "--project-version", "0.1", "--output", fx.python_index.string()},
           root / "py");
  // Conversion starts only after both indexers succeeded. Each conversion reads the .scip path
  // stored in fx and writes the matching .db path.
  run_tool(
      {"scip", "expt-convert", "--output", fx.typescript_db.string(), fx.typescript_index.string()},
      root);
  run_tool({"scip", "expt-convert", "--output", fx.python_db.string(), fx.python_index.string()},
           root);
  return fx;
}

}  // namespace

const ScipFixture& shared_scip_fixture() {
  // ScratchDir is declared first, so it exists before the fixture is built inside it. If
  // make_scip_fixture throws, the static fixture stays uninitialised and the next call tries
  // again, as the language requires.
  static ScratchDir scratch;
  static const ScipFixture fixture = make_scip_fixture(scratch.path());
  return fixture;
}

}  // namespace dravik::testkit
