/*
 * Wraps ImGui's popup calls so that a caller's flag decides whether a dialog shows. The caller
 * runs a begin function every frame, draws its contents, and calls EndPopup itself when the result
 * was true; on false, any popup begun has been ended already. One static struct holds the netplay
 * dialogs' inputs between frames.
 */
#include "launcher/shell/launcher_modal.h"

#include <cstring>

#include "imgui.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

LauncherNetDialogs s_net{};

}  // namespace

bool launcher_begin_modal(const char* name, bool open, float width, bool centre_always) {
    if (open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), centre_always ? ImGuiCond_Always : ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    // The flag was cleared while the popup was up, so it is closed from inside, where
    // CloseCurrentPopup applies to it.
    if (!open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

bool launcher_begin_closable_modal(const char* name, uint8_t* open, bool may_open, float width) {
    if (*open && may_open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    bool keep = true;
    const bool shown = ImGui::BeginPopupModal(name, &keep, ImGuiWindowFlags_AlwaysAutoResize);
    // The title bar's button clears `keep`, and this passes it on to the caller's flag before the
    // checks below.
    if (!keep) *open = 0;
    if (!shown) return false;
    if (!*open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void launcher_wrapped_text(float width, const RuvColor& c, const char* text) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(ruv(c), "%s", text);
    ImGui::PopTextWrapPos();
}

LauncherNetDialogs& launcher_net_dialogs(void) {
    return s_net;
}

bool launcher_join_direct_port_ok(const char* text) {
    // Five characters at most keep the sum at 99999 or below, so it cannot overflow before the
    // range test; "70000" is refused there.
    if (!text || !*text || std::strlen(text) > 5) return false;
    long v = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + (*c - '0');
    }
    return v >= 1 && v <= 65535;
}
