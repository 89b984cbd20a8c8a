#include "setup/codegen_host/project_record.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <regex>
#include <vector>

#include "config/toml_access.h"
#include "host/host_paths.h"
#include "platform/plat_file.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/codegen_host/host_state.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMarkerSuffix[] = "_dispatch.c";
constexpr char kBiosFolder[] = "quelvaron/generated";

ProjectRecord s_record;

// The generated dispatch units of `folder`, by file name.
std::vector<std::string> dispatch_units(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t n = sizeof kMarkerSuffix - 1;
        if (name.size() > n && name.compare(name.size() - n, n, kMarkerSuffix) == 0 && host_is_file(it->path().string()))
            names.push_back(name);
    }
    return names;
}

std::string text_of(const QuelvaronV4::TomlValue& table, const char* key) {
    if (!QuelvaronV4::toml_has(table, key)) return {};
    const QuelvaronV4::TomlValue& v = QuelvaronV4::toml_get(table, key);
    return QuelvaronV4::toml_is_string(v) ? QuelvaronV4::toml_as_string(v) : std::string();
}

// The disc's boot file as the generator names it: the last name, without a
// ";1" version.
std::string boot_file_name(const std::string& exe) {
    const size_t cut = exe.find_last_of("/\\:");
    std::string name = cut == std::string::npos ? exe : exe.substr(cut + 1);
    const size_t version = name.find(';');
    if (version != std::string::npos) name.resize(version);
    return name;
}

// [game] id, exe (or rom) and [recompiler] out_dir; empty when the file
// cannot be read.
void read_game_toml(const std::string& path, std::string* id, std::string* boot, std::string* out_dir) {
    try {
        const QuelvaronV4::TomlValue doc = QuelvaronV4::toml_parse_file(path);
        if (QuelvaronV4::toml_has(doc, "game") && QuelvaronV4::toml_is_table(QuelvaronV4::toml_get(doc, "game"))) {
            const QuelvaronV4::TomlValue& game = QuelvaronV4::toml_get(doc, "game");
            *id = text_of(game, "id");
            std::string exe = text_of(game, "exe");
            if (exe.empty()) exe = text_of(game, "rom");
            *boot = boot_file_name(exe);
        }
        if (QuelvaronV4::toml_has(doc, "recompiler") &&
            QuelvaronV4::toml_is_table(QuelvaronV4::toml_get(doc, "recompiler"))) {
            *out_dir = text_of(QuelvaronV4::toml_get(doc, "recompiler"), "out_dir");
        }
    } catch (const std::exception&) {
        id->clear();
        boot->clear();
        out_dir->clear();
    }
}

// The back end's identity from the first line of its dispatch unit, as the
// generator writes it: "... for BIOS image <ID> (CRC32 <HEX>) ...".
void read_bios_identity(const std::string& root, ProjectRecord* out) {
    const std::string folder = host_join(root, kBiosFolder);
    const std::vector<std::string> units = dispatch_units(folder);
    if (units.size() != 1) return;
    // Only its first line is read, and only from a regular file.
    std::FILE* f = plat_fopen_regular(host_join(folder, units[0]));
    if (!f) return;
    char buf[1024];
    const bool got = std::fgets(buf, sizeof buf, f) != nullptr;
    std::fclose(f);
    if (!got) return;
    std::string first(buf);
    while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
    static const std::regex kIdentity(R"(for BIOS image ([^ ]+) \(CRC32 ([0-9A-Fa-f]{1,8})\))");
    std::smatch m;
    if (!std::regex_search(first, m, kIdentity)) return;
    out->bios_stem = units[0].substr(0, units[0].size() - (sizeof kMarkerSuffix - 1));
    out->bios_id = m[1].str();
    out->bios_crc32 = static_cast<uint32_t>(std::strtoul(m[2].str().c_str(), nullptr, 16));
}

}  // namespace

ProjectRecord project_record_read(const std::string& root, const std::string& config_relpath) {
    ProjectRecord r;
    if (root.empty()) return r;
    std::string boot, out_dir;
    read_game_toml(host_join(root, config_relpath), &r.game_id, &boot, &out_dir);
    if (out_dir.empty() || fs::path(out_dir).is_absolute()) out_dir = "generated";
    if (!boot.empty()) {
        r.dispatch_marker = out_dir + "/" + boot + kMarkerSuffix;
    } else {
        // A game.toml that leaves the boot file to the disc: the unit a
        // generation already wrote, when there is exactly one.
        const std::vector<std::string> units = dispatch_units(host_join(root, out_dir));
        if (units.size() == 1) r.dispatch_marker = out_dir + "/" + units[0];
    }
    read_bios_identity(root, &r);
    return r;
}

void project_record_refresh(void) {
    HostStateGuard lock;
    s_record = project_record_read(g_project_root, codegen_cfg_config_relpath(g_cfg));
    if (g_project_root[0]) host_user_dirs_set_game(s_record.game_id);
}

void project_record_clear(void) {
    HostStateGuard lock;
    s_record = ProjectRecord{};
}

const ProjectRecord& project_record(void) {
    return s_record;
}
