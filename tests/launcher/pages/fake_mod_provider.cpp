/*
 * Answers the launcher's mod provider table from vectors in memory, and a desktop picker from a
 * list of scripted paths. The constructor fills `table_` with captureless functions that turn
 * `user` back into the object, so a table call reads or changes the object it belongs to. Calls
 * that change something are logged in `calls` before they can fail, then pass through refused(),
 * which counts per slot and injects the failures. The picker functions get no user pointer and
 * work on FakeDesktop::current, so install() has to run before one is called.
 */
#include "fake_mod_provider.h"

#include "launcher/pages/pick_request.h"

#include <cstdio>
#include <cstring>

// The reference points into `options`, so it lasts only until the next option() call on this
// feature, which may move the vector. A null label falls back to the id, and `choices` starts
// empty for the caller to fill.
FakeModOption& FakeModFeature::option(const char* id, int32_t type, const char* value, const char* label) {
    FakeModOption o;
    std::snprintf(o.option.id, sizeof o.option.id, "%s", id);
    std::snprintf(o.option.label, sizeof o.option.label, "%s", label ? label : id);
    std::snprintf(o.option.value, sizeof o.option.value, "%s", value);
    o.option.type = type;
    o.option.max = 100;
    options.push_back(o);
    return options.back();
}

// A new resource has an empty path and status and is not ok until feature_resource_set_path gives
// it a path. The reference is good until the next resource() call on this feature.
DorvikLauncherCModResource& FakeModFeature::resource(const char* id, const char* label, bool required,
                                                     const char* format) {
    DorvikLauncherCModResource r{};
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    std::snprintf(r.format, sizeof r.format, "%s", format);
    r.required = required;
    resources.push_back(r);
    return resources.back();
}

// The version starts as 1.0.0 and can be changed through the reference, which lasts until
// `packages` next grows or shrinks.
DorvikLauncherCModPackage& FakeModProvider::package(const char* id, const char* name) {
    DorvikLauncherCModPackage p{};
    std::snprintf(p.id, sizeof p.id, "%s", id);
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.version, sizeof p.version, "%s", "1.0.0");
    packages.push_back(p);
    return packages.back();
}

