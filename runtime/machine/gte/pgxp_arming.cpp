/*
 * Resolves the precision switches for a session and pushes them to the modules that act on them.
 * psx_pgxp_session_arm takes the mod request, reads the environment, lets decide combine
 * everything without side effects, then applies the outcome and copies the raw inputs into the
 * optional report. An explicit player choice outranks the mod for the two corrections, and an
 * environment value outranks both.
 */
#include "runtime/machine/gte/pgxp_arming.h"

#include <initializer_list>

#include "platform/plat_env.h"
#include "runtime/machine/gte/gte_correction.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/gte/pgxp.h"

namespace {

constexpr int kUnset = -1;

// Set when present; an empty value or one beginning with "0" is 0.
int env_override(const char* name) {
    const char* v = plat_env_cached(name);
    // An absent variable must stay distinct from one set to 0: 0 forces a feature off, while
    // absence lets the settings decide.
    if (!v) return kUnset;
    return (v[0] == '\0' || v[0] == '0') ? 0 : 1;
}

int pick(int env, int fallback) {
    return env != kUnset ? env : fallback;
}

struct Overrides {
    int geo, tex, cpu, cull;
};

struct ModAsk {
    int requested, cpu, cull;
};

PgxpArmResult decide(const PgxpArmSettings& s, const Overrides& e, const ModAsk& m) {
    PgxpArmResult r{};
    // Without an explicit choice a mod can switch a correction on but never off: setting 0 with a
    // request gives 1, and setting 1 without a request stays 1.
    if (!s.mod_only) {
        r.geometry_correction =
            pick(e.geo, s.geometry_chosen ? s.geometry_correction : (s.geometry_correction || m.requested));
        r.texture_correction = pick(
            e.tex, s.texture_chosen ? s.perspective_texturing : (s.perspective_texturing || m.requested));
        r.cpu_mode = pick(e.cpu, s.cpu_mode || (m.requested && m.cpu));
    } else {
        r.geometry_correction = pick(e.geo, s.geometry_chosen ? s.geometry_correction : m.requested);
        r.texture_correction = pick(e.tex, s.texture_chosen ? s.perspective_texturing : m.requested);
        // s.cpu_mode plays no part here: either the mod asks and the environment does not veto
        // with 0, or the environment turns the mode on alone with 1.
        r.cpu_mode = (m.requested && m.cpu) ? pick(e.cpu, 1) : (e.cpu == 1);
    }
    const int cull_wanted = m.requested ? pick(e.cull, m.cull) : (e.cull == 1);
    // Culling depends on the resolved geometry correction, and netplay turns it off even when the
    // environment asks for it.
    r.culling = r.geometry_correction && !s.netplay && cull_wanted;
    // Settings may hold any nonzero value; the result holds strictly 0 or 1.
    for (int32_t* v : {&r.geometry_correction, &r.texture_correction, &r.cpu_mode, &r.culling})
        *v = *v ? 1 : 0;
    return r;
}

void apply(const PgxpArmSettings& s, const PgxpArmResult& r) {
    pgxp_set_tolerance(s.tolerance_given ? s.tolerance : 0.5f);
    pgxp_set_position_fallback(s.position_fallback_given ? s.position_fallback : 1);
    pgxp_set_preserve_projection(s.preserve_projection);
    pgxp_set_culling(r.culling);
    gte_geometry_correction_set(r.geometry_correction);
    gpu_texture_correction_set(r.texture_correction);
    pgxp_set_cpu_mode(r.cpu_mode);
}

void fill_report(PgxpArmReport* report, const PgxpArmSettings& s, const Overrides& e, const ModAsk& m) {
    if (!report) return;
    *report = PgxpArmReport{s.geometry_correction ? 1 : 0,
                            s.perspective_texturing ? 1 : 0,
                            s.cpu_mode ? 1 : 0,
                            e.geo,
                            e.tex,
                            e.cpu,
                            e.cull,
                            m.requested,
                            m.cpu,
                            m.cull,
                            s.mod_only ? 1 : 0,
                            s.netplay ? 1 : 0,
                            s.geometry_chosen ? 1 : 0,
                            s.texture_chosen ? 1 : 0};
}

}  // namespace

extern "C" {

PgxpArmResult* psx_pgxp_session_arm(PgxpArmResult* result, const PgxpArmSettings* settings,
                                    PgxpArmReport* report) {
    // Null settings act as all zeros, so tolerance and position fallback still get their defaults
    // in apply.
    static const PgxpArmSettings kNoSettings{};
    const PgxpArmSettings& s = settings ? *settings : kNoSettings;
    ModAsk m{};
    m.requested = pgxp_mod_request_take(&m.cpu, &m.cull);
    const Overrides e{env_override("PSX_GEOMETRY_CORRECTION"), env_override("PSX_PERSPECTIVE_TEXTURING"),
                      env_override("PSX_PGXP_CPU_MODE"), env_override("PSX_PGXP_CULLING")};
    const PgxpArmResult r = decide(s, e, m);
    apply(s, r);
    fill_report(report, s, e, m);
    if (result) *result = r;
    return result;
}

void psx_pgxp_session_reset(void) {
    pgxp_mod_request(0, 0, 0);
}

}  // extern "C"
