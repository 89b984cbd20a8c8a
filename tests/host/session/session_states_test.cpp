// The save-state disc scope a session stores its slots under.
#include <gtest/gtest.h>

#include "host/command_line.h"
#include "host/session/session_states.h"
#include "setup/disc/disc_roster.h"

namespace {

TEST(SessionStates, DiscScope) {
    struct Case {
        size_t listed;
        std::vector<int32_t> program;
        int32_t selected;
        int32_t scope;
    } const cases[] = {
        {1, {}, 1, 0},      // one disc: no scope
        {0, {}, 0, 0},      // no list
        {3, {}, 2, 2},      // the selected disc of a set
        {2, {2, 3}, 2, 3},  // the program disc at the selected position
        {2, {2, 3}, 5, 2},  // outside the program's discs: its first
        {2, {2, 3}, 0, 2},
    };
    for (const Case& c : cases) {
        HostStartupOptions o;
        o.config.launcher_discs.assign(c.listed, "disc.cue");
        o.selected_disc = c.selected;
        g_program_discs = c.program;
        EXPECT_EQ(host_session_state_disc_scope(&o), c.scope)
            << c.listed << " listed, selected " << c.selected << ", " << c.program.size() << " program discs";
    }
    g_program_discs.clear();
}

}  // namespace
