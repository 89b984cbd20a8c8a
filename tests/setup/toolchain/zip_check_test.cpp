/*
 * Checks the two guards around unpacking an archive: zip_members_stay_inside() judges member names
 * before extraction, and tree_links_stay_inside() judges symlinks in a tree on disk. Both report
 * the offender through bad.
 */
#include "setup/toolchain/zip_check.h"

#include <gtest/gtest.h>

#include <string>

#include "setup/toolchain/toolchain_fixture.h"
#include "unsafe_zip_names.h"

using namespace setup_host_test;

using ZipCheck = ToolchainTest;

TEST_F(ZipCheck, RefusesMembersThatWouldLandOutside) {
    make_pack(root_ / "pack");
    const fs::path good = root_ / "good.zip";
    // Two dots within a name, as in a..b.txt, are no step to the parent folder.
    make_zip(good, {"tree", (root_ / "pack").string(), "cmake-clang-v1/", "file", "docs/a..b.txt",
                    "dots are fine"});
    std::string bad;
    EXPECT_TRUE(zip_members_stay_inside(good.string(), &bad)) << bad;

    for (const char* name : zip_names::kLeavingNames) {
        const fs::path zip = root_ / "bad.zip";
        make_zip(zip, {"file", "pack/ok", "x", "file", name, "x"});
        // Cleared so a name left from the previous round cannot satisfy the check.
        bad.clear();
        EXPECT_FALSE(zip_members_stay_inside(zip.string(), &bad)) << name;
        EXPECT_EQ(bad, name);
    }

    write_text(root_ / "not.zip", "PK but not really");
    EXPECT_FALSE(zip_members_stay_inside((root_ / "not.zip").string(), &bad));
    EXPECT_EQ(bad, "the archive's directory cannot be read");
    EXPECT_FALSE(zip_members_stay_inside((root_ / "missing.zip").string(), &bad));
}

TEST_F(ZipCheck, RefusesLinksThatLeadOutside) {
    const fs::path tree = root_ / "staging";
    make_pack(tree / "pack");
    // Resolved from the link's own folder, this climbs to staging and returns to pack/bin, so it
    // stays inside despite the dots.
    fs::create_directory_symlink("../pack/bin", tree / "pack" / "lib");
    fs::create_symlink("bin/cmake", tree / "pack" / "cmake-here");
    std::string bad;
    EXPECT_TRUE(tree_links_stay_inside(tree.string(), &bad)) << bad;

    // From pack, two steps up leave staging.
    fs::create_symlink("../../outside", tree / "pack" / "escape");
    EXPECT_FALSE(tree_links_stay_inside(tree.string(), &bad));
    EXPECT_EQ(bad, "pack/escape");
    fs::remove(tree / "pack" / "escape");
    fs::create_symlink("/usr/bin/cmake", tree / "pack" / "absolute");
    EXPECT_FALSE(tree_links_stay_inside(tree.string(), &bad));
    EXPECT_EQ(bad, "pack/absolute");
}
