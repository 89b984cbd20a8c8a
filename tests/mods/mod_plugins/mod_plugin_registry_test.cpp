/*
 * Checks the process-wide registry of plug-in callbacks and the separate one of built-in
 * resolvers. Callbacks are filed under a plug-in id, either one per slot or as lists of hooks tied
 * to guest addresses, and a refused registration must leave nothing behind. The tests register,
 * look up or invoke by id, and read results from the returned hook lists or from a shared call
 * log. Address tests rely on guest segments being mirrors: 0x00010000, 0x80010000 and 0xA0010000
 * name the same physical word.
 */
#include "mods/mod_plugins/mod_plugin_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QuelvaronV4;

namespace mod_plugin_registry_test {

namespace {

// The callbacks are plain functions without a context argument, so they can only report through a
// global. SetUp empties it for each test.
std::vector<std::string> g_calls;

void first() { g_calls.push_back("first"); }
void second() { g_calls.push_back("second"); }
void bezel_reset() { g_calls.push_back("psx.bezel"); }
void pgxp_reset() { g_calls.push_back("psx.pgxp"); }
void pcm(int16_t*, uint32_t) {}
void entry(CPUState*, uint32_t) {}
int32_t filter(CPUState*, uint32_t) { return 1; }
uint32_t memory(const CPUState*, uint32_t, uint32_t, uint32_t) { return 0; }

// A MIPS instruction keeps its opcode in the top six bits: 35 is lw, giving 0x8C000000, and 9 is
// addiu, giving 0x24000000. The first accesses memory, the second does not.
constexpr uint32_t kLw = 35u << 26;
constexpr uint32_t kAddiu = 9u << 26;

class ModPluginRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The two registries are cleared separately, since clearing the plug-ins leaves the
        // resolvers in place.
        mod_clear_plugins();
        mod_clear_builtin_resolvers();
        g_calls.clear();
    }
    void TearDown() override { SetUp(); }
};

}  // namespace

TEST_F(ModPluginRegistryTest, OneCallbackPerSlotAndTheFirstStays) {
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.pgxp", first), 1);
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.pgxp", second), 0);
    // The vblank slot is separate from the activation slot, so the same id may fill both.
    EXPECT_EQ(psx_mod_register_vblank_plugin("psx.pgxp", second), 1);
    mod_invoke_activation_plugin("psx.pgxp");
    mod_invoke_vblank_plugin("psx.pgxp");
    // This id has no savestate callback and the next one is not registered at all. Both calls do
    // nothing, which is why the log holds two entries.
    mod_invoke_savestate_plugin("psx.pgxp");
    mod_invoke_activation_plugin("psx.unknown");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first", "second"}));

    EXPECT_EQ(psx_mod_register_pcm_plugin("psx.audio", pcm), 1);
    EXPECT_EQ(mod_pcm_callback("psx.audio"), &pcm);
    EXPECT_EQ(mod_pcm_callback("psx.pgxp"), nullptr);
    EXPECT_EQ(mod_registered_plugin_ids(), (std::vector<std::string>{"psx.audio", "psx.pgxp"}));
}

TEST_F(ModPluginRegistryTest, RefusedRegistrationsCreateNoEntry) {
    // The three ids are refused for different reasons: 97 characters is too long, a trailing dot
    // is malformed, and the last is empty.
    const std::string long_id(97, 'a');
    for (const std::string& id : {long_id, std::string("psx.pgxp."), std::string()}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(mod_register_activation_plugin(id, first));
        EXPECT_FALSE(mod_register_savestate_plugin(id, first));
        EXPECT_FALSE(mod_register_function_override_marker(id));
        EXPECT_FALSE(mod_register_function_entry_plugin(id, 0x80010000u, entry));
        EXPECT_FALSE(mod_register_instruction_plugin(id, 0x80010000u, 0, entry));
    }
    // From here the id is acceptable and the callback or the address is at fault. The null id
    // further down can only reach the C functions, which take a plain pointer and answer 0.
    EXPECT_FALSE(mod_register_session_reset_plugin("psx.pgxp", nullptr));
    EXPECT_FALSE(mod_register_guest_function_plugin("psx.pgxp", 0x8F000000u, nullptr));
    EXPECT_FALSE(mod_register_function_entry_plugin("psx.pgxp", 0, entry));
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, first), 0);
    EXPECT_EQ(psx_mod_register_pcm_plugin("psx.pgxp", nullptr), 0);
    // A refused call must not leave an empty entry under the id, or the plug-in would look
    // registered.
    EXPECT_FALSE(mod_plugin_registered("psx.pgxp"));
    EXPECT_TRUE(mod_registered_plugin_ids().empty());
}