FakeModProvider::FakeModProvider() {
    table_.user = this;
    table_.error = [](void* u) { return self(u)->error.c_str(); };
    table_.feature_count = [](void* u) { return static_cast<int32_t>(self(u)->features.size()); };
    table_.feature_get = [](void* u, int32_t i, DorvikLauncherCModFeature* out) -> int32_t {
        FakeModProvider* p = self(u);
        // Counted before any check, so failed fetches show up in `fetches` as well.
        ++p->fetches;
        if (i < 0 || i >= static_cast<int32_t>(p->features.size()) || p->unfetchable.count(i)) return 0;
        *out = p->features[i].feature;
        // Taken from the vector at fetch time, so options added after add() are counted without
        // touching the stored feature.
        out->option_count = static_cast<int32_t>(p->features[i].options.size());
        return 1;
    };
    table_.feature_option_get = [](void* u, const char* pkg, const char* id, int32_t i,
                                   DorvikLauncherCModOption* out) -> int32_t {
        FakeModProvider* p = self(u);
        ++p->fetches;
        FakeModFeature* f = p->find(pkg, id);
        if (!f || i < 0 || i >= static_cast<int32_t>(f->options.size())) return 0;
        *out = f->options[i].option;
        out->choice_count = static_cast<int32_t>(f->options[i].choices.size());
        return 1;
    };
    table_.feature_choice_get = [](void* u, const char* pkg, const char* id, const char* opt, int32_t i,
                                   DorvikLauncherCModChoice* out) -> int32_t {
        FakeModProvider* p = self(u);
        ++p->fetches;
        FakeModOption* o = p->find_option(pkg, id, opt);
        // The order decides what uses up a count: an unknown option does not reach refused(),
        // while an index out of range does.
        if (!o || p->refused("choice_get") || i < 0 || i >= static_cast<int32_t>(o->choices.size())) return 0;
        *out = o->choices[i];
        return 1;
    };
    table_.feature_enable = [](void* u, const char* pkg, const char* id, int32_t on) -> int32_t {
        FakeModProvider* p = self(u);
        p->calls.push_back(std::string("enable ") + pkg + "/" + id + " " + std::to_string(on));
        FakeModFeature* f = p->find(pkg, id);
        // An unknown feature is logged above but does not advance the "enable" count.
        if (!f || p->refused("enable")) return 0;
        f->feature.enabled = on != 0;
        return 1;
    };
    table_.feature_resource_count = [](void* u, const char* pkg, const char* id) -> int32_t {
        FakeModFeature* f = self(u)->find(pkg, id);
        return f ? static_cast<int32_t>(f->resources.size()) : 0;
    };
    table_.feature_resource_get = [](void* u, const char* pkg, const char* id, int32_t i,
                                     DorvikLauncherCModResource* out) -> int32_t {
        FakeModFeature* f = self(u)->find(pkg, id);
        if (!f || i < 0 || i >= static_cast<int32_t>(f->resources.size())) return 0;
        *out = f->resources[i];
        return 1;
    };
    table_.feature_resource_set_path = [](void* u, const char* pkg, const char* id, const char* res,
                                          const char* path) -> int32_t {
        FakeModProvider* p = self(u);
        p->calls.push_back(std::string("path ") + pkg + "/" + id + "/" + res + "=" + path);
        FakeModFeature* f = p->find(pkg, id);
        if (!f || p->refused("set_path")) return 0;
        for (DorvikLauncherCModResource& r : f->resources) {
            if (std::strcmp(r.id, res) != 0) continue;
            std::snprintf(r.path, sizeof r.path, "%s", path);
            // A path listed in `unusable_paths` is stored and the call still returns 1, but the
            // status reads "Wrong disc". An empty path clears the resource: not ok, and no status
            // text.
            r.ok = *path && !p->unusable_paths.count(path);
            std::snprintf(r.status, sizeof r.status, "%s", r.ok ? "Ready" : *path ? "Wrong disc" : "");
            return 1;
        }
        return 0;
    };
    table_.diagnostic_count = [](void* u, const char* pkg, const char* id) -> int32_t {
        FakeModFeature* f = self(u)->find(pkg, id);
        return f ? static_cast<int32_t>(f->findings.size()) : 0;
    };
    table_.diagnostic_get = [](void* u, const char* pkg, const char* id, int32_t i,
                               DorvikLauncherCModDiagnostic* out) -> int32_t {
        FakeModFeature* f = self(u)->find(pkg, id);
        if (!f || i < 0 || i >= static_cast<int32_t>(f->findings.size())) return 0;
        *out = f->findings[i];
        return 1;
    };
    table_.package_count = [](void* u) { return static_cast<int32_t>(self(u)->packages.size()); };
    table_.package_get = [](void* u, int32_t i, DorvikLauncherCModPackage* out) -> int32_t {
        FakeModProvider* p = self(u);
        if (i < 0 || i >= static_cast<int32_t>(p->packages.size())) return 0;
        *out = p->packages[i];
        return 1;
    };
    table_.version_count = [](void* u, const char* id) {
        // Indexing the map adds an empty list for an unknown id, so the count is 0 and version_get
        // then refuses every index.
        return static_cast<int32_t>(self(u)->versions[id].size());
    };
    table_.version_get = [](void* u, const char* id, int32_t i, DorvikLauncherCModVersion* out) -> int32_t {
        auto& list = self(u)->versions[id];
        if (i < 0 || i >= static_cast<int32_t>(list.size())) return 0;
        *out = list[i];
        return 1;
    };
    table_.select = [](void* u, const char* id, const char* version) -> int32_t {
        FakeModProvider* p = self(u);
        p->calls.push_back(std::string("select ") + id + " " + version);
        // Only logged and answered; `packages` and `versions` stay as they are.
        return !p->refused("select");
    };
    table_.install = [](void* u, const char* path) -> int32_t {
        FakeModProvider* p = self(u);
        p->calls.push_back(std::string("install ") + path);
        return !p->refused("install");
    };
    table_.remove = [](void* u, const char* id, const char* version) -> int32_t {
        FakeModProvider* p = self(u);
        p->calls.push_back(std::string("remove ") + id + " " + version);
        if (p->refused("remove")) return 0;
        for (size_t i = 0; i < p->packages.size(); ++i)
            if (std::strcmp(p->packages[i].id, id) == 0) p->packages.erase(p->packages.begin() + i);
        // Also the answer when no package has this id, so a test tells the difference from
        // `packages`, not from the result.
        return 1;
    };
    table_.feature_set_option = [](void* u, const char* pkg, const char* id, const char* opt,
                                   const char* value) -> int32_t {
        FakeModProvider* p = self(u);
        p->calls.push_back(std::string("set ") + pkg + "/" + id + "/" + opt + "=" + value);
        FakeModOption* o = p->find_option(pkg, id, opt);
        if (!o || p->refused("set_option")) return 0;
        // Any text is taken, with no check against the option's type, `max` or choices; text
        // longer than the field is cut.
        std::snprintf(o->option.value, sizeof o->option.value, "%s", value);
        return 1;
    };
}

