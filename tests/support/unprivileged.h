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
        if (root_) dropped_ = ::seteuid(65534) == 0;
    }
    ~Unprivileged() {
        if (root_ && dropped_) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    // False where root cannot become nobody (a user namespace that maps no
    // other id, unshare -r): the caller skips what needs it.
    bool dropped() const { return !root_ || dropped_; }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

  private:
    bool root_;
    bool dropped_ = false;
};

}  // namespace test_support
