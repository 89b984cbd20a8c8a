/*
 * Gives a test its own uniquely named folder and deletes it when the object goes out of scope; if
 * creation fails the path stays empty, which ok() reports.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

// A fresh folder per test, removed with everything in it afterwards.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = ::testing::TempDir() + "quelvaron-plat-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};
