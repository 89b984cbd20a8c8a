// What the launcher pages' tests share: a temporary folder, a PlayStation
// launcher model built from a fake game info with a disc check answered by
// file name, fake textures (no GL), a recorder of the texts the pages pass
// through launcher_i18n_text (linked with --wrap), and a renderer-less ImGui
// frame with the page drawn in a fixed host window.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../imgui_test_context.h"
#include "imgui_internal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/game_page.h"
#include "launcher/platform/launcher_platform.h"

namespace fs = std::filesystem;

// Every text a page passed through launcher_i18n_text since the last clear.
std::set<std::string>& pages_texts();
// Disc check answers by file name (the rest of the record as given).
std::map<std::string, DorvikLauncherCDiscVerify>& pages_disc_answers();
int pages_disc_check(const char* path, DorvikLauncherCDiscVerify* out);
// Fake textures: the image's real size from its header, ids counting up.
LauncherTexture pages_fake_load(const char* path);
LauncherTexture pages_fake_from_rgba(const uint8_t* rgba, int32_t width, int32_t height);
void pages_fake_free(LauncherTexture* t);
int pages_fake_live(void);  // textures made and not freed
// A verified disc check answer with this serial.
inline DorvikLauncherCDiscVerify pages_disc(const char* serial) {
    DorvikLauncherCDiscVerify d{};
    std::snprintf(d.serial, sizeof d.serial, "%s", serial);
    std::snprintf(d.region, sizeof d.region, "%s", "NTSC-U");
    d.iso = 1;
    d.verdict = 1;
    return d;
}

// The window drawn this frame whose name holds `part` (child windows are
// named "parent/child_XXXXXXXX").
inline ImGuiWindow* window_named(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find(part) != std::string::npos && w->Active) return w;
    return nullptr;
}

class PagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quelvaron-pages-XXXXXX";
        root = mkdtemp(pattern);
        launcher_pages_set_texture_loaders(pages_fake_load, pages_fake_from_rgba, pages_fake_free);
        pages_disc_answers().clear();
        info.system_name = "PLAYSTATION";
        info.system_id = "psx";
        info.title = "Test Game";
        info.media_noun = "Disc";
        info.verify_disc = pages_disc_check;
    }
    void TearDown() override {
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
        launcher_pages_close();
        launcher_pages_set_texture_loaders(nullptr, nullptr, nullptr);
        fs::remove_all(root);
    }
    LauncherModel& model(const char* media = nullptr) {
        m.reset(new LauncherModel());
        launcher_model_init(m.get(), nullptr, &info, media);
        return *m;
    }
    std::string file(const std::string& name, size_t bytes = 1) {
        const fs::path p = root / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
        return p.string();
    }
    void open_imgui(float width = 1100, float height = 880) {
        launcher_test_imgui_open(&theme);
        ImGui::GetIO().DisplaySize = ImVec2(width, height);
    }
    // One frame with `draw` inside a full-size host window; returns the
    // texts it passed through launcher_i18n_text.
    template <class F>
    std::set<std::string> frame(F draw) {
        pages_texts().clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##host", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        ImGui::Render();
        return pages_texts();
    }
    // One frame with `draw` as frame() does, returning every text the
    // frame drew (labels, wrapped texts, tooltips), lines as drawn.
    template <class F>
    std::string drawn(F draw) {
        std::string out;
        frame([&] {
            ImGui::LogToBuffer();
            draw();
            out = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return out;
    }
    // Every text drawn while the mouse visits a grid over `area` (one frame
    // per point): the tooltips a player can reach by hovering.
    // `hold` frames per point reach tooltips shown after a hover delay.
    template <class F>
    std::string hovered_texts(F draw, ImRect area, float step = 8.0f, int hold = 1) {
        std::string all;
        for (float y = area.Min.y + 2.0f; y < area.Max.y; y += step)
            for (float x = area.Min.x + 2.0f; x < area.Max.x; x += 3.0f * step) {
                ImGui::GetIO().MousePos = ImVec2(x, y);
                for (int i = 0; i < hold; ++i) all += drawn(draw);
            }
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return all;
    }
    // Queues a click of item `label` of the window whose name ends in
    // `window_suffix` (child windows are named "parent/child_XXXXXXXX").
    static bool activate(const char* window_suffix, const char* label) {
        for (ImGuiWindow* w : GImGui->Windows) {
            const std::string name = w->Name;
            if (name.find(window_suffix) == std::string::npos) continue;
            ImGui::ActivateItemByID(ImHashStr(label, 0, w->ID));
            return true;
        }
        return false;
    }

    fs::path root;
    DorvikLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m;
    LauncherTheme theme{};
};