TEST_F(ModPluginRegistryTest, GuestFunctionsOwnAPhysicalAddressProcessWide) {
    ASSERT_TRUE(mod_register_guest_function_plugin("a", 0x8F000000u, entry));
    ASSERT_EQ(mod_guest_functions("a").size(), 1u);
    // The segment bits are removed before storing: 0x8F000000 & 0x1FFFFFFF is 0x0F000000. The same
    // address is therefore already taken when it is given as 0x0F000000, or as 0xAF000000 by
    // another plug-in.
    EXPECT_EQ(mod_guest_functions("a")[0].address, 0x0F000000u);
    EXPECT_EQ(mod_guest_functions("a")[0].filter, nullptr);
    EXPECT_FALSE(mod_register_guest_function_plugin("a", 0x0F000000u, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("b", 0xAF000000u, entry));
    // 0x8F000002 is not word aligned, 0x0E000000 and 0x10000000 lie below and above the accepted
    // range, and 0xCF000000 uses another segment.
    for (uint32_t refused : {0x8F000002u, 0x0E000000u, 0xCF000000u, 0x10000000u})
        EXPECT_FALSE(mod_register_guest_function_plugin("b", refused, entry)) << std::hex << refused;
    // This is physical 0x0FFFFFFC, the last word of the range.
    EXPECT_TRUE(mod_register_guest_function_plugin("b", 0xAFFFFFFCu, entry));
    EXPECT_TRUE(mod_guest_functions("unknown").empty());
}

TEST_F(ModPluginRegistryTest, FunctionHooksOnePerPluginAndAddress) {
    ASSERT_TRUE(mod_register_function_entry_plugin("a", 0x80010000u, entry));
    // Entry and filter hooks share one slot for a plug-in and physical address, so a filter cannot
    // join the entry hook above. Another plug-in may hook the same address.
    EXPECT_FALSE(mod_register_function_filter_plugin("a", 0x00010000u, filter));
    EXPECT_FALSE(mod_register_function_entry_plugin("a", 0xA0010000u, entry));
    EXPECT_TRUE(mod_register_function_filter_plugin("b", 0x00010000u, filter));
    EXPECT_TRUE(mod_register_function_filter_plugin("a", 0x80010004u, filter));
    const std::vector<ModFunctionEntryHook> hooks = mod_function_entry_hooks("a");
    ASSERT_EQ(hooks.size(), 2u);
    // Unlike guest functions, the address is reported as it was registered, with its segment bits.
    EXPECT_EQ(hooks[0].address, 0x80010000u);
    EXPECT_EQ(hooks[0].entry, &entry);
    EXPECT_EQ(hooks[1].filter, &filter);
    EXPECT_EQ(hooks[1].entry, nullptr);
}

TEST_F(ModPluginRegistryTest, InstructionAndMemoryHooks) {
    // The expected word has to be a load or store, because the callback changes a memory address;
    // addiu has none.
    EXPECT_FALSE(mod_register_memory_address_plugin("a", 0x80010000u, kAddiu | 0x1234, memory));
    // Physical 0x00800000 is the first address past 8 MiB, while 0x807FFFFC further down is the
    // last word inside and is accepted.
    EXPECT_FALSE(mod_register_memory_address_plugin("a", 0x80800000u, kLw, memory));
    EXPECT_FALSE(mod_register_memory_address_plugin("a", 0x80010002u, kLw, memory));
    EXPECT_FALSE(mod_register_memory_address_plugin("a", 0xC0010000u, kLw, memory));
    EXPECT_TRUE(mod_register_memory_address_plugin("a", 0x807FFFFCu, kLw, memory));

    // Memory hook first: the instruction hook is refused; the other way round
    // both are kept, and different expected words share an address.
    ASSERT_TRUE(mod_register_memory_address_plugin("a", 0x80010000u, kLw, memory));
    EXPECT_FALSE(mod_register_memory_address_plugin("a", 0x00010000u, kLw, memory));
    EXPECT_TRUE(mod_register_memory_address_plugin("a", 0x00010000u, kLw | 1, memory));
    EXPECT_FALSE(mod_register_instruction_plugin("a", 0x80010000u, kAddiu, entry));
    ASSERT_TRUE(mod_register_instruction_plugin("b", 0x80020000u, kAddiu, entry));
    // 0xA0020000 is the same physical address as the instruction hook just registered, and a
    // different expected word does not help.
    EXPECT_FALSE(mod_register_instruction_plugin("b", 0xA0020000u, 0, entry));
    EXPECT_TRUE(mod_register_memory_address_plugin("b", 0x80020000u, kLw, memory));

    const std::vector<ModInstructionHook> hooks = mod_instruction_hooks("b");
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].address, 0x00020000u);
    EXPECT_EQ(hooks[0].instruction, kAddiu);
    EXPECT_EQ(hooks[0].on_instruction, &entry);
    EXPECT_EQ(hooks[1].on_memory_address, &memory);
    // The three are the hook at 0x807FFFFC and the two that share 0x80010000 with different
    // expected words.
    EXPECT_EQ(mod_instruction_hooks("a").size(), 3u);
}

