// What the controller pages' tests share: the pages fixture with binding
// files in the temporary folder, fake connected pads in the shell's table,
// and ways to reach items by their id path, to pick from an open combo and
// to click a line of a list.
#pragma once

#include <initializer_list>
#include <string>

#include "host/launcher_binds/launcher_binds.h"
#include "launcher/platform/launcher_gamepads.h"
#include "pages_fixture.h"

inline constexpr const char* kGuidA = "03000000de280000ff11000001000000";
inline constexpr const char* kGuidB = "030000005e0400008e02000010010000";
inline constexpr const char* kGuidC = "050000004c050000c405000000010000";

class ControllerTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        info.offers_pad_modes = 1;
        info.offers_analog = 1;
        g_pad_count = 0;
    }
    void TearDown() override {
        g_pad_count = 0;
        g_launcher_config_path = g_launcher_keybinds_path = nullptr;
        PagesTest::TearDown();
    }
    static bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
    // The binding stores over config.ini, keybinds.ini and input.ini here.
    void load_binds(LauncherModel& lm, const std::string& pads = "") {
        config_ = (root / "config.ini").string();
        keybinds_ = (root / "keybinds.ini").string();
        if (!pads.empty()) std::ofstream(root / "input.ini") << pads;
        launcher_binds_load(&lm, config_.c_str(), keybinds_.c_str());
    }
    // A connected pad in the shell's table.
    static void connect(uint32_t id, const char* name, const char* guid, bool gyro = false, float rate = 0.0f) {
        LauncherGamepadInfo& p = g_pads[g_pad_count++];
        p = LauncherGamepadInfo{};
        p.id = id;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        std::snprintf(p.guid, sizeof p.guid, "%s", guid);
        p.gyro_valid = gyro;
        p.gyro_z = rate;
    }
    // Queues a click of the item reached through `path` (pushed ids, then
    // the item's label) in the window whose name holds `window_part`.
    static bool activate_path(const char* window_part, std::initializer_list<const char*> path) {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (std::string(w->Name).find(window_part) == std::string::npos) continue;
            ImGuiID id = w->ID;
            for (const char* part : path) id = ImHashStr(part, 0, id);
            ImGui::ActivateItemByID(id);
            return true;
        }
        return false;
    }
    // Opens the combo `label` that `draw` shows (two frames).
    template <class F>
    void open_combo(F draw, const char* label = "##padtype") {
        frame(draw);
        ImGuiWindow* host = window_named("##host");
        ImGui::ActivateItemByID(host->GetID(label));
        frame(draw);
    }
    // Queues a click of `label` in the open combo.
    static void activate_in_popup(const char* label) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).rfind("##Combo_", 0) == 0 && w->Active)
                ImGui::ActivateItemByID(ImHashStr(label, 0, w->ID));
    }
    // A mouse click (press and release over two frames) on line `line`
    // (from 0) of a list drawn from the top of the host window.
    template <class F>
    void click_line(F draw, int32_t line) {
        frame(draw);
        const ImGuiWindow* host = window_named("##host");
        const float step = ImGui::GetTextLineHeightWithSpacing();
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(host->ContentRegionRect.Min.x + 20.0f,
                            host->ContentRegionRect.Min.y + step * (static_cast<float>(line) + 0.5f));
        frame(draw);
        io.AddMouseButtonEvent(0, true);
        frame(draw);
        io.AddMouseButtonEvent(0, false);
        frame(draw);
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        frame(draw);
    }
    std::string config_, keybinds_;
};
