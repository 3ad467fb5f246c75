// The environment scip-python is told about: what python3 lists, without
// an installed copy of the repository's own packages.
#include "dravik/foreman/scip/python_environment.h"

#include <gtest/gtest.h>

#include "dravik/base/json.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

// The stub python3 prints a fixed distribution list. Only distributions with a file inside a
// listed package folder are expected to go: shop and shop-stubs ship files under shop/. shopping
// ships a top-level shop.py yet is kept, and "tests" matches nothing.
TEST(PythonEnvironment, LeavesOutTheDistributionsShippingTheProjectsPackages) {
  testkit::ScratchDir dir;
  testkit::write_program(dir / "bin", "python3",
                         R"(cat << 'EOF'
[{"name": "shop", "version": "2.0", "files": ["shop/__init__.py", "shop/cart.py"]},
 {"name": "shop-stubs", "version": "1.0", "files": ["shop/__init__.pyi"]},
 {"name": "shopping", "version": "1.0", "files": ["shopping/__init__.py", "shop.py"]},
 {"name": "attrs", "version": "24.3.0", "files": ["attr/__init__.py", "attrs/__init__.py"]}]
EOF
)");
  // /usr/bin and /bin stay on PATH after the stub so that its cat is still found.
  testkit::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  const std::optional<std::string> environment = python_environment({"shop", "tests"});
  ASSERT_TRUE(environment);
  std::vector<std::string> kept;
  for (const Json& dist : Json::parse(*environment)) kept.push_back(dist["name"]);
  EXPECT_EQ(kept, (std::vector<std::string>{"shopping", "attrs"}));

  // A python3 that fails is expected to give no environment at all, not an empty list.
  testkit::write_program(dir / "bin", "python3", "exit 1\n");
  EXPECT_EQ(python_environment({"shop"}), std::nullopt);
}

}  // namespace
}  // namespace dravik::foreman
