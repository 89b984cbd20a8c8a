#include "fake_mod_provider.h"

#include <cstdio>
#include <cstring>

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

FakeModProvider::FakeModProvider() {
    table_.user = this;
    table_.error = [](void* u) { return self(u)->error.c_str(); };
    table_.feature_count = [](void* u) { return static_cast<int32_t>(self(u)->features.size()); };
    table_.feature_get = [](void* u, int32_t i, DorvikLauncherCModFeature* out) -> int32_t {
        FakeModProvider* p = self(u);
        ++p->fetches;
        if (i < 0 || i >= static_cast<int32_t>(p->features.size()) || p->unfetchable.count(i)) return 0;
        *out = p->features[i].feature;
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
        if (!o || p->refused("choice_get") || i < 0 || i >= static_cast<int32_t>(o->choices.size())) return 0;
        *out = o->choices[i];
        return 1;
    };
    table_.feature_enable = [](void* u, const char* pkg, const char* id, int32_t on) -> int32_t {
        FakeModProvider* p = self(u);
        p->calls.push_back(std::string("enable ") + pkg + "/" + id + " " + std::to_string(on));
        FakeModFeature* f = p->find(pkg, id);
        if (!f || p->refused("enable")) return 0;
        f->feature.enabled = on != 0;
        return 1;
    };
    table_.feature_set_option = [](void* u, const char* pkg, const char* id, const char* opt,
                                   const char* value) -> int32_t {
        FakeModProvider* p = self(u);
        p->calls.push_back(std::string("set ") + pkg + "/" + id + "/" + opt + "=" + value);
        FakeModOption* o = p->find_option(pkg, id, opt);
        if (!o || p->refused("set_option")) return 0;
        std::snprintf(o->option.value, sizeof o->option.value, "%s", value);
        return 1;
    };
}

FakeModProvider& FakeModProvider::operator=(const FakeModProvider& other) {
    features = other.features;
    refuse_at = other.refuse_at;
    unfetchable = other.unfetchable;
    error = other.error;
    calls = other.calls;
    fetches = other.fetches;
    counts_ = other.counts_;
    table_ = other.table_;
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

bool FakeModProvider::refused(const char* slot) {
    const auto at = refuse_at.find(slot);
    return ++counts_[slot] == (at == refuse_at.end() ? 0 : at->second);
}
