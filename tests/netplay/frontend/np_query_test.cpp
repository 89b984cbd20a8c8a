#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/handoff/handoff_neighbours.h"
#include "netplay/lobby/lobby_state.h"

namespace {

namespace fs = std::filesystem;

class HandoffQuery : public testing::Test {
  protected:
    void SetUp() override {
        std::memset(&g_lc, 0, sizeof g_lc);
        dir_ = fs::temp_directory_path() / ("qv_np_query_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        query_ = (dir_ / "q.json").string();
    }
    void TearDown() override {
        std::memset(&g_lc, 0, sizeof g_lc);
        fs::remove_all(dir_);
    }
    std::string ask(const std::string& text) {
        std::ofstream(query_, std::ios::binary) << text;
        DorvikLauncherCSettings settings{};
        EXPECT_EQ(ae_np_answer_query(query_.c_str(), &settings, ""), 1);
        std::ifstream in(query_ + ".answer", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
    std::string query_;
};

TEST_F(HandoffQuery, UnknownQuestion) {
    for (const char* text : {R"({"handoff_query":"weather"})", "not json", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ask(text), "{\"v\":1,\"engine\":\"quelvaron\",\"handoff\":1,\"error\":\"unknown query\"}\n");
    }
}

// Without a disc the identity says so; the ready and start ops follow as
// objects.
TEST_F(HandoffQuery, IdentityWithoutDisc) {
    const std::string a = ask(R"({"handoff_query":"identity"})");
    EXPECT_EQ(a.rfind("{\"v\":1,\"engine\":\"quelvaron\",\"handoff\":1,\"join_fields\":{\"disc_fp\":\"\"},"
                      "\"disc_ok\":false,\"disc_detail\":\"\"",
                      0),
              0u)
        << a;
    EXPECT_NE(a.find(",\"ready\":{"), std::string::npos) << a;
    EXPECT_NE(a.find(",\"start\":{"), std::string::npos) << a;
    EXPECT_EQ(a.back(), '\n');
}

// A settlement that cannot replay the room answers with its reason; the
// answer replaces an earlier one whole.
TEST_F(HandoffQuery, SettleWithoutARoom) {
    std::ofstream(query_ + ".answer") << "an older, much longer answer that must not survive in part";
    const std::string a = ask(R"({"handoff_query":"settle"})");
    EXPECT_EQ(a.rfind("{\"v\":1,\"engine\":\"quelvaron\",\"handoff\":1,\"error\":\"", 0), 0u) << a;
    EXPECT_EQ(a.substr(a.size() - 3), "\"}\n") << a;
}

}  // namespace
