#include "setup/codegen_host/rebuild_watch.h"

#include <gtest/gtest.h>

#include <string>

TEST(RebuildWatch, FollowsTheLogInPiecesAndNamesWhyItFailed) {
    RebuildWatch w;
    std::string pending;
    // A line may arrive in two pieces; the window's own lines are not the job's.
    rebuild_watch_feed(&w, &pending, "Waiting for Game to exit...\n[launcher] SDL runtime 3\n[3/1");
    EXPECT_EQ(w.status, "Waiting for Game to exit...");
    EXPECT_EQ(w.fraction, -1.0f);
    rebuild_watch_feed(&w, &pending, "2] Building C object a.o\n");
    EXPECT_EQ(w.status, "[3/12] Building C object a.o");
    EXPECT_FLOAT_EQ(w.fraction, 0.25f);
    EXPECT_EQ(w.tail.size(), 2u);
    EXPECT_EQ(rebuild_watch_failure(w, 1), "The rebuild failed (exit 1).");

    // The first error line, then the script's own sentence, then the code
    // generator's one-line reason, each preferred to the one before.
    const char* lines[][2] = {
        {"x.c:3:1: error: expected ';'\n", "The rebuild failed: x.c:3:1: error: expected ';'"},
        {"Build failed. Fix the errors above, then choose Rebuild.\n",
         "The rebuild failed: Build failed. Fix the errors above, then choose Rebuild."},
        {"rebuild: the build failed, the previous executable is kept: x.c:3:1: error: expected ';'\n",
         "The rebuild failed: x.c:3:1: error: expected ';'"},
        {"Build failed. Fix the errors above, then choose Rebuild.\n",
         "The rebuild failed: x.c:3:1: error: expected ';'"},
    };
    for (const auto& l : lines) {
        rebuild_watch_feed(&w, &pending, l[0]);
        EXPECT_EQ(rebuild_watch_failure(w, 1), l[1]) << l[0];
    }
    EXPECT_EQ(rebuild_watch_log_path("/p/_scratch/dorvik_deferred_rebuild.sh"), "/p/_scratch/dorvik_deferred_rebuild.log");
}
