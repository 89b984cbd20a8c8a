// A translations folder per test, environment switches set for one test, and
// the engine's state back to a fresh process's before and after.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/translation/text_xlate.h"
#include "runtime/translation/text_xlate_tables.h"
#include "tests/fakes/translation/xlate_fakes.h"
#include "tests/platform/temp_dir.h"

// A test writes its files with write, loads them with init and then reads the engine's state with
// query; SetUp gives it an empty folder first, because files left there would be loaded too.
class XlateTest : public ::testing::Test {
  protected:
    static constexpr const char* kSwitches[] = {"PSX_LANG", "PSX_XLATE_CAPTURE", "PSX_XLATE_LE",
                                                "PSX_XLATE_ALLOW_NUL"};
    void SetUp() override {
        for (const char* name : kSwitches) unsetenv(name);
        QuelvaronV4::xlate_reset_for_tests();
        xlate_fakes_reset();
        std::filesystem::remove_all(dir());
        std::filesystem::create_directories(dir());
    }
    void TearDown() override {
        for (const char* name : kSwitches) unsetenv(name);
        QuelvaronV4::xlate_reset_for_tests();
    }
    std::string dir() const { return base_.path() + "/translations"; }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file, so a following init reads the whole text.
        std::ofstream(dir() + "/" + name) << text;
    }
    // Loads the folder and returns the load line.
    std::string init(const char* lang) {
        ::testing::internal::CaptureStderr();
        // The engine gets the parent of dir(), not dir() itself.
        text_xlate_init(base_.path().c_str(), lang);
        return ::testing::internal::GetCapturedStderr();
    }
    std::string query(const char* q, int size = 1 << 16) {
        std::string buf(size_t(size), '\0');
        const int n = text_xlate_debug_json(q, buf.data(), size);
        // The result is cut to what fits before the terminator: with size 16 and a returned length
        // of 40, 15 characters remain. size must be at least 1.
        buf.resize(std::min<size_t>(size_t(n), size_t(size - 1)));
        return buf;
    }
    static uint64_t key(const std::vector<uint8_t>& bytes) {
        return QuelvaronV4::xlate_hash(bytes.data(), bytes.size());
    }
    TempDir base_;
};
