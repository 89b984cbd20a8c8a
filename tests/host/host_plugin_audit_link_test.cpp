/*
 * Checks that the plug-ins linked into this program are registered by the time a test runs, and
 * that the audit mode started through argv counts the same set.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/host_startup.h"
#include "mods/mod_plugins/mod_plugin_registry.h"

TEST(HostPluginAuditLinkTest, RegisteredBeforeMainAndCountedByTheAudit) {
    // The program's eleven builtin plug-ins and this suite's own.
    const std::vector<std::string> expected{"psx.8mb-ram",         "psx.bezel",      "psx.cd-speed",
                                            "psx.crt-filter",      "psx.enhanced-audio", "psx.fast-loading",
                                            "psx.hd-textures",     "psx.image-filtering", "psx.internal-resolution",
                                            "psx.pgxp",            "psx.rewind",     "test.static-plugin"};
    // The comparison includes the order, so a new id belongs at its alphabetical place in the
    // list.
    EXPECT_EQ(QuelvaronV4::mod_registered_plugin_ids(), expected);

    const char* argv[] = {"quelvaron", "--audit-mod-plugins", "manifest.toml"};
    testing::internal::CaptureStdout();
    host_startup_plugin_audit(3, const_cast<char**>(argv));
    const std::string report = testing::internal::GetCapturedStdout();
    // Eleven builtin ids and one from the suite make 12. The audit's verdict is not checked here.
    EXPECT_NE(report.find("12 registered id(s)"), std::string::npos) << report;
}