TEST_F(ModPluginRegistryTest, MarkerRegistersWithoutListingAndSessionsResetInIdOrder) {
    EXPECT_TRUE(mod_register_function_override_marker("title.code"));
    EXPECT_FALSE(mod_register_function_override_marker("title.code"));
    EXPECT_TRUE(mod_plugin_registered("title.code"));
    EXPECT_TRUE(mod_registered_plugin_ids().empty());

    // Registered in reverse, so the order in the log can only come from sorting by id.
    ASSERT_TRUE(mod_register_session_reset_plugin("psx.pgxp", pgxp_reset));
    ASSERT_TRUE(mod_register_session_reset_plugin("psx.bezel", bezel_reset));
    mod_reset_plugin_sessions();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"psx.bezel", "psx.pgxp"}));

    mod_clear_plugins();
    EXPECT_FALSE(mod_plugin_registered("psx.pgxp"));
}

TEST_F(ModPluginRegistryTest, BuiltinResolversRegisterOnce) {
    const ModBuiltinResolver resolver = [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                           std::vector<ModResolution::Write>&,
                                           std::vector<std::string>&) { return true; };
    // An empty function object is refused even though the id is accepted two lines later.
    EXPECT_FALSE(mod_register_builtin_resolver("title.patches", ModBuiltinResolver()));
    EXPECT_FALSE(mod_register_builtin_resolver("Title", resolver));
    EXPECT_TRUE(mod_register_builtin_resolver("title.patches", resolver));
    EXPECT_FALSE(mod_register_builtin_resolver("title.patches", resolver));
    EXPECT_NE(mod_builtin_resolver("title.patches"), nullptr);
    mod_clear_plugins();
    EXPECT_NE(mod_builtin_resolver("title.patches"), nullptr);
    mod_clear_builtin_resolvers();
    EXPECT_EQ(mod_builtin_resolver("title.patches"), nullptr);
}

}  // namespace mod_plugin_registry_test
