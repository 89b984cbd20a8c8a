// A base for command tests: the server started, requests sent with id 1 and
// the replies they should give; and a fresh PSX_DEBUG_OUT_DIR folder.
#pragma once

#include "tests/debug/server/debug_test_client.h"

#include <gtest/gtest.h>

#include <string>

class DebugCommandTest : public ::testing::Test {
protected:
    void SetUp() override { debug_test_start_server(); }
    static std::string ask(const std::string& body) { return debug_test_ask("\"id\":1," + body); }
    static std::string ok(const std::string& rest) { return "{\"id\":1,\"ok\":true," + rest + "}\n"; }
    static std::string error(const std::string& text) {
        return "{\"id\":1,\"ok\":false,\"error\":\"" + text + "\"}\n";
    }
};

// Created as PSX_DEBUG_OUT_DIR; removed (and the variable unset) at the end.
class DebugTestOutDir {
public:
    DebugTestOutDir();
    ~DebugTestOutDir();
    DebugTestOutDir(const DebugTestOutDir&) = delete;
    DebugTestOutDir& operator=(const DebugTestOutDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
