#include "setup/toolchain/python_discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "setup/codegen_host/child_env.h"
#include "setup/toolchain/toolchain_fixture.h"

using namespace setup_host_test;

using PythonDiscovery = ToolchainTest;

TEST_F(PythonDiscovery, TakesTheFirstUsableInterpreterInOrder) {
    char out[512];
    // A python3 on the search path that reports where it lives.
    write_script(root_ / "path" / "python3", "echo /usr/bin/python3\n");
    host_env_set("PATH", (root_ / "path").string());

    write_script(root_ / "Store" / "WindowsApps" / "python3", "");
    write_script(root_ / "named" / "python3", "");
    setenv("MORWEND_PYTHON", (root_ / "Store" / "WindowsApps" / "python3").c_str(), 1);
    setenv("PYTHON", (root_ / "named").c_str(), 1);  // a folder, not a file
    ASSERT_EQ(find_python(out, sizeof out), 1);
    EXPECT_STREQ(out, "/usr/bin/python3");

    // The pack's own interpreter, when its python folder holds only bin/python3.
    PackSpec spec;
    spec.python = true;
    make_pack(root_ / "pack", spec);
    setenv("MORWEND_TOOLCHAIN_DIR", (root_ / "pack").c_str(), 1);
    ASSERT_EQ(find_python(out, sizeof out), 1);
    EXPECT_EQ(fs::path(out), root_ / "pack" / "python" / "bin" / "python3");

    setenv("PYTHON", (root_ / "named" / "python3").c_str(), 1);
    ASSERT_EQ(find_python(out, sizeof out), 1);
    EXPECT_EQ(fs::path(out), root_ / "named" / "python3");
}

TEST_F(PythonDiscovery, FallsBackToTheBareNameThenFails) {
    char out[512];
    // The interpreter names a Store path: refused, and the bare name is left
    // for the children's search path.
    write_script(root_ / "WindowsApps" / "python3", "");
    write_script(root_ / "path" / "python3", "echo '" + (root_ / "WindowsApps" / "python3").string() + "'\n");
    host_env_set("PATH", (root_ / "path").string());
    ASSERT_EQ(find_python(out, sizeof out), 1);
    EXPECT_STREQ(out, "python3");

    host_env_set("PATH", (root_ / "nothing").string());
    EXPECT_EQ(find_python(out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}
