/*
 * Checks the audit that compares the plug-in ids registered in the process with those declared by
 * manifests below a list of folders. The fixture registers two activation plug-ins and one
 * override marker, and the tests write manifests into a temporary directory before running the
 * audit. The result has ids on both sides of the comparison, a count of manifests read, and errors
 * that do not stop the walk.
 */
#include "mods/mod_plugins/mod_plugin_audit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mods/mod_packages/store_fixture.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;
using namespace QuelvaronV4;

namespace mod_plugin_audit_test {

namespace {

using Texts = std::vector<std::string>;

std::string binding(const std::string& plugin) {
    return "\n[[target]]\ngame_id = \"*\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n\n[[plugin]]\n"
           "feature = \"main\"\nid = \"" + plugin + "\"\n";
}

// Does nothing because the audit looks at registrations and does not need a callback to run.
void activate() {}

class ModPluginAuditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        root_ = fs::path(dir_.path());
        mod_clear_plugins();
        ASSERT_TRUE(mod_register_activation_plugin("psx.pgxp", activate));
        ASSERT_TRUE(mod_register_activation_plugin("psx.bezel", activate));
        ASSERT_TRUE(mod_register_function_override_marker("title.code"));
    }
    void TearDown() override { mod_clear_plugins(); }
    void manifest(const fs::path& folder, const std::string& text, const char* name = "manifest.toml") {
        mod_test::write_text(root_ / folder / name, text);
    }

    TempDir dir_;
    fs::path root_;
};

}  // namespace

TEST_F(ModPluginAuditTest, NoFoldersLeaveEveryRegisteredIdUndeclared) {
    const ModPluginAudit audit = mod_audit_registered_plugins({});
    // The marker title.code is registered as well but is not reported as undeclared. The ids come
    // back sorted, not in registration order.
    EXPECT_EQ(audit.undeclared_ids, (Texts{"psx.bezel", "psx.pgxp"}));
    EXPECT_TRUE(audit.declared_ids.empty());
    EXPECT_TRUE(audit.manifest_errors.empty());
    EXPECT_EQ(audit.manifest_count, 0u);
}

TEST_F(ModPluginAuditTest, WalksEveryDepthAndCollectsIds) {
    manifest("a/b/c/d/e", mod_test::manifest_text("deep", "1.0.0", binding("psx.pgxp")));
    manifest("x", mod_test::manifest_text("twice", "1.0.0", binding("psx.pgxp")));
    manifest("y", mod_test::manifest_text("other", "1.0.0", binding("psx.unregistered")));
    // The capital M keeps this file from being taken as a manifest, so psx.bezel stays undeclared
    // below.
    manifest("z", mod_test::manifest_text("cased", "1.0.0", binding("psx.bezel")), "Manifest.toml");
    manifest("bad", "not toml [");
    mod_test::write_text(root_ / "file.txt", "x");

    const std::string missing = (root_ / "missing").string();
    const ModPluginAudit audit =
        mod_audit_registered_plugins({missing, root_.string(), (root_ / "file.txt").string()});
    // deep, twice and other are counted; the unreadable manifest in bad is not.
    EXPECT_EQ(audit.manifest_count, 3u);
    // psx.pgxp is declared by two manifests but listed once, and a declared id need not be
    // registered.
    EXPECT_EQ(audit.declared_ids, (Texts{"psx.pgxp", "psx.unregistered"}));
    EXPECT_EQ(audit.undeclared_ids, Texts{"psx.bezel"});
    ASSERT_EQ(audit.manifest_errors.size(), 3u);
    EXPECT_EQ(audit.manifest_errors[0], missing + ": not a directory");
    const std::string bad = (root_ / "bad" / "manifest.toml").string();
    // rfind with position 0 tests for a prefix. The path occurs twice, and the parser's own
    // wording after it is left open.
    EXPECT_EQ(audit.manifest_errors[1].rfind(bad + ": " + bad + ": ", 0), 0u) << audit.manifest_errors[1];
    EXPECT_EQ(audit.manifest_errors[2], (root_ / "file.txt").string() + ": not a directory");
}

}  // namespace mod_plugin_audit_test
