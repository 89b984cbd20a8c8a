/*
 * Renders a plan as line-based text and provides the hex and SHA-256 helpers used with it.
 * canonical_resolution walks its lists in the sequence given and sends every piece through one
 * PlanText, which escapes outside text and formats numbers and bytes in a single way. The text
 * therefore changes with the order of the lists as well as their content. Host-only features and
 * plug-ins leave no trace in it, and an option left unset reads the same as one set to its
 * default.
 */
#include "mods/mod_packages/plan/mod_plan_text.h"

#include "runtime/devices/digest.h"

namespace QuelvaronV4 {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Two digits per byte, high half first, so 0x0A becomes 0a and the text length is always twice the
// byte count.
void append_hex_bytes(std::string& out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out += kHexDigits[bytes[i] >> 4];
        out += kHexDigits[bytes[i] & 15];
    }
}

// One plan text under construction; every piece goes through here.
class PlanText {
  public:
    // Line breaks are escaped so that a value cannot start a line of its own, and the percent sign
    // so that an escape cannot be confused with literal text: a line feed becomes %0a, while the
    // characters %0a become %250a. Runs between escapes are appended whole.
    PlanText& text(std::string_view value) {
        size_t start = 0;
        for (size_t i = 0; i < value.size(); ++i) {
            const char* escape = value[i] == '\n'   ? "%0a"
                                 : value[i] == '\r' ? "%0d"
                                 : value[i] == '%'  ? "%25"
                                                    : nullptr;
            if (!escape) continue;
            out_.append(value.data() + start, i - start);
            out_ += escape;
            start = i + 1;
        }
        out_.append(value.data() + start, value.size() - start);
        return *this;
    }
    // Texts of this program's own: never escaped.
    PlanText& lit(const char* value) {
        out_ += value;
        return *this;
    }
    PlanText& hex(uint64_t value) {
        // Sixteen digits hold any 64-bit value. They are produced lowest first and appended in
        // reverse, so 0x1f0 is stored as 0, f, 1 and comes out as 1f0. Testing after the first
        // digit makes zero print as 0.
        char digits[16];
        int n = 0;
        do {
            digits[n++] = kHexDigits[value & 15];
            value >>= 4;
        } while (value != 0);
        while (n > 0) out_ += digits[--n];
        return *this;
    }
    PlanText& bytes(const std::vector<uint8_t>& value) {
        append_hex_bytes(out_, value.data(), value.size());
        return *this;
    }
    PlanText& decimal(uint64_t value) {
        out_ += std::to_string(value);
        return *this;
    }
    void end_line() { out_ += '\n'; }
    void reserve(size_t bytes) { out_.reserve(bytes); }
    // Moves the text out, so this is the last call on the object.
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

// Finds the stored values for a feature and sets enabled on each path. Null means nothing is
// stored, so the option defaults hold. A legacy feature keeps its switch and values on the
// selection itself, others in their own entry.
const std::map<std::string, std::string>* values_of(const ModSelection* selection, const ModFeature& feature,
                                                    bool& enabled) {
    enabled = feature.default_enabled;
    if (!selection) return nullptr;
    if (feature.legacy) {
        enabled = selection->enabled;
        return &selection->values;
    }
    const auto entry = selection->features.find(feature.id);
    if (entry == selection->features.end()) return nullptr;
    // An entry may hold values without deciding the switch; the feature's default then remains.
    if (entry->second.enabled) enabled = *entry->second.enabled;
    return &entry->second.values;
}

// The result refers into the option or the map and is valid only as long as they are.
const std::string& value_of(const std::map<std::string, std::string>* values, const ModOption& option) {
    if (!values) return option.default_value;
    const auto stored = values->find(option.id);
    return stored == values->end() ? option.default_value : stored->second;
}

// A package without any feature that counts gets no line at all, not even its id and version.
void write_package(PlanText& out, const ModPackage& package, const ModSelection* selection) {
    bool counted = false;
    for (const ModFeature& feature : package.features) counted = counted || !feature.host_only;
    if (!counted) return;
    out.text(package.id).lit("@").text(package.version).end_line();
    for (const ModFeature& feature : package.features) {
        if (feature.host_only) continue;
        bool enabled = false;
        const std::map<std::string, std::string>* values = values_of(selection, feature, enabled);
        out.lit("feature:").text(feature.id).lit(enabled ? "=enabled" : "=disabled").end_line();
        for (const ModOption& option : package.options) {
            // Options are stored per package, so each feature picks out its own and they appear
            // beneath its line in the package's sequence.
            if (option.feature != feature.id) continue;
            out.lit("feature:").text(feature.id).lit(":").text(option.id).lit("=");
            out.text(value_of(values, option)).end_line();
        }
    }
}

// A full write at 0x1f0 that turns 0a0b into 0a0d reads as the target name, then @1f0:0a0b>0a0d.
// The sparse form gives the whole guard and only the changed piece, :guard=0a0b:owned=1=0d, with a
// comma after each field. Field offsets count from the start of the guard.
void write_write(PlanText& out, const ModResolution::Write& write) {
    if (write.fields.empty()) {
        out.lit(mod_plan_target_name(write.target)).lit("@").hex(write.offset).lit(":").bytes(write.expected);
        out.lit(">").bytes(write.replacement);
    } else {
        out.lit("sparse_").lit(mod_plan_target_name(write.target)).lit("@").hex(write.offset);
        out.lit(":guard=").bytes(write.expected).lit(":owned=");
        for (const ModResolution::Write::Field& field : write.fields)
            out.hex(field.offset).lit("=").bytes(field.bytes).lit(",");
    }
    out.lit(":").text(write.package).lit(":").text(write.feature).end_line();
}

void write_resource(PlanText& out, const ModResolution::Resource& resource) {
    out.lit("resource:")
        .text(resource.package)
        .lit(":")
        .text(resource.feature)
        .lit(":")
        .text(resource.id)
        .lit("=");
    // A loaded payload is described by format, size and digest, so moving the file elsewhere does
    // not change the text. Without a payload the path is all there is to tell resources apart.
    if (resource.payload) {
        out.text(resource.format).lit(":").decimal(resource.payload->size()).lit(":").text(resource.sha256);
    } else {
        out.text(resource.path.native());
    }
    out.end_line();
}

}  // namespace

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    append_hex_bytes(out, bytes.data(), bytes.size());
    return out;
}

