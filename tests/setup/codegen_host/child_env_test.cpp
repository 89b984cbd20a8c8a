/*
 * Sets a variable in the host's own settings and checks that started children see it while getenv
 * in this process keeps the old value.
 */
#include "setup/codegen_host/child_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "setup/setup_host_fixture.h"

using setup_host_test::SetupHostTest;

using ChildEnv = SetupHostTest;

namespace {

std::string child_sees(const std::vector<std::string>& env, const char* name) {
    plat_process p;
    std::string err, line;
    EXPECT_TRUE(
        plat_spawn({"sh", "-c", std::string("printf '%s' \"$") + name + "\""}, &env, "", {}, &p, &err))
        << err;
    plat_process_read_line(&p, &line, 30000);
    plat_process_close(&p);
    return line;
}

// The '=' is part of the match, so an entry QV_CHILD_ENV2=x would not count as QV_CHILD_ENV.
size_t entries_named(const std::vector<std::string>& env, const std::string& name) {
    return std::count_if(env.begin(), env.end(), [&](const std::string& e) {
        return e.compare(0, name.size() + 1, name + "=") == 0;
    });
}

}  // namespace

TEST_F(ChildEnv, HostSettingsReachChildrenButNeverThisProcess) {
    setenv("QV_CHILD_ENV", "ours", 1);
    EXPECT_EQ(host_env_text("QV_CHILD_ENV"), "ours");
    host_env_set("QV_CHILD_ENV", "for children");
    EXPECT_EQ(host_env_text("QV_CHILD_ENV"), "for children");
    EXPECT_STREQ(getenv("QV_CHILD_ENV"), "ours");

    const std::vector<std::string> env = host_child_environment();
    // The host's value must replace the inherited "ours"; two entries of one name would leave the
    // choice to the child.
    EXPECT_EQ(entries_named(env, "QV_CHILD_ENV"), 1u);
    EXPECT_EQ(child_sees(env, "QV_CHILD_ENV"), "for children");
    EXPECT_EQ(child_sees(host_child_environment_with("QV_CHILD_ENV", "once"), "QV_CHILD_ENV"), "once");
    // The value given for a single child was not stored.
    EXPECT_EQ(host_env_text("QV_CHILD_ENV"), "for children");

    // With the settings gone, lookups fall back to the process environment, and fail once that has
    // no entry either.
    host_env_clear();
    EXPECT_EQ(host_env_text("QV_CHILD_ENV"), "ours");
    unsetenv("QV_CHILD_ENV");
    std::string value;
    EXPECT_FALSE(host_env_get("QV_CHILD_ENV", &value));
}
