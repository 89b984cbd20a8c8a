// A home router played inside the "router" namespace of run_isolated.sh
// (10.77.1.254, the test's default gateway): an SSDP responder, the IGD's
// HTTP server (description and SOAP control) and a NAT-PMP responder, each
// scripted by the test. Sockets are made in the router's namespace by a
// short-lived thread that enters it; the serving thread then uses them.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The file descriptor comes back as the result, or -1 when QV_NETNS_ROUTER_PID is unset, the
// namespace can't be entered or the bind fails. setns moves only the calling thread, so the work
// is done in a thread of its own and the caller stays in its namespace. A socket keeps the
// namespace it was created in, which is why any thread can use the descriptor afterwards.
inline int router_socket(int type, uint16_t port, bool join_ssdp = false) {
    const char* pid = std::getenv("QV_NETNS_ROUTER_PID");
    if (!pid) return -1;
    int fd = -1;
    std::thread([&] {
        const std::string path = std::string("/proc/") + pid + "/ns/net";
        const int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) return;
        close(ns);
        fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = join_ssdp ? htonl(INADDR_ANY) : inet_addr("10.77.1.254");
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        if (type == SOCK_STREAM) listen(fd, 8);
        if (join_ssdp) {
            ip_mreq m{};
            m.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
            m.imr_interface.s_addr = inet_addr("10.77.1.254");
            setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
        }
    }).join();
    return fd;
}

// One serving thread answers all protocols in turn, while the test thread scripts the answers and
// reads the records. Everything recorded is written under m, so a reader must hold it too while
// the thread runs; searches(), pmp_count() and actions() do that.
struct FakeRouter {
    // What the router answers; the test sets these before start().
    std::string location = "http://10.77.1.254:5000/igd/desc.xml";
    std::string description;
    std::string external_ip = "203.0.113.45";
    bool ssdp_answers = true;
    bool upnp_refuses = false;  // AddPortMapping answered 500
    // Goes into the result code of mapping replies only; the reply to an address request carries 0
    // whatever is set here.
    uint8_t pmp_result = 0;
    uint16_t pmp_mapped_port = 0;  // 0: the asked port
    // Sends the NAT-PMP replies from port 5352 instead of 5351, so the client sees an answer from
    // a port it did not ask.
    bool pmp_from_other_port = false;

    // What it saw.
    std::mutex m;
    // The three lists grow together under one lock, one entry for each request that is not a GET,
    // so the same index means the same request in all of them.
    std::vector<std::string> soap_actions, soap_bodies, soap_paths;
    int gets = 0;
    int ssdp_searches = 0;
    std::vector<std::vector<uint8_t>> pmp_requests;

    int ssdp = -1, http = -1, pmp = -1, pmp_other = -1;
    std::atomic<bool> stop{false};
    std::thread th;

    // All four sockets are bound before the thread starts, so a request sent as soon as this
    // returns waits in a socket queue. On false no thread runs, and the destructor closes whatever
    // was opened.
    bool start() {
        ssdp = router_socket(SOCK_DGRAM, 1900, true);
        http = router_socket(SOCK_STREAM, 5000);
        pmp = router_socket(SOCK_DGRAM, 5351);
        pmp_other = router_socket(SOCK_DGRAM, 5352);
        if (ssdp < 0 || http < 0 || pmp < 0 || pmp_other < 0) return false;
        th = std::thread([this] { serve(); });
        return true;
    }
    // The thread must be joined before the descriptors are closed, since it may still be polling
    // or answering on them. When idle it notices stop within about 20 ms.
    ~FakeRouter() {
        stop = true;
        if (th.joinable()) th.join();
        for (int fd : {ssdp, http, pmp, pmp_other})
            if (fd >= 0) close(fd);
    }
    int searches() {
        std::lock_guard<std::mutex> g(m);
        return ssdp_searches;
    }
    size_t pmp_count() {
        std::lock_guard<std::mutex> g(m);
        return pmp_requests.size();
    }
    std::vector<std::string> actions() {
        std::lock_guard<std::mutex> g(m);
        return soap_actions;
    }

