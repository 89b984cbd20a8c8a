// The debug server's test harness: one server per test process on a port of
// its own, polled by a stand-in emulation thread, and a tiny client that
// sends one line with the token (read from the token file) and reads to the
// close.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

int debug_test_port();
// Starts the server and the stand-in emulation thread once per process.
void debug_test_start_server();
const std::string& debug_test_token();
// Sends the bytes as they are and reads the reply up to the close.
std::string debug_test_roundtrip(const std::string& payload);
// A connection to the server (-1 when refused), and what arrives on it up to
// the close (which closes it too); every read waits at most 60 s.
int debug_test_connect();
std::string debug_test_read_reply(int fd);
// Sends {BODY,"token":"..."} and a line feed.
std::string debug_test_ask(const std::string& body);
// Sends "cmd":CMD,"id":ID followed by ARGS (",\"key\":value..." or "").
std::string debug_test_cmd(int id, const std::string& cmd, const std::string& args = "");
// What an exporter writes into a stream.
std::string debug_test_exported(const std::function<void(FILE*)>& exporter);
// While held, the stand-in emulation thread stops polling.
void debug_test_hold(bool hold);
// Runs fn on the stand-in emulation thread between two polls and waits.
void debug_test_on_emu(const std::function<void()>& fn);
// How often `what` occurs in `text`.
int debug_test_count(const std::string& text, const std::string& what);
