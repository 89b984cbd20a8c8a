// A renderer-less ImGui frame for the netplay pages and dialogs with a
// scripted netplay table, a fake UI clock, the executable's folder and the
// moderation list in the test's own folder; a frame returns the texts it
// drew (ImGui's text capture).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "fakes/launcher/netplay_table_fake.h"
#include "imgui_internal.h"
#include "launcher/imgui_test_context.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/lobby_launch.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_pages.h"
#include "launcher/platform/udp_ports.h"
#include "launcher/shell/launcher_dialogs.h"

namespace {

double s_clock = 0.0;
double fake_now() {
    return s_clock;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class NetplayFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_test_imgui_open(&theme);
        np_pages_reset_for_test();
        np_lobby_reset_for_test();
        np_pages_set_clock(fake_now);
        s_clock = 100.0;
        launcher_net_dialogs() = LauncherNetDialogs{};
        dir = std::filesystem::current_path();
        lm_set_executable_dir(dir.c_str());
        dorvik_moderation_load(dir.c_str());
        table = fake.table();
        model.netplay_available = 1;
        model.netplay = &table;
        std::snprintf(model.np_port, sizeof model.np_port, "7777");
        std::snprintf(model.np_public_ip, sizeof model.np_public_ip, "Detecting...");
        std::snprintf(model.np_player_name, sizeof model.np_player_name, "Ann");
    }
    void TearDown() override {
        ImGui::DestroyContext();
        np_pages_set_clock(nullptr);
        lm_set_executable_dir(nullptr);
        launcher_udp_set_probe_for_test(nullptr);
    }
    // One frame of `body` in a full-size window; the texts it drew.
    std::string frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
        ImGui::LogToBuffer();
        body();
        std::string text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return text;
    }
    LauncherTheme theme{};
    FakeNetplay fake;
    DorvikLauncherCNetplayCallbacks table{};
    LauncherModel model{};
    std::filesystem::path dir;
};

[[maybe_unused]] bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace
