#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/host_startup.h"
#include "mods/mod_plugins/mod_plugin_registry.h"

TEST(HostPluginAuditLinkTest, RegisteredBeforeMainAndCountedByTheAudit) {
    EXPECT_EQ(QuelvaronV4::mod_registered_plugin_ids(), std::vector<std::string>{"test.static-plugin"});

    const char* argv[] = {"quelvaron", "--audit-mod-plugins", "manifest.toml"};
    testing::internal::CaptureStdout();
    host_startup_plugin_audit(3, const_cast<char**>(argv));
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("1 registered id(s)"), std::string::npos) << report;
}
