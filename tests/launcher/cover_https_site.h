// A cover site for tests that run the real /usr/bin/curl: the test program
// runs itself again inside a private network namespace (unshare -rn), where
// cover_https_fixture.py serves a folder over HTTPS on 127.0.0.1:443 with a
// certificate made here, so nothing outside the test is reached.
#pragma once

#include <filesystem>
#include <string>

enum class CoverSiteRun { Passed, Failed, Unavailable };

// The inner run: true inside the namespace, where the tests of the filter
// fetch from https://127.0.0.1/ (curl trusts the site's certificate there).
bool cover_https_site_inner(void);
// Writes the certificate into `site`, serves it and runs this program's
// tests matching `gtest_filter` inside the namespace; `output` receives
// what they printed, or why the run was not possible (Unavailable).
CoverSiteRun cover_https_site_run(const std::filesystem::path& site, const char* gtest_filter, std::string* output);