// Gives the SHA-256 as 64 lowercase hex digits. Callers compare it as a string, so a digest in
// capitals would not match.
std::string fingerprint_text(std::string_view text) {
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    std::string out;
    out.reserve(64);
    append_hex_bytes(out, digest, sizeof digest);
    return out;
}

std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 const std::string& source_disc) {
    PlanText out;
    // Only an estimate to spare reallocations; the string grows if it falls short. Four characters
    // per guard byte cover two hex digits each for the guard and a replacement of equal length.
    size_t estimate = 64 + source_disc.size() + 160 * (overlays.size() + plugins.size() + resources.size());
    for (const ModResolution::Write& write : writes) estimate += 64 + 4 * write.expected.size();
    out.reserve(estimate);
    out.lit("source_disc=").text(source_disc).end_line();
    for (const ModPackage* package : packages) {
        // Null entries are skipped. A package without a selection is still written, with its
        // defaults.
        if (!package) continue;
        const auto entry = selections.find(package->id);
        write_package(out, *package, entry == selections.end() ? nullptr : &entry->second);
    }
    for (const ModResolution::Write& write : writes) write_write(out, write);
    for (const ModResolution::Overlay& overlay : overlays) {
        out.lit(overlay.target == ModPatchTarget::disc_raw ? "disc_raw_overlay@" : "disc_user_overlay@");
        out.hex(overlay.offset).lit(":").text(overlay.sha256).lit(":").text(overlay.expected_sha256);
        out.lit(":").text(overlay.package).lit(":").text(overlay.feature).end_line();
    }
    for (const ModResolution::DerivedDisc& disc : derived_discs) {
        out.lit("derived_disc:")
            .text(disc.kind)
            .lit(":")
            .text(disc.patch_sha256)
            .lit(":")
            .decimal(disc.output_size);
        out.lit(":").text(disc.output_sha256).lit(":").text(disc.package).end_line();
    }
    for (const ModResolution::Plugin& plugin : plugins) {
        if (plugin.host_only) continue;
        out.lit("plugin:")
            .text(plugin.plugin)
            .lit(":")
            .text(plugin.package)
            .lit(":")
            .text(plugin.feature)
            .end_line();
    }
    for (const ModResolution::Resource& resource : resources) write_resource(out, resource);
    return out.take();
}

}  // namespace QuelvaronV4