// The copy constructor runs through here too, so a member added to the class must also be added to
// this list, or copies lose it.
FakeModProvider& FakeModProvider::operator=(const FakeModProvider& other) {
    features = other.features;
    packages = other.packages;
    versions = other.versions;
    unusable_paths = other.unusable_paths;
    refuse_at = other.refuse_at;
    unfetchable = other.unfetchable;
    error = other.error;
    calls = other.calls;
    fetches = other.fetches;
    counts_ = other.counts_;
    table_ = other.table_;
    // The copied table still carries the other object's `user`; without this line the copy's table
    // would read and change the original.
    table_.user = this;
    return *this;
}

FakeModFeature& FakeModProvider::add(const char* package_id, const char* id, bool enabled) {
    FakeModFeature f;
    std::snprintf(f.feature.package_id, sizeof f.feature.package_id, "%s", package_id);
    std::snprintf(f.feature.id, sizeof f.feature.id, "%s", id);
    std::snprintf(f.feature.name, sizeof f.feature.name, "%s", id);
    f.feature.enabled = enabled;
    features.push_back(f);
    return features.back();
}

// Returns the first match or null. The pointer goes into `features`, so a later add() may
// invalidate it.
FakeModFeature* FakeModProvider::find(const char* package_id, const char* id) {
    for (FakeModFeature& f : features)
        if (std::strcmp(f.feature.package_id, package_id) == 0 && std::strcmp(f.feature.id, id) == 0) return &f;
    return nullptr;
}

FakeModOption* FakeModProvider::find_option(const char* package_id, const char* id, const char* option) {
    FakeModFeature* f = find(package_id, id);
    if (!f) return nullptr;
    for (FakeModOption& o : f->options)
        if (std::strcmp(o.option.id, option) == 0) return &o;
    return nullptr;
}

// Each call counts, refused or not. With refuse_at["enable"] = 2 the first call compares 1 with 2
// and passes, the second is refused, and the third passes again. A slot without an entry is
// compared with 0, which the raised count does not equal.
bool FakeModProvider::refused(const char* slot) {
    const auto at = refuse_at.find(slot);
    return ++counts_[slot] == (at == refuse_at.end() ? 0 : at->second);
}

FakeDesktop* FakeDesktop::current = nullptr;

namespace {

// The request is recorded first, so cancelled ones are in `asked` too. An empty script and a null
// entry both return 0 and leave `buf` untouched.
int32_t answer(FakeDesktop::Ask ask, char* buf, size_t size) {
    FakeDesktop* d = FakeDesktop::current;
    d->asked.push_back(ask);
    if (d->answers.empty()) return 0;
    const char* path = d->answers.front();
    // Removed before the null check, so a scripted cancel uses up its entry and the next request
    // gets the one after it.
    d->answers.erase(d->answers.begin());
    if (!path) return 0;
    std::snprintf(buf, size, "%s", path);
    return 1;
}

int32_t available() {
    return 1;
}

int32_t open_file(const char* title, const char* const* patterns, int32_t count, const char* label, char* buf,
                  size_t size) {
    FakeDesktop::Ask ask{false, title ? title : "", label ? label : "", {}};
    for (int32_t i = 0; i < count; ++i) ask.patterns.push_back(patterns[i]);
    return answer(ask, buf, size);
}

int32_t folder(const char* title, const char*, char* buf, size_t size) {
    return answer(FakeDesktop::Ask{true, title ? title : "", "", {}}, buf, size);
}

// open_file fills two slots, so requests through either are recorded alike, with `folder` false.
const LauncherDesktopPicker kScripted{available, open_file, open_file, folder};

}  // namespace

void FakeDesktop::install() {
    // Set before the picker is handed over, because answer() uses `current` without a null check;
    // uninstall() goes in the reverse order for the same reason.
    current = this;
    launcher_set_desktop_picker(&kScripted);
}

void FakeDesktop::uninstall() {
    launcher_set_desktop_picker(nullptr);
    current = nullptr;
}
