// The title netplay profile: its registration, run-time state, the session
// id and content identity peers compare, and the settings feature whose
// options the host decides for everyone.
#include "mods/mod_netplay_profile.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "mods/runtime/mod_netplay.h"
#include "mods/runtime/mod_session.h"
#include "net/mods/netplay_domain_tags.h"
#include "netplay/lobby/lobby_caps.h"
#include "platform/plat_crypto.h"

namespace {

// Start value and multiplier of 32-bit FNV-1a, used for the session id.
constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;

// Holds the caller's pointer, not a copy, so a registered profile must stay alive and unchanged.
std::atomic<const PSXModNetplayProfile*> s_title_profile{nullptr};
std::atomic<int32_t> s_profile_aspect{0};
std::atomic<int> s_profile_active{0};
std::atomic<int> s_profile_loading{0};
// Either empty or 64 lower-case hexadecimal digits with a terminator.
char s_options_identity[65] = {0};

bool nonempty(const char* text) {
    return text && text[0];
}

bool both_or_neither(const char* a, const char* b) {
    return (a == nullptr) == (b == nullptr);
}

// The code below and commit_title lean on these rules instead of testing again: a settings package
// implies its feature, a renderer option implies a value, a renderer plug-in and a settings
// package, and loading fields come as all three or none, not together with settings.
bool valid_profile(const PSXModNetplayProfile& p) {
    if (!nonempty(p.plugin_id) || !nonempty(p.version) || std::strlen(p.version) >= 64) return false;
    // Bits 0 to 2 stand for the aspect choices 0 to 2, so 7 allows all three.
    if (p.aspect_mask > 7) return false;
    if (p.renderer_plugin_id && !p.renderer_plugin_id[0]) return false;
    if (!both_or_neither(p.settings_package, p.settings_feature)) return false;
    if (p.settings_package && (!p.settings_package[0] || !p.settings_feature[0])) return false;
    if (!both_or_neither(p.renderer_option, p.renderer_option_value)) return false;
    if (p.renderer_option &&
        (!p.renderer_option[0] || !p.renderer_option_value[0] || !p.renderer_plugin_id || !p.settings_package))
        return false;
    // Counts the fields that are set; 1 or 2 is a half-filled loading description and is refused.
    const int loading = (p.loading_package != nullptr) + (p.loading_feature != nullptr) + (p.loading_plugin_id != nullptr);
    if (loading != 0 && loading != 3) return false;
    if (loading == 3 &&
        (!p.loading_package[0] || !p.loading_feature[0] || !p.loading_plugin_id[0] || p.settings_package))
        return false;
    return true;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Lower-case copy of an empty or 64-digit hexadecimal text; false otherwise.
bool normalise_identity(const char* text, std::string& out) {
    out.clear();
    // A missing text counts as empty, which is a valid identity.
    if (!text || !text[0]) return true;
    if (std::strlen(text) != 64) return false;
    for (size_t i = 0; i < 64; ++i) {
        if (!is_hex(text[i])) return false;
        out.push_back(lower(text[i]));
    }
    return true;
}

// Mixes the whole 32-bit value in one step. The version text goes in byte by byte, aspect and
// loading as one value each, and peers must do the same to get equal ids.
uint32_t fnv_mix(uint32_t hash, uint32_t value) {
    return (hash ^ value) * kFnvPrime;
}

// The closing zero byte keeps neighbouring fields apart: "ab", "c" and "a", "bc" give different
// bytes. A null text is written like an empty one, so later fields keep their place.
void put_text(std::string& buffer, const char* text) {
    if (text) buffer.append(text);
    buffer.push_back('\0');
}

}  // namespace

extern "C" {

// The first valid profile stays for good. Registering the same pointer again returns 1, a
// different one 0.
int psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile) {
    if (!profile || !valid_profile(*profile)) return 0;
    const PSXModNetplayProfile* current = s_title_profile.load(std::memory_order_acquire);
    if (current) return current == profile ? 1 : 0;
    const uint32_t mask = profile->aspect_mask;
    // Picks the lowest allowed choice as default: mask 6 gives 1, mask 4 gives 2, and mask 0 gives
    // 0.
    const int32_t aspect = (mask == 0 || (mask & 1u)) ? 0 : (mask & 2u) ? 1 : 2;
    // Stored before the profile pointer, so a thread that sees the new profile also sees its
    // default aspect.
    s_profile_aspect.store(aspect, std::memory_order_release);
    s_title_profile.store(profile, std::memory_order_release);
    return 1;
}

const PSXModNetplayProfile* psx_mod_netplay_profile(void) {
    return s_title_profile.load(std::memory_order_acquire);
}

const char* psx_mod_netplay_version(const char* fallback) {
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    return p ? p->version : fallback;
}

int psx_mod_netplay_rollback_supported(void) {
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    return !p || p->rollback_supported ? 1 : 0;
}

// A profile restricts savestates only while it is active; rollback support above depends on
// registration alone.
int psx_mod_netplay_savestates_supported(void) {
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    return p && s_profile_active.load() && !p->savestates_supported ? 0 : 1;
}

// Cannot become active without a registered profile; the return value tells what was stored.
int psx_mod_netplay_set_active(int flag) {
    const int value = flag && psx_mod_netplay_profile() ? 1 : 0;
    s_profile_active.store(value, std::memory_order_release);
    return value;
}

int psx_mod_netplay_is_active(void) {
    return s_profile_active.load();
}

// Folds version, aspect and loading into the base id, so peers that differ in one of them end up,
// barring a hash collision, with different ids. Aspect and loading count only if the profile has
// them. The settings options are not in here; psx_mod_netplay_content_identity covers those.
uint32_t psx_mod_netplay_session_id(uint32_t base) {
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    if (!p) return base;
    uint32_t hash = kFnvBasis;
    for (const char* c = p->version; *c; ++c) hash = fnv_mix(hash, uint8_t(*c));
    if (p->aspect_mask) hash = fnv_mix(hash, uint32_t(s_profile_aspect.load()));
    if (p->loading_plugin_id) hash = fnv_mix(hash, uint32_t(s_profile_loading.load()));
    return base ^ hash;
}

// Empty text clears the identity, with or without a profile. Other text needs 64 hexadecimal
// digits and a profile with settings or loading. A refusal leaves the stored identity unchanged.
int psx_mod_netplay_set_options_identity(const char* text) {
    if (!text) return 0;
    if (!text[0]) {
        s_options_identity[0] = 0;
        return 1;
    }
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    if (std::strlen(text) != 64 || !p || (!p->settings_package && !p->loading_plugin_id)) return 0;
    std::string normalised;
    if (!normalise_identity(text, normalised)) return 0;
    std::memcpy(s_options_identity, normalised.c_str(), 65);
    return 1;
}

// out needs room for 65 bytes. Without a profile it receives the lower-cased base, which may be
// empty; with one, the SHA-256 of the fields below as 64 digits. Peers compare the result, so
// changing the order, width or number of fields makes builds disagree.
int psx_mod_netplay_content_identity(const char* base, char* out) {
    if (!out) return 0;
    std::string normalised;
    if (!normalise_identity(base, normalised)) return 0;
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    if (!p) {
        std::memcpy(out, normalised.c_str(), normalised.size() + 1);
        return 1;
    }
    const int32_t aspect = s_profile_aspect.load();
    std::string text;
    text.append(kNetplayProfileDomainTag, sizeof kNetplayProfileDomainTag);
    put_text(text, normalised.c_str());
    put_text(text, p->plugin_id);
    put_text(text, p->version);
    text.push_back(char(p->aspect_mask & 0xFFu));
    // Written as 0 for a profile without aspect choices.
    text.push_back(char(p->aspect_mask ? aspect : 0));
    text.push_back(p->rollback_supported ? 1 : 0);
    text.push_back(p->savestates_supported ? 1 : 0);
    text.push_back(p->netplay_bios_lle ? 1 : 0);
    text.push_back(p->requires_retained_textures ? 1 : 0);
    // The renderer plug-in counts here only with a non-zero aspect; otherwise an empty field takes
    // its place.
    put_text(text, aspect != 0 ? p->renderer_plugin_id : nullptr);
    if (p->settings_package) {
        // The cast gives the list a single element type; a plain char array among const char
        // pointers would not compile.
        for (const char* field : {p->settings_package, p->settings_feature, (const char*)s_options_identity,
                                  p->renderer_plugin_id, p->renderer_option, p->renderer_option_value})
            put_text(text, field);
    }
    if (p->loading_plugin_id) {
        text.push_back(s_profile_loading.load() ? 1 : 0);
        for (const char* field :
             {p->loading_package, p->loading_feature, p->loading_plugin_id, (const char*)s_options_identity})
            put_text(text, field);
    }
    const plat_sha256_digest digest = plat_sha256(text.data(), text.size());
    const std::string hex = plat_hex(digest.bytes, sizeof digest.bytes);
    std::memcpy(out, hex.c_str(), hex.size() + 1);
    return 1;
}

int psx_mod_netplay_set_aspect(int32_t choice) {
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    // The range test comes first, so the shift stays within 0 to 2. A profile with an empty mask
    // refuses each choice.
    if (choice < 0 || choice > 2 || !p || !(p->aspect_mask & (1u << choice))) return 0;
    s_profile_aspect.store(choice, std::memory_order_release);
    return 1;
}

int32_t psx_mod_netplay_aspect(void) {
    return s_profile_aspect.load();
}

int psx_mod_netplay_has_state_digest(void) {
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    return p && s_profile_active.load() && p->state_digest ? 1 : 0;
}

// The check also guarantees a profile with a digest function, so the call needs no further test.
// Without one the digest is 0.
uint32_t psx_mod_netplay_state_digest(void) {
    return psx_mod_netplay_has_state_digest() ? psx_mod_netplay_profile()->state_digest() : 0;
}

int psx_mod_netplay_requires_texture_banks(void) {
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    return p && p->requires_retained_textures ? 1 : 0;
}

int psx_mod_netplay_renderer_allowed(int32_t renderer) {
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    return !p || !p->requires_retained_textures || renderer == 1 ? 1 : 0;
}

int psx_mod_netplay_loading_feature(const char* package, const char* feature) {
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    if (!package || !feature || !p || !p->loading_package) return 0;
    // loading_feature needs no null test, as valid_profile requires it wherever loading_package is
    // set.
    return std::strcmp(package, p->loading_package) == 0 && std::strcmp(feature, p->loading_feature) == 0;
}

void psx_mod_netplay_set_loading(int flag) {
    s_profile_loading.store(flag ? 1 : 0, std::memory_order_release);
}

int psx_mod_netplay_loading(void) {
    return s_profile_loading.load();
}

}  // extern "C"