    void serve() {
        while (!stop) {
            // pmp_other is left out because it only sends. The 20 ms timeout is what lets the loop
            // look at stop again when no traffic arrives.
            pollfd p[3] = {{ssdp, POLLIN, 0}, {http, POLLIN, 0}, {pmp, POLLIN, 0}};
            if (poll(p, 3, 20) <= 0) continue;
            if (p[0].revents & POLLIN) on_ssdp();
            if (p[1].revents & POLLIN) on_http();
            if (p[2].revents & POLLIN) on_pmp();
        }
    }
    void on_ssdp() {
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // One byte of the buffer is held back for the terminator written below, which strncmp
        // relies on.
        const ssize_t n = recvfrom(ssdp, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) return;
        buf[n] = 0;
        if (std::strncmp(buf, "M-SEARCH", 8) != 0) return;
        {
            std::lock_guard<std::mutex> g(m);
            ++ssdp_searches;
        }
        // The search is counted first, so a test can see that a silent router was asked.
        if (!ssdp_answers) return;
        const std::string reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: upnp:rootdevice\r\nLocation: " +
                                  location + "\r\n\r\n";
        sendto(ssdp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
    // Reads until the headers and the announced body are in, the client closes, or 200 rounds
    // pass, which is about 4 s for a client that sends nothing. The text gathered so far is
    // returned in each case.
    static std::string read_request(int fd) {
        std::string req;
        char buf[4096];
        for (int i = 0; i < 200; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
            const size_t end = req.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            const size_t cl = req.find("Content-Length: ");
            // 16 is the length of "Content-Length: ". With the blank line found at offset 100 and
            // a length of 50, the request is complete at 154 bytes. Without the header no body is
            // awaited.
            const size_t want = cl == std::string::npos ? 0 : std::strtoul(req.c_str() + cl + 16, nullptr, 10);
            if (req.size() >= end + 4 + want) break;
        }
        return req;
    }
    void on_http() {
        const int c = accept4(http, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        const std::string req = read_request(c);
        std::string body;
        int status = 200;
        if (req.rfind("GET ", 0) == 0) {
            std::lock_guard<std::mutex> g(m);
            ++gets;
            body = description;
        } else {
            // The action is the text between '#' and the closing quote:
            // "urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping" gives
            // AddPortMapping. A request without the header is recorded with an empty action.
            const size_t a = req.find("SOAPAction: \"");
            const size_t hash = req.find('#', a);
            const size_t q = req.find('"', hash);
            const std::string action = a == std::string::npos ? "" : req.substr(hash + 1, q - hash - 1);
            {
                std::lock_guard<std::mutex> g(m);
                soap_actions.push_back(action);
                soap_bodies.push_back(req.substr(req.find("\r\n\r\n") + 4));
                soap_paths.push_back(req.substr(5, req.find(' ', 5) - 5));
            }
            // Only AddPortMapping can be refused; other actions still get 200, with an empty body
            // unless they ask for the external address.
            if (action == "AddPortMapping" && upnp_refuses) status = 500;
            if (action == "GetExternalIPAddress")
                body = "<s:Envelope><s:Body><u:GetExternalIPAddressResponse><NewExternalIPAddress>" + external_ip +
                       "</NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></s:Envelope>";
        }
        const std::string resp = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/xml\r\n" +
                                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // MSG_NOSIGNAL keeps a client that has already hung up from ending the test process with
        // SIGPIPE.
        send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
        close(c);
    }
    void on_pmp() {
        uint8_t buf[64];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(pmp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 2) return;
        {
            std::lock_guard<std::mutex> g(m);
            pmp_requests.emplace_back(buf, buf + n);
        }
        const int out = pmp_from_other_port ? pmp_other : pmp;
        // The second byte is the opcode, and a reply carries it plus 128. This address is fixed in
        // the bytes below and does not follow external_ip.
        if (buf[1] == 0) {
            const uint8_t r[12] = {0, 128, 0, 0, 0, 0, 0, 1, 203, 0, 113, 45};
            sendto(out, r, sizeof r, 0, reinterpret_cast<sockaddr*>(&from), len);
        } else if (buf[1] == 1 && n >= 12) {
            // Ports are big-endian: bytes 0x1E 0x61 ask for 7777. The reply repeats the internal
            // port from bytes 4 and 5, then gives the mapped port and a lifetime of 0x1C20, or
            // 7200 seconds.
            const uint16_t asked = static_cast<uint16_t>(buf[6] << 8 | buf[7]);
            const uint16_t port = pmp_mapped_port ? pmp_mapped_port : asked;
            const uint8_t r[16] = {0, 129, 0, pmp_result, 0, 0, 0, 1, buf[4], buf[5],
                                   static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 0, 0, 0x1C, 0x20};
            sendto(out, r, sizeof r, 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
};

// Builds a device description that offers both WANIPConnection versions, in the order asked. The
// default v2 URL has no leading slash, so against the default location it resolves to
// /igd/ctl/IPConn2, while the v1 URL stays /ctl/IPConn.
inline std::string igd_description(bool v2_first, const char* v1_url = "/ctl/IPConn",
                                   const char* v2_url = "ctl/IPConn2") {
    const std::string v1 = std::string("<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1"
                                       "</serviceType><controlURL>") +
                           v1_url + "</controlURL></service>";
    const std::string v2 = std::string("<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2"
                                       "</serviceType><controlURL>") +
                           v2_url + "</controlURL></service>";
    return "<?xml version=\"1.0\"?><root><device><serviceList>" + (v2_first ? v2 + v1 : v1 + v2) +
           "</serviceList></device></root>";
}
