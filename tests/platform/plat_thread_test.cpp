/*
 * Checks the thread helpers against what the system reports afterwards, such as the stored name,
 * the nice value, the SIGPIPE handler and the errno of a write. Names and priorities are changed
 * inside a short-lived std::thread, which is joined before its results are compared. Ignoring
 * SIGPIPE and enabling the barrier act on the whole process, so both outlast the test that does
 * them.
 */
#include "platform/plat_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::string name_in_new_thread(const std::string& requested, bool* set) {
    std::string got;
    // The join ends the thread before `got` is returned, so the references it captured stay valid
    // throughout.
    std::thread([&] {
        *set = plat_thread_set_name(requested.c_str());
        char buf[64] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        got = buf;
    }).join();
    return got;
}

TEST(PlatThread, NameIsCutToWhatLinuxKeeps) {
    struct Case {
        const char* requested;
        const char* expected;
    };
    const Case cases[] = {
        {"audio", "audio"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"guest-thread-0123456789", "guest-thread-01"},
        // "é" is two bytes: it fits as bytes 14-15, but straddles the limit
        // one byte later.
        {"guest-thread-\xc3\xa9-x", "guest-thread-\xc3\xa9"},
        {"guest-thread-0\xc3\xa9", "guest-thread-0"},
        {"", ""},
    };
    for (const Case& c : cases) {
        bool set = false;
        EXPECT_EQ(name_in_new_thread(c.requested, &set), c.expected) << c.requested;
        EXPECT_TRUE(set) << c.requested;
    }
}

TEST(PlatThread, PriorityChangesOnlyTheCallingThread) {
    errno = 0;
    const int process_nice = getpriority(PRIO_PROCESS, 0);
    int lowered = 0;
    int raised = 0;
    bool raise_ok = false;
    std::thread([&] {
        ASSERT_TRUE(plat_thread_lower_priority());
        // Linux keeps a nice value per thread, so the thread asks by its own id.
        lowered = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        // Going back up needs privilege; without it the call must just decline.
        raise_ok = plat_thread_raise_priority();
        raised = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    }).join();
    // A larger nice value means less priority, so a process already nicer than the target must
    // stay where it is.
    const int expected_low = process_nice > PLAT_THREAD_NICE_LOW ? process_nice : PLAT_THREAD_NICE_LOW;
    EXPECT_EQ(lowered, expected_low);
    EXPECT_EQ(raised, raise_ok ? PLAT_THREAD_NICE_HIGH : expected_low);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), process_nice);
}

TEST(PlatThread, WritingToAClosedPipeReportsEpipeOnceSigpipeIsIgnored) {
    plat_ignore_sigpipe();
    plat_ignore_sigpipe();
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end closed, the write would raise SIGPIPE and end the process if the signal
    // were not ignored.
    close(fds[0]);
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

TEST(PlatThread, ProcessBarrierWorksOnlyOnceEnabled) {
    // Has to run before the enabling call below.
    EXPECT_FALSE(plat_process_barrier());  // not enabled yet: nothing done
    const bool enabled = plat_process_barrier_enable();
    EXPECT_EQ(plat_process_barrier_enable(), enabled);
    // Where the system lacks it, enabling says so and the barrier stays off.
    EXPECT_EQ(plat_process_barrier(), enabled);
}

}  // namespace
