// Compiler back-end resolution and the code provider.
#include "runtime/execution/overlay/overlay_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "fakes/overlay/l2_fakes.h"
#include "platform/plat_env.h"

namespace {

// One resolution case: the two inputs that can name a back end, the toolchain flag, and the tier
// and logged name they must give.
struct ResolveRow {
    const char* request;  // null: none configured
    // Wins over request when it holds a known name, "auto" included; an empty or unknown value
    // such as "msvc" leaves request in force.
    const char* env;      // PSX_OVERLAY_BACKEND, null: unset
    // Decides only the "auto" rows: 1 gives gcc, 0 gives tcc. An explicit "gcc" stays gcc even
    // with 0.
    int gcc_toolchain;
    int effective;
    // The choice after the override but before the toolchain is weighed, so an unknown request
    // such as "clang" is logged as "auto".
    const char* want;
};

const ResolveRow kRows[] = {
    {nullptr, nullptr, 1, kOverlayBackendGcc, "auto"},
    {nullptr, nullptr, 0, kOverlayBackendTcc, "auto"},
    {"", nullptr, 1, kOverlayBackendGcc, "auto"},
    {"gcc", nullptr, 0, kOverlayBackendGcc, "gcc"},
    {"tcc", nullptr, 1, kOverlayBackendTcc, "tcc"},
    {"auto-no-gcc", nullptr, 1, kOverlayBackendTcc, "auto-no-gcc"},
    {"clang", nullptr, 1, kOverlayBackendGcc, "auto"},
    {"gcc", "tcc", 1, kOverlayBackendTcc, "tcc"},
    {"tcc", "gcc", 0, kOverlayBackendGcc, "gcc"},
    {"gcc", "auto-no-gcc", 1, kOverlayBackendTcc, "auto-no-gcc"},
    {"gcc", "auto", 0, kOverlayBackendTcc, "auto"},
    {"tcc", "auto", 1, kOverlayBackendGcc, "auto"},
    {"tcc", "msvc", 1, kOverlayBackendTcc, "tcc"},
    {"auto-no-gcc", "", 1, kOverlayBackendTcc, "auto-no-gcc"},
};

class BackendResolve : public ::testing::TestWithParam<ResolveRow> {};

TEST_P(BackendResolve, PicksTheTierAndLogsTheChoice) {
    const ResolveRow& row = GetParam();
    if (row.env)
        setenv("PSX_OVERLAY_BACKEND", row.env, 1);
    else
        unsetenv("PSX_OVERLAY_BACKEND");
    // The variable has just changed, so a value cached for the previous row must not answer for
    // this one.
    plat_env_reset_cache();
    overlay_backend_reset();
    EXPECT_EQ(overlay_backend_active(), 0);
    EXPECT_EQ(overlay_backend_resolve(row.request, row.gcc_toolchain), row.effective);
    EXPECT_EQ(overlay_backend_active(), row.effective);
    // For request "gcc", variable "auto" and no toolchain this gives "backend resolved: want=auto
    // effective=tcc (gcc_toolchain=0)".
    const std::string expected = std::string("backend resolved: want=") + row.want +
                                 " effective=" + overlay_backend_name(row.effective) +
                                 " (gcc_toolchain=" + std::to_string(row.gcc_toolchain) + ")";
    EXPECT_EQ(overlay_backend_message(), expected);
    // Keeps the row's override from reaching tests that run later in the same process.
    unsetenv("PSX_OVERLAY_BACKEND");
    plat_env_reset_cache();
}

INSTANTIATE_TEST_SUITE_P(Rows, BackendResolve, ::testing::ValuesIn(kRows));

TEST(OverlayBackend, NamesEveryKind) {
    EXPECT_STREQ(overlay_backend_name(kOverlayBackendGcc), "gcc");
    EXPECT_STREQ(overlay_backend_name(kOverlayBackendTcc), "tcc");
    EXPECT_STREQ(overlay_backend_name(kOverlayBackendAutoNoGcc), "auto-no-gcc");
    EXPECT_STREQ(overlay_backend_name(kOverlayBackendAuto), "auto");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
}

TEST(OverlayBackend, ProviderIsTheGccOneBeforeAndAfterInitialisation) {
    overlay_backend_reset();
    const CodeProviderOps* before = code_provider_active();
    ASSERT_NE(before, nullptr);
    EXPECT_STREQ(before->name, "gcc");
    EXPECT_EQ(before->reserved, nullptr);
    // Starts the fake afresh, so the poll count of 1 below comes from the single call made through
    // the provider.
    l2_autocompile() = L2Autocompile{};
    l2_autocompile().busy = 1;
    before->autocompile_poll_main();
    EXPECT_EQ(before->autocompile_busy(), 1);
    EXPECT_EQ(before->autocompile_request(), 1);
    EXPECT_EQ(l2_autocompile().polls, 1);
    // Initialising with "tcc" moves the active back end but leaves the provider table the same
    // object, so a pointer fetched earlier still matches.
    code_provider_init("tcc", 1);
    EXPECT_EQ(code_provider_active(), before);
    EXPECT_EQ(overlay_backend_active(), kOverlayBackendTcc);
}

}  // namespace
