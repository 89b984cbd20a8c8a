// The lobby room's dialogs in renderer-less ImGui frames: the scripted
// netplay table with the room's settings and mod plan slots, a fake mod
// provider and a scripted desktop picker; items are clicked or typed into
// by their ImGui ids.
#pragma once

#include <cfloat>
#include <initializer_list>
#include <string>

#include "launcher/netplay/lobby_dialogs.h"
#include "launcher/netplay/lobby_files.h"
#include "launcher/netplay/netplay_fixture.h"
#include "launcher/pages/builtin_picker.h"
#include "launcher/pages/fake_mod_provider.h"

namespace {

class LobbyRoomTest : public NetplayFrameTest {
protected:
    void SetUp() override {
        NetplayFrameTest::SetUp();
        fake.room_table(table);
        model.mods = mods.table();
        lobby_files_reset_for_test();
        lobby_dialogs_reset_for_test();
        desktop.install();
    }
    void TearDown() override {
        FakeDesktop::uninstall();
        g_picker = BuiltinPickerState{};
        NetplayFrameTest::TearDown();
    }
    // The id of an item of the window whose name starts with `window`
    // (a child window's name is "parent/child_XXXXXXXX"), under the pushed
    // ids `path`, the item's label last.
    static ImGuiID item_id(const char* window, std::initializer_list<const char*> path) {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (std::string(w->Name).rfind(window, 0) != 0) continue;
            ImGuiID id = w->ID;
            for (const char* part : path) id = ImHashStr(part, 0, id);
            return id;
        }
        return 0;
    }
    // Presses the item (a button or a checkbox) on the next frame of `draw`.
    template <class F>
    void click(F draw, const char* window, std::initializer_list<const char*> path) {
        ImGui::ActivateItemByID(item_id(window, path));
        frame(draw);
        frame(draw);
    }
    // Where the mouse hovers item `path` of `window` (disabled items too):
    // the mouse sweeps the window, one frame a point; (-1, -1) when never.
    template <class F>
    ImVec2 find_item(F draw, const char* window, std::initializer_list<const char*> path) {
        ImGuiIO& io = ImGui::GetIO();
        const ImGuiID id = item_id(window, path);
        ImGuiWindow* w = ImGui::FindWindowByID(item_id(window, {}));
        ImVec2 found(-1, -1);
        for (float y = w ? w->Pos.y + 2 : 0; w && y < w->Pos.y + w->Size.y && found.x < 0; y += 6)
            for (float x = w->Pos.x + 2; x < w->Pos.x + w->Size.x; x += 10) {
                io.AddMousePosEvent(x, y);
                frame(draw);
                if (GImGui->HoveredId != id) continue;
                found = ImVec2(x, y);
                break;
            }
        EXPECT_GE(found.x, 0.0f) << "not found in " << window;
        return found;
    }
    void mouse_away() { ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX); }
    // Clicks a number field, types `text` over its whole value and ends
    // with Enter, as a player would.
    template <class F>
    void type(F draw, const char* window, std::initializer_list<const char*> path, const char* text) {
        ImGuiIO& io = ImGui::GetIO();
        const ImVec2 at = find_item(draw, window, path);
        io.AddMouseButtonEvent(0, true);
        frame(draw);
        io.AddMouseButtonEvent(0, false);
        frame(draw);
        io.AddMousePosEvent(at.x, at.y);
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        frame(draw);
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        io.AddInputCharactersUTF8(text);
        frame(draw);
        io.AddKeyEvent(ImGuiKey_Enter, true);
        frame(draw);
        io.AddKeyEvent(ImGuiKey_Enter, false);
        mouse_away();
        frame(draw);
        frame(draw);
    }
    // The tooltip of item `path` of `window` once the mouse rested on it
    // past the normal delay.
    template <class F>
    std::string tooltip(F draw, const char* window, std::initializer_list<const char*> path) {
        ImGuiIO& io = ImGui::GetIO();
        find_item(draw, window, path);
        io.DeltaTime = 0.5f;
        frame(draw);
        const std::string text = frame(draw);
        io.DeltaTime = 1.0f / 60.0f;
        mouse_away();
        frame(draw);
        return text;
    }
    FakeModProvider mods;
    FakeDesktop desktop;
};

}  // namespace
