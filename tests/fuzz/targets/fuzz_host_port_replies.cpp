// What routers and devices on the LAN answer the host port opening (SSDP
// replies, device descriptions, HTTP responses, NAT-PMP datagrams, and the
// route table it reads) is hostile input: every reader must stay inside it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/connect/dnet_hr_proto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* t = text.c_str();
    char out[512], service[96];
    dnet_hr_ssdp_location(t, out, sizeof out);
    dnet_hr_xml_text(t, "NewExternalIPAddress", out, sizeof out);
    dnet_hr_igd_control_url(t, "http://10.0.0.1:5000/igd/desc.xml", out, sizeof out, service, sizeof service);
    dnet_hr_absolute_url(t, "http://10.0.0.1:5000/igd/desc.xml", out, sizeof out);
    char host[128], path[512];
    uint16_t port = 0, result = 0;
    dnet_hr_parse_http_url(t, host, sizeof host, &port, path, sizeof path);
    int status = 0, body_len = 0;
    const char* body = nullptr;
    if (dnet_hr_http_split(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(size), &status, &body,
                           &body_len) &&
        (body < reinterpret_cast<const char*>(bytes.data()) || body_len < 0 ||
         body + body_len > reinterpret_cast<const char*>(bytes.data()) + size))
        __builtin_trap();
    dnet_hr_natpmp_parse_address(bytes.data(), static_cast<int>(size), out, sizeof out);
    dnet_hr_natpmp_parse_mapping(bytes.data(), static_cast<int>(size), &port, &result);
    dnet_hr_gateway_from_route(t, out, sizeof out);
    return 0;
}
