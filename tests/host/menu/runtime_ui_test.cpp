/*
 * Drives the menu model with key presses and direct calls, then checks its pages, selection, saved
 * values, prompts and messages. Menu creates a model whose callbacks receive its Host as the user
 * pointer, so a key press travels through dorvik_runtime_ui_handle_input into the callbacks and
 * leaves its trace in Host. Tests compare those records with the model's own fields, and sometimes
 * write such a field directly to set up a state. On a freshly opened menu the first accept enters
 * the section, and the next one acts on the selected row.
 */
#include "host/menu/runtime_ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/menu/alloc_fail.h"

namespace runtime_ui_test {

// A caller's settings: values by id, a disabled set, and call records.
struct Host {
    // An id without an entry makes get_value report failure, which the view shows as "?".
    std::map<std::string, int32_t> values;
    std::map<std::string, bool> disabled;
    std::vector<std::string> activated;
    std::vector<int> open_events;
    std::string text = "old";
    int changed = 0;
    // Filled in by Menu once creation has returned, so that set_value can post a status on the
    // model that is calling it.
    DorvikRuntimeUi* ui = nullptr;
    // When not null, set_value posts this text in the middle of a save.
    const char* status_from_set = nullptr;
};

int get_value(void* u, const DorvikRuntimeUiItem* it, int32_t* out) {
    auto* h = static_cast<Host*>(u);
    // Uses find and not the subscript operator, which would insert a 0 and turn an unknown value
    // into a known one.
    auto f = h->values.find(it->id);
    if (f == h->values.end()) return 0;
    *out = f->second;
    return 1;
}
int set_value(void* u, const DorvikRuntimeUiItem* it, int32_t v) {
    auto* h = static_cast<Host*>(u);
    h->values[it->id] = v;
    // Runs before the model gets control back, so this status is already there when the model
    // decides whether to report the save.
    if (h->status_from_set) dorvik_runtime_ui_set_status(h->ui, h->status_from_set);
    return 1;
}
int activate(void* u, const DorvikRuntimeUiItem* it) {
    static_cast<Host*>(u)->activated.push_back(it->id);
    return 1;
}
int is_enabled(void* u, const DorvikRuntimeUiItem* it) {
    // The subscript inserts false for an unlisted id, so items are enabled unless a test disables
    // them.
    return static_cast<Host*>(u)->disabled[it->id] ? 0 : 1;
}
void on_changed(void* u) {
    ++static_cast<Host*>(u)->changed;
}
void on_open(void* u, int open) {
    static_cast<Host*>(u)->open_events.push_back(open);
}
int get_text(void* u, const DorvikRuntimeUiItem*, char* buf, size_t len) {
    std::snprintf(buf, len, "%s", static_cast<Host*>(u)->text.c_str());
    return 1;
}
int commit_text(void* u, const DorvikRuntimeUiItem*, const char* t) {
    static_cast<Host*>(u)->text = t;
    return 1;
}

// The defaults describe an on/off toggle. The item stores the pointers it is given and uses the id
// as label too, so the strings must outlive the menu; the choice fields stay null and zero.
DorvikRuntimeUiItem item(const char* id, const char* path, int32_t kind = kRuntimeUiToggle, int32_t mn = 0,
                         int32_t mx = 1, int32_t step = 1) {
    DorvikRuntimeUiItem it{};
    it.id = id;
    it.path = path;
    it.label = id;
    it.help = "";
    it.kind = kind;
    it.min = mn;
    it.max = mx;
    it.step = step;
    return it;
}

// The model holds a pointer to host, so a Menu must stay where it was built. The destructor body
// destroys the model before the members it refers to go away.
struct Menu {
    Host host;
    std::vector<DorvikRuntimeUiItem> items;
    DorvikRuntimeUi* ui = nullptr;

