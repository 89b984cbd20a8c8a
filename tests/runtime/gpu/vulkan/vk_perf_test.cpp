// The performance ring and its JSON document, without a device: records are
// closed as presents would close them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/vulkan/vk_internal.h"

namespace {

int count_records(const std::string& doc) {
    int n = 0;
    for (size_t at = doc.find("{\"f\":"); at != std::string::npos; at = doc.find("{\"f\":", at + 1)) ++n;
    return n;
}

// One process, one ring: the cases run in order on the same history.
TEST(VkPerf, RingKeepsTheLast256RecordsAndTheDocumentAlwaysCloses) {
    std::vector<char> buf(1 << 17);
    EXPECT_EQ(vk_perf_json(buf.data(), static_cast<int>(buf.size()), 0), 2);
    EXPECT_STREQ(buf.data(), "[]");

    for (int i = 0; i < 300; ++i) {
        vkr::s_perf_cur.geo = static_cast<uint32_t>(i);
        vkr::perf_close();
    }
    EXPECT_EQ(vk_perf_current()->geo, 0u);  // a closed record starts the next from zero

    const int len = vk_perf_json(buf.data(), static_cast<int>(buf.size()), 1000);
    const std::string doc(buf.data());
    ASSERT_EQ(static_cast<int>(doc.size()), len);
    EXPECT_EQ(count_records(doc), 256);
    EXPECT_EQ(doc.rfind("[{\"f\":44,", 0), 0u) << doc.substr(0, 40);  // oldest kept: present 44
    EXPECT_NE(doc.find("\"geo\":299,\"tex\":0,\"wide\":0,\"wclr\":0}]"), std::string::npos);

    const int two = vk_perf_json(buf.data(), static_cast<int>(buf.size()), 2);
    const std::string last_two(buf.data(), static_cast<size_t>(two));
    EXPECT_EQ(count_records(last_two), 2);
    EXPECT_EQ(last_two.rfind("[{\"f\":298,", 0), 0u);
    EXPECT_NE(last_two.find("},{\"f\":299,"), std::string::npos);

    // Small buffers: whole records only, always "]" and a terminator; no
    // room for "[]" gives 0.
    struct Case {
        int size;
        int records;
    };
    for (const Case c : {Case{3, 0}, Case{64, 0}, Case{300, 1}, Case{600, 2}}) {
        std::vector<char> small(static_cast<size_t>(c.size) + 8, '#');
        const int n = vk_perf_json(small.data(), c.size, 10);
        ASSERT_GE(n, 2) << c.size;
        ASSERT_LT(n, c.size) << c.size;
        EXPECT_EQ(small[static_cast<size_t>(n) - 1], ']') << c.size;
        EXPECT_EQ(small[static_cast<size_t>(n)], '\0') << c.size;
        EXPECT_EQ(small[static_cast<size_t>(c.size)], '#') << c.size;  // nothing past the buffer
        EXPECT_EQ(count_records(small.data()), c.records) << c.size;
    }
    char tiny[2] = {'#', '#'};
    EXPECT_EQ(vk_perf_json(tiny, 2, 10), 0);
    EXPECT_EQ(vk_perf_json(nullptr, 100, 10), 0);
}

}  // namespace
