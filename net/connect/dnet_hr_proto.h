// Pure helpers of the host port opening: SSDP, device description XML,
// SOAP bodies, NAT-PMP messages, HTTP responses and the route table. All
// bounded by their arguments; every output is NUL-terminated.
#pragma once

#include <cstdint>

struct DNetHrArg {
    const char* name;
    const char* value;
};

extern "C" {

// 1 when a "LOCATION:" header (any case, at a line start) with a non-empty value was copied.
int dnet_hr_ssdp_location(const char* response, char* out, int size);
// 1 when the text of the first element `name` (optionally namespace-prefixed) was copied.
int dnet_hr_xml_text(const char* xml, const char* name, char* out, int size);
// 1 when a WAN connection service (WANIPConnection:2, :1, WANPPPConnection:1
// in that order of preference) with a control URL was found; the control URL
// is made absolute against URLBase or the description URL.
int dnet_hr_igd_control_url(const char* xml, const char* description_url, char* control, int control_size,
                            char* service, int service_size);
// 1 (0 for missing arguments or an output too small); resolves `url` against `base`.
int dnet_hr_absolute_url(const char* url, const char* base, char* out, int size);
// 1 when the whole SOAP 1.1 envelope fitted.
int dnet_hr_soap_body(const char* service, const char* action, const DNetHrArg* args, int count, char* out,
                      int size);
void dnet_hr_natpmp_mapping_request(uint8_t out[12], uint16_t internal_port, uint16_t external_port,
                                    uint32_t lifetime_s);
// 1 for a successful public-address response.
int dnet_hr_natpmp_parse_address(const uint8_t* data, int length, char* out, int size);
// 1 for a successful mapping response; `result` is written whenever the header is valid.
int dnet_hr_natpmp_parse_mapping(const uint8_t* data, int length, uint16_t* port, uint16_t* result);
// 1 when the bytes begin like an HTTP status line.
int dnet_hr_http_split(const char* data, int length, int* status, const char** body, int* body_length);
int dnet_hr_default_gateway(char* out, int size);
int dnet_hr_gateway_from_route(const char* route_text, char* out, int size);
// Splits "http://host[:port]/path"; 1 when the host is non-empty and the port nonzero.
int dnet_hr_parse_http_url(const char* url, char* host, int host_size, uint16_t* port, char* path, int path_size);

}  // extern "C"
