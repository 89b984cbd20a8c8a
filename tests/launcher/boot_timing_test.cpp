// Boot timing marks and the text lookup.
#include "launcher/platform/boot_timing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "platform/plat_env.h"

namespace {

// Null unsets a variable, while an empty string sets it to nothing, a difference SwitchRule
// depends on. Both resets must follow the environment changes and precede the first mark, or a
// value cached by an earlier case would decide this one.
std::string marks(const char* launcher, const char* ruv, std::initializer_list<const char*> labels) {
    if (launcher) setenv("PSX_LAUNCHER_BOOT_TIMING", launcher, 1);
    else unsetenv("PSX_LAUNCHER_BOOT_TIMING");
    if (ruv) setenv("RUV_BOOT_TIMING", ruv, 1);
    else unsetenv("RUV_BOOT_TIMING");
    plat_env_reset_cache();
    launcher_boot_timing_reset();
    testing::internal::CaptureStderr();
    for (const char* l : labels) launcher_boot_timing_mark(l);
    return testing::internal::GetCapturedStderr();
}

TEST(LauncherBootTiming, PrintsEachMarkOnOneTimeLine) {
    const std::string out = marks("1", nullptr, {"host:main_enter", nullptr, ""});
    // The columns are padded with spaces, so only the shape of the numbers is matched. The one
    // group captures the label up to the line end.
    const std::regex line("\\[boot-timing\\] \\+ *[0-9]+\\.[0-9] ms  total +[0-9]+\\.[0-9] ms  ([^\n]*)\n");
    std::sregex_iterator it(out.begin(), out.end(), line), end;
    std::vector<std::string> labels;
    for (; it != end; ++it) labels.push_back((*it)[1]);
    // Null and empty labels still print a line, with "?" as the label.
    EXPECT_EQ(labels, std::vector<std::string>({"host:main_enter", "?", "?"})) << out;
    EXPECT_EQ(out.rfind("[boot-timing] +    0.0 ms  total     0.0 ms  host:main_enter\n", 0), 0u) << out;
}

TEST(LauncherBootTiming, SwitchRule) {
    struct Case {
        const char* launcher;
        const char* ruv;
        // A launcher value that is not empty decides alone: "0" beats "1" and "yes" beats "0".
        // Unset or empty leaves the choice to the second variable.
        bool on;
    } cases[] = {{"0", "1", false}, {"", "1", true},     {nullptr, "1", true}, {nullptr, nullptr, false},
                 {"yes", "0", true}, {"", "", false},    {nullptr, "0", false}};
    for (const Case& c : cases)
        EXPECT_EQ(!marks(c.launcher, c.ruv, {"m"}).empty(), c.on)
            << (c.launcher ? c.launcher : "unset") << " / " << (c.ruv ? c.ruv : "unset");
    unsetenv("PSX_LAUNCHER_BOOT_TIMING");
    unsetenv("RUV_BOOT_TIMING");
    plat_env_reset_cache();
    launcher_boot_timing_reset();
}

TEST(LauncherText, LookupReturnsTheTextAndEnglish) {
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
    const char* t = "Play";
    // Compares pointers, not text: the lookup returns the caller's own string.
    EXPECT_EQ(launcher_i18n_text(t), t);
    EXPECT_STREQ(launcher_i18n_language(), "en");
}

}  // namespace
