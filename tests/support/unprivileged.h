// For the length of a scope, the process reads files as an ordinary user:
// root reads everything, so a test of an unreadable file run as root reads
// as nobody meanwhile. Files it reads must lie in folders nobody may enter.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

namespace test_support {

class Unprivileged {
  public:
    Unprivileged() : root_(::geteuid() == 0) {
        if (root_) {
            EXPECT_EQ(::seteuid(65534), 0);
        }
    }
    ~Unprivileged() {
        if (root_) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

  private:
    bool root_;
};

}  // namespace test_support