namespace QuelvaronV4 {

// The registered profile and the chosen aspect survive, which matters because each commit clears
// first and commit_title reads the aspect afterwards.
void netplay_profile_clear_session() {
    s_profile_active.store(0, std::memory_order_release);
    s_profile_loading.store(0, std::memory_order_release);
    s_options_identity[0] = 0;
}

void netplay_profile_forget_for_tests() {
    netplay_profile_clear_session();
    s_profile_aspect.store(0);
    s_title_profile.store(nullptr);
}

namespace {

bool settings_fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

bool offers_packages(const PsxLobbyMatchCaps* caps) {
    return caps && caps->present && caps->mod_count > 0;
}

// The settings text the fingerprint hashes.
std::string settings_text(const std::string& package, const std::string& version, const std::string& feature,
                          const std::map<std::string, std::string>& values) {
    // The map lists the options in ascending order, so the text does not depend on the order in
    // which a package declares them. Scale 2 in feature "hud" ends the text with "hud", then
    // "scale=2", each on its own line.
    std::string text = kNetplaySettingsDomainLine;
    text += package + "\n" + version + "\n" + feature + "\n";
    for (const auto& [option, value] : values) text += option + "=" + value + "\n";
    return text;
}

}  // namespace

// Works on a copy of the catalogue, so the player's stored options stay as they are; the result is
// one selection in plan and its fingerprint. A profile without settings succeeds with an empty
// fingerprint.
bool prepare_profile_settings(const PSXModNetplayProfile& profile, const PsxLobbyMatchCaps* caps,
                              ModResolution& plan, std::string& fingerprint, std::string* error) {
    RuntimeMods& s = state();
    if (!s.initialized) return settings_fail(error, "Title netplay settings catalog is not initialized");
    fingerprint.clear();
    if (!profile.settings_package) return true;
    const std::string package = profile.settings_package;
    const std::string feature = profile.settings_feature;
    // Points into the live catalogue, which this function does not change, so it stays valid to
    // the end.
    const ModPackage* selected = s.catalog.selected_package(package);
    if (!selected || !s.catalog.selected_feature(package, feature))
        return settings_fail(error, "Title netplay settings feature is not installed");
    ModPackageManager copy = s.catalog;
    if (!copy.set_feature_enabled(package, feature, true, error)) return false;
    std::vector<const ModOption*> options;
    for (const ModOption& option : selected->options)
        if (option.feature == feature) options.push_back(&option);
    if (offers_packages(caps)) {
        const PsxLobbyModPkg& offer = caps->mods[0];
        // The offered version must equal the one selected here; unlike the lobby commit, this path
        // does not switch versions.
        if (caps->mod_count != 1 || package != offer.id || selected->version != offer.ver)
            return settings_fail(error, "Title netplay profile accepts only its declared settings package");
        std::string id, ignored;
        feat_token_split(offer.feats, id, ignored);
        // A comma would mean more than one feature, and an empty list gives an empty id; both are
        // refused.
        if (std::strchr(offer.feats, ',') || id != feature)
            return settings_fail(error, "Title netplay profile accepts only its declared settings feature");
        // Defaults go in before the host's options. If the host sends only "scale~2" and this
        // player has font set to "big", font falls back to its default, so the local value cannot
        // make the fingerprint differ.
        for (const ModOption* option : options)
            if (!copy.set_feature_option(package, feature, option->id, option->default_value, error)) return false;
        if (!feat_csv_apply_options(copy, package, feature, offer.feats, error)) return false;
    } else {
        // With no offer, this player's own values are used.
        for (const ModOption* option : options) {
            const std::string value = s.catalog.feature_option_value(package, feature, option->id);
            if (!copy.set_feature_option(package, feature, option->id, value, error)) return false;
        }
    }
    ModSelection selection;
    selection.version = selected->version;
    ModFeatureSelection& chosen = selection.features[feature];
    chosen.enabled = true;
    // Reads the values back from the copy for each option of the feature, so the fingerprint also
    // covers those the host did not mention.
    for (const ModOption* option : options)
        chosen.values[option->id] = copy.feature_option_value(package, feature, option->id);
    plan.selections[package] = selection;
    const std::string text = settings_text(package, selected->version, feature, chosen.values);
    const plat_sha256_digest digest = plat_sha256(text.data(), text.size());
    fingerprint = plat_hex(digest.bytes, sizeof digest.bytes);
    return true;
}

bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps* caps, std::string& fingerprint,
                                              std::string* error) {
    fingerprint.clear();
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    if (!p || !p->settings_package || !caps || !caps->present || caps->mod_count != 1)
        return settings_fail(error, "Title netplay settings offer is missing");
    ModResolution scratch;
    // The selection goes into a throwaway plan, since only the fingerprint is wanted.
    return prepare_profile_settings(*p, caps, scratch, fingerprint, error);
}

}  // namespace QuelvaronV4