    explicit Menu(std::vector<DorvikRuntimeUiItem> table, uint32_t behaviour = 0) : items(std::move(table)) {
        DorvikRuntimeUiSpec s{};
        s.items = items.data();
        s.item_count = items.size();
        s.user = &host;
        s.get_value = get_value;
        s.set_value = set_value;
        s.activate = activate;
        s.is_enabled = is_enabled;
        s.on_changed = on_changed;
        s.on_open_changed = on_open;
        s.get_text = get_text;
        s.commit_text = commit_text;
        s.behaviour_flags = behaviour;
        ui = dorvik_runtime_ui_create(&s);
        host.ui = ui;
    }
    ~Menu() { dorvik_runtime_ui_destroy(ui); }
    // Sends a press, never a release; tests call the input function themselves for that.
    int key(int k, int repeat = 0) { return dorvik_runtime_ui_handle_input(ui, k, 1, repeat); }
    std::vector<std::string> sections() const {
        return std::vector<std::string>(ui->sections, ui->sections + ui->section_count);
    }
    // Row texts of the current page: item ids, folders as "[name]".
    std::vector<std::string> page() const {
        std::vector<std::string> rows;
        char name[64];
        for (size_t r = 0; r < dorvik_runtime_ui_page_entry_count(ui); ++r) {
            // A null result within the row count means a folder, whose name has then been written
            // to the buffer.
            const DorvikRuntimeUiItem* it = dorvik_runtime_ui_page_entry(ui, r, name, sizeof name);
            rows.push_back(it ? std::string(it->id) : "[" + std::string(name) + "]");
        }
        return rows;
    }
    size_t section_index(const char* name) const {
        for (size_t i = 0; i < ui->section_count; ++i)
            if (std::strcmp(ui->sections[i], name) == 0) return i;
        // Lies beyond any section used here, so entering it leaves the menu on its section list.
        return 99;
    }
};

using Rows = std::vector<std::string>;

TEST(RuntimeUiPaths, SectionsAndPagesFollowTheValidPaths) {
    // A null or empty path falls back to "Settings". "A//B", "/A" and "A/" each contain an empty
    // part, so their items are dropped and no section A appears.
    Menu m({item("i0", nullptr), item("i1", "A//B"), item("i2", "/A"), item("i3", "Display/Advanced"),
            item("i4", "A/"), item("i5", "Display"), item("i6", ""), item("i7", "Display/Advanced"),
            item("i8", "Displayed")});
    ASSERT_NE(m.ui, nullptr);
    // "Displayed" stays apart from "Display": names must match as whole path parts, not as leading
    // characters.
    EXPECT_EQ(m.sections(), (Rows{"Settings", "Display", "Displayed"}));
    dorvik_runtime_ui_enter_section(m.ui, m.section_index("Settings"));
    EXPECT_EQ(m.page(), (Rows{"i0", "i6"}));
    dorvik_runtime_ui_enter_section(m.ui, m.section_index("Display"));
    // The folder stands where its first item, i3, stands in the table, ahead of i5. The later i7
    // shares the folder and adds no second row.
    EXPECT_EQ(m.page(), (Rows{"[Advanced]", "i5"}));
    ASSERT_EQ(dorvik_runtime_ui_enter_folder(m.ui, 0), 1);
    EXPECT_EQ(m.page(), (Rows{"i3", "i7"}));
    char title[64];
    dorvik_runtime_ui_page_title(m.ui, title, sizeof title);
    EXPECT_STREQ(title, "Display > Advanced");
    // Only characters with five bytes of room are written.
    dorvik_runtime_ui_page_title(m.ui, title, 12);
    EXPECT_STREQ(title, "Display > ");
    EXPECT_EQ(dorvik_runtime_ui_enter_folder(m.ui, 0), 0);  // an item row is no folder
}

TEST(RuntimeUiPaths, NineFoldersDeepStopsAtEightAndRowsComeBack) {
    const char* deep = "S/a/b/c/d/e/f/g/h/i";
    Menu m({item("top0", "S"), item("top1", "S"), item("x", deep)});
    ASSERT_EQ(dorvik_runtime_ui_open_section(m.ui, "S"), 1);
    ASSERT_EQ(m.page(), (Rows{"top0", "top1", "[a]"}));
    // Selects [a], the third row, so that a restored row can be told from a plain reset to 0.
    m.ui->row = 2;
    std::vector<size_t> rows_before;
    for (int depth = 0; depth < 8; ++depth) {
        // Records the row that is left behind at each level: 2 on the section page, then whatever
        // row each folder page starts on.
        rows_before.push_back(m.ui->row);
        m.key(kRuntimeUiKeyAccept);
        ASSERT_EQ(m.ui->folder_depth, static_cast<size_t>(depth + 1));
    }
    EXPECT_STREQ(m.ui->folder_path, "a/b/c/d/e/f/g/h");
    // The ninth folder is still listed at depth eight, but neither the accept key nor the direct
    // call can enter it.
    EXPECT_EQ(m.page(), (Rows{"[i]"}));
    m.key(kRuntimeUiKeyAccept);
    EXPECT_EQ(dorvik_runtime_ui_enter_folder(m.ui, 0), 0);
    EXPECT_EQ(m.ui->folder_depth, 8u);
    // Walks back in reverse order, each Back restoring the row from which that folder was entered.
    for (int depth = 7; depth >= 0; --depth) {
        m.key(kRuntimeUiKeyBack);
        EXPECT_EQ(m.ui->row, rows_before[depth]);
    }
    EXPECT_STREQ(m.ui->folder_path, "");
    // With no folder left to leave, Back returns to the section list.
    m.key(kRuntimeUiKeyBack);
    EXPECT_EQ(m.ui->in_section, 0u);
}

TEST(RuntimeUiPaths, APrefixPastItsBufferYieldsNoRows) {
    // 250 characters plus the 7 of "/folder" give 257. The section name alone still works, so the
    // page lists both rows and only the folder's own page comes out empty.
    const std::string section(250, 'S');
    const std::string path = section + "/folder";
    Menu m({item("a", path.c_str()), item("b", section.c_str())});
    dorvik_runtime_ui_enter_section(m.ui, 0);
    EXPECT_EQ(m.page(), (Rows{"[folder]", "b"}));
    ASSERT_EQ(dorvik_runtime_ui_enter_folder(m.ui, 0), 1);
    // Giving no rows is the rule here, as a shortened prefix could match items from some other
    // path.
    EXPECT_EQ(dorvik_runtime_ui_page_entry_count(m.ui), 0u);  // "S..S/folder" is 257 bytes
    EXPECT_EQ(dorvik_runtime_ui_page_entry(m.ui, 0, nullptr, 0), nullptr);
}

TEST(RuntimeUiKeys, ClosedOnlyTheMenuPressOpens) {
    Menu m({item("a", "S")});
    EXPECT_EQ(m.key(kRuntimeUiKeyAccept), 0);
    // A held menu key does not open the menu, and neither does the release on the next line.
    EXPECT_EQ(m.key(kRuntimeUiKeyMenu, 1), 0);
    EXPECT_EQ(dorvik_runtime_ui_handle_input(m.ui, kRuntimeUiKeyMenu, 0, 0), 0);
    EXPECT_TRUE(m.host.open_events.empty());
    EXPECT_EQ(m.key(kRuntimeUiKeyMenu), 1);
    EXPECT_EQ(dorvik_runtime_ui_is_open(m.ui), 1);
    EXPECT_EQ(m.key(42), 1);  // open: everything is consumed
    EXPECT_EQ(m.key(kRuntimeUiKeyBack), 1);  // back on the section list closes
    EXPECT_EQ(dorvik_runtime_ui_is_open(m.ui), 0);
    // One event for opening and one for closing; the ignored keys added none.
    EXPECT_EQ(m.host.open_events, (std::vector<int>{1, 0}));
}

TEST(RuntimeUiKeys, SkippingDisabledRowsKeepsTheRowWhenAllAreDisabled) {
    Menu m({item("a", "S"), item("b", "S"), item("c", "S")}, kRuntimeUiSkipDisabled);
    // Rows a, b and c are 0, 1 and 2, so only row 1 can be selected.
    m.host.disabled = {{"a", true}, {"c", true}};
    m.key(kRuntimeUiKeyMenu);
    m.key(kRuntimeUiKeyAccept);
    EXPECT_EQ(m.ui->row, 1u);  // the first enabled row
    m.key(kRuntimeUiKeyDown);
    // The search passes c, wraps past a and comes back to b, the only enabled row.
    EXPECT_EQ(m.ui->row, 1u);
    // Now no row is enabled, and both directions must give up after one round and not loop or
    // move.
    m.host.disabled["b"] = true;
    m.key(kRuntimeUiKeyUp);
    m.key(kRuntimeUiKeyDown);
    EXPECT_EQ(m.ui->row, 1u);
    m.host.disabled["c"] = false;
    m.key(kRuntimeUiKeyDown);
    EXPECT_EQ(m.ui->row, 2u);
    m.key(kRuntimeUiKeyDown);  // wraps past the disabled a and b
    EXPECT_EQ(m.ui->row, 2u);
}

TEST(RuntimeUiValues, RangesChoicesAndToggles) {
    static const int32_t kValues[] = {10, 20, 40};
    static const char* const kLabels[] = {"ten", "twenty", "forty"};
    DorvikRuntimeUiItem choice = item("choice", "S", kRuntimeUiChoice, 0, 0);
    choice.choice_values = kValues;
    choice.choice_labels = kLabels;
    choice.choice_count = 3;
    // Without a value list, a choice runs through the whole numbers from min to max, here -1, 0
    // and 1.
    DorvikRuntimeUiItem plain = item("plain", "S", kRuntimeUiChoice, -1, 1);
    Menu m({item("range", "S", kRuntimeUiRange, 0, 10, 3), choice, item("toggle", "S"), plain});
    // 15 is deliberately not among the choice's values 10, 20 and 40.
    m.host.values = {{"range", 10}, {"choice", 15}, {"toggle", 0}, {"plain", 1}};
    m.key(kRuntimeUiKeyMenu);
    m.key(kRuntimeUiKeyAccept);
    m.key(kRuntimeUiKeyRight);  // at the maximum: nothing
    // The step to 13 is clamped back to 10, which is no change, so nothing is saved, no status
    // appears and on_changed is not called.
    EXPECT_EQ(m.host.values["range"], 10);
    EXPECT_EQ(m.ui->status_frames, 0u);
    EXPECT_EQ(m.host.changed, 0);
    m.key(kRuntimeUiKeyLeft);
    EXPECT_EQ(m.host.values["range"], 7);
    EXPECT_STREQ(m.ui->status_text, "Saved");
    EXPECT_EQ(m.ui->status_frames, 90u);
    // Written behind the model's back: the next key has to read the value through get_value and
    // work from 1, not from the 7 it saved. Then 1 - 3 = -2 is clamped to 0.
    m.host.values["range"] = 1;
    m.key(kRuntimeUiKeyLeft);  // clamped to the minimum
    EXPECT_EQ(m.host.values["range"], 0);

    m.key(kRuntimeUiKeyDown);
    m.key(kRuntimeUiKeyRight);  // 15 is absent: counts as index 0
    // From index 0, right leads to index 1, which holds 20.
    EXPECT_EQ(m.host.values["choice"], 20);
    m.host.values["choice"] = 15;
    m.key(kRuntimeUiKeyLeft);
    // Left from the same assumed index 0 wraps to the last entry, 40. Choices wrap, whereas ranges
    // stop at their ends.
    EXPECT_EQ(m.host.values["choice"], 40);
    char text[32];
    dorvik_runtime_ui_value_text(m.ui, &m.items[1], text, sizeof text);
    EXPECT_STREQ(text, "forty");

    m.key(kRuntimeUiKeyDown);
    // Otherwise a held key would flip the toggle back and forth.
    m.key(kRuntimeUiKeyRight, 1);  // a toggle ignores repeats
    EXPECT_EQ(m.host.values["toggle"], 0);
    m.key(kRuntimeUiKeyAccept);
    EXPECT_EQ(m.host.values["toggle"], 1);

    m.key(kRuntimeUiKeyDown);
    m.key(kRuntimeUiKeyRight);  // wraps from max to min
    EXPECT_EQ(m.host.values["plain"], -1);
    m.key(kRuntimeUiKeyLeft);
    EXPECT_EQ(m.host.values["plain"], 1);
    // One call for each real change: two for the range, two for the choice, one for the toggle and
    // two for the plain choice. The press at the maximum, the ignored repeat and the values
    // written by the test do not count.
    EXPECT_EQ(m.host.changed, 7);
}

TEST(RuntimeUiValues, AStatusSetWhileSavingStays) {
    Menu m({item("t", "S")});
    m.host.values["t"] = 0;
    m.host.status_from_set = "Needs a restart";
    m.key(kRuntimeUiKeyMenu);
    m.key(kRuntimeUiKeyAccept);
    m.key(kRuntimeUiKeyAccept);
    // The model reports "Saved" only if the callback left no status of its own. The save still
    // counts as a change.
    EXPECT_STREQ(m.ui->status_text, "Needs a restart");
    // A status set through the public call lasts 180 frames, against 90 for the model's own
    // "Saved" and "Done".
    EXPECT_EQ(m.ui->status_frames, 180u);
    EXPECT_EQ(m.host.changed, 1);
    dorvik_runtime_ui_set_status(m.ui, std::string(80, 'x').c_str());
    // Longer text is cut to 47 characters, and passing null clears the status.
    EXPECT_EQ(std::strlen(m.ui->status_text), 47u);
    dorvik_runtime_ui_set_status(m.ui, nullptr);
    EXPECT_EQ(m.ui->status_frames, 0u);
}

TEST(RuntimeUiValues, PromptedActionsRunOnTheSecondAccept) {
    std::vector<DorvikRuntimeUiItem> table = {item("quit", "S", kRuntimeUiAction), item("exit", "S", kRuntimeUiAction),
                                              item("plain", "S", kRuntimeUiAction)};
    Menu m(table);
    // One entry for each item in table order; null marks an action that runs on the first accept.
    const char* prompts[] = {"Press again to quit", "Press again to leave", nullptr};
    // A heap block and not the local array, because the model takes over the pointer array. The
    // prompts themselves are literals and need no release.
    m.ui->owned_confirms = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
    std::memcpy(m.ui->owned_confirms, prompts, sizeof prompts);
    m.key(kRuntimeUiKeyMenu);
    m.key(kRuntimeUiKeyAccept);
    // The accept before this entered the section; this one arms quit and shows its prompt for 180
    // frames.
    m.key(kRuntimeUiKeyAccept);
    EXPECT_STREQ(m.ui->status_text, "Press again to quit");
    EXPECT_EQ(m.ui->status_frames, 180u);
    EXPECT_TRUE(m.host.activated.empty());
    m.key(kRuntimeUiKeyDown);
    m.key(kRuntimeUiKeyAccept);  // another prompted action re-arms with itself
    EXPECT_STREQ(m.ui->status_text, "Press again to leave");
    m.key(kRuntimeUiKeyUp);
    // Arming exit replaced the pending quit, so this accept arms quit again and does not run it.
    // Only one prompt can be pending at a time.
    m.key(kRuntimeUiKeyAccept);
    EXPECT_TRUE(m.host.activated.empty());
    // Without this rule, holding the key down would confirm the prompt by itself.
    m.key(kRuntimeUiKeyAccept, 1);  // repeats never run actions
    EXPECT_TRUE(m.host.activated.empty());
    m.key(kRuntimeUiKeyAccept);
    EXPECT_EQ(m.host.activated, (std::vector<std::string>{"quit"}));
    EXPECT_STREQ(m.ui->status_text, "Done");
    EXPECT_EQ(m.ui->status_frames, 90u);
    // An expired prompt arms again.
    m.key(kRuntimeUiKeyAccept);
    // Stands for the prompt's time running out. The accept after it arms again, so the count of
    // activated actions stays at 1.
    m.ui->status_frames = 0;
    m.key(kRuntimeUiKeyAccept);
    EXPECT_EQ(m.host.activated.size(), 1u);
    // Closing drops the pending prompt and its status line.
    dorvik_runtime_ui_close(m.ui);
    // Otherwise a prompt armed before closing could be confirmed by a single accept after
    // reopening.
    EXPECT_EQ(m.ui->pending_confirm, nullptr);
    EXPECT_STREQ(m.ui->status_text, "");
}

TEST(RuntimeUiValues, TextItemsEditAndCommit) {
    Menu m({item("name", "S", kRuntimeUiText)});
    m.key(kRuntimeUiKeyMenu);
    m.key(kRuntimeUiKeyAccept);
    m.key(kRuntimeUiKeyAccept);
    EXPECT_EQ(dorvik_runtime_ui_wants_text_input(m.ui), 1);
    // Starting an edit fills the buffer with the current text from get_text.
    EXPECT_STREQ(m.ui->text_buffer, "old");
    EXPECT_EQ(dorvik_runtime_ui_commit_text(m.ui, &m.items[0], "new"), 1);
    EXPECT_EQ(m.host.text, "new");
    EXPECT_STREQ(m.ui->status_text, "Saved");
    DorvikRuntimeUiRow row;
    ASSERT_EQ(dorvik_runtime_ui_view_row(m.ui, 0, &row), 1);
    // The row shows the new text because the host stored it in commit_text and get_text returns
    // it.
    EXPECT_STREQ(row.value, "new");
}

TEST(RuntimeUiView, RowsAndValueTexts) {
    static const char* const kLabels[] = {"Low", "High"};
    // Labels without a value list belong to the values from min to max, so "Low" is 1 and "High"
    // is 2.
    DorvikRuntimeUiItem ch = item("ch", "S", kRuntimeUiChoice, 1, 2);
    ch.choice_labels = kLabels;
    ch.choice_count = 2;
    Menu m({item("t", "S"), ch, item("act", "S", kRuntimeUiAction), item("r", "S", kRuntimeUiRange, 0, 9),
            item("gone", "S")});
    // The 0 for ch lies below its minimum and has no label, and "gone" has no value at all; both
    // show "?". A range shows its number as stored, so -5 is not raised to the minimum 0.
    m.host.values = {{"t", 1}, {"ch", 0}, {"r", -5}};
    m.host.disabled["r"] = true;
    dorvik_runtime_ui_enter_section(m.ui, 0);
    struct Case {
        size_t row;
        const char* value;
        int enabled;
    } cases[] = {{0, "On", 1}, {1, "?", 1}, {2, ">", 1}, {3, "-5", 0}, {4, "?", 1}};
    for (const Case& c : cases) {
        DorvikRuntimeUiRow row;
        ASSERT_EQ(dorvik_runtime_ui_view_row(m.ui, c.row, &row), 1);
        EXPECT_STREQ(row.value, c.value) << c.row;
        EXPECT_EQ(row.enabled, c.enabled) << c.row;
    }
    DorvikRuntimeUiRow row;
    // Five items give rows 0 to 4, so 5 is the first index past the end.
    EXPECT_EQ(dorvik_runtime_ui_view_row(m.ui, 5, &row), 0);
}

TEST(RuntimeUiBadInput, NullsAndOutOfRangeDoNothing) {
    EXPECT_EQ(dorvik_runtime_ui_create(nullptr), nullptr);
    DorvikRuntimeUiSpec s{};
    EXPECT_EQ(dorvik_runtime_ui_create(&s), nullptr);
    DorvikRuntimeUiItem one = item("a", "S");
    s.items = &one;
    EXPECT_EQ(dorvik_runtime_ui_create(&s), nullptr);  // zero items
    s.item_count = 1;
    // Every callback is null, so the keys sent below must cope without a host to ask.
    DorvikRuntimeUi* ui = dorvik_runtime_ui_create(&s);  // no callbacks at all
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(dorvik_runtime_ui_handle_input(ui, kRuntimeUiKeyMenu, 1, 0), 1);
    dorvik_runtime_ui_enter_section(ui, 5);
    // An index past the only section is ignored, and the menu stays on its section list.
    EXPECT_EQ(ui->in_section, 0u);
    dorvik_runtime_ui_enter_section(ui, 0);
    // Sends the keys 1 to 6, with 3 taking the place of 0 in the first round.
    for (int k = 0; k <= 6; ++k) dorvik_runtime_ui_handle_input(ui, k == 0 ? 3 : k, 1, 0);
    EXPECT_EQ(dorvik_runtime_ui_page_entry(ui, 7, nullptr, 0), nullptr);
    ui->section = 9;  // a stale section index reads as an empty page
    EXPECT_EQ(dorvik_runtime_ui_page_entry_count(ui), 0u);
    // Adjusting has no current item to work on here and must simply return.
    dorvik_runtime_ui_adjust_current(ui, 1, 1, 0);
    dorvik_runtime_ui_destroy(ui);

    EXPECT_EQ(dorvik_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(dorvik_runtime_ui_is_open(nullptr), 0);
    EXPECT_EQ(dorvik_runtime_ui_open_section(nullptr, "S"), 0);
    EXPECT_EQ(dorvik_runtime_ui_toast_visible(nullptr), 0);
    dorvik_runtime_ui_set_toast(nullptr, "a", "b");
    dorvik_runtime_ui_destroy(nullptr);
}

TEST(RuntimeUiBadInput, AllocationFailuresReturnNullWithoutLeaks) {
    // Three different sections, so each one needs a name of its own: with the model and the
    // section array that makes five allocations.
    std::vector<DorvikRuntimeUiItem> table = {item("a", "One"), item("b", "Two"), item("c", "Three")};
    DorvikRuntimeUiSpec s{};
    s.items = table.data();
    s.item_count = table.size();
    // Model, section array, three names.
    for (int nth = 1; nth <= 5; ++nth) {
        menu_alloc_fail_at(nth);
        EXPECT_EQ(dorvik_runtime_ui_create(&s), nullptr) << nth;
    }
    menu_alloc_fail_at(0);
}

TEST(RuntimeUiMessages, ToastAndBackdrop) {
    Menu m({item("a", "S")});
    dorvik_runtime_ui_set_toast(m.ui, std::string(200, 't').c_str(), "body");
    // The title is cut to 95 characters.
    EXPECT_EQ(std::strlen(m.ui->toast_title), 95u);
    EXPECT_EQ(dorvik_runtime_ui_toast_visible(m.ui), 1);
    dorvik_runtime_ui_set_toast(m.ui, nullptr, nullptr);
    // Null for both title and body takes the toast down.
    EXPECT_EQ(dorvik_runtime_ui_toast_visible(m.ui), 0);
    // The starting dim of a model that was created without a theme name.
    EXPECT_FLOAT_EQ(m.ui->backdrop_dim, 150.0f / 255.0f);
    // Both settings are clamped to the range 0 to 1: -1 becomes 0 and 3 becomes 1.
    dorvik_runtime_ui_set_backdrop(m.ui, -1.0f, 3.0f);
    EXPECT_EQ(m.ui->backdrop_dim, 0.0f);
    EXPECT_EQ(m.ui->backdrop_opacity, 1.0f);
}

}  // namespace runtime_ui_test
