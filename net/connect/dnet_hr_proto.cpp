// Pure helpers of the host port opening.
#include "net/connect/dnet_hr_proto.h"
#include "platform/plat_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int copy_span(const char* from, size_t n, char* out, int size) {
    if (!out || size <= 0) return 0;
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(out, from, n);
    out[n] = 0;
    return 1;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The element's start tag "<name>" or "<prefix:name>" within [p, end).
const char* find_element(const char* p, const char* end, const char* name) {
    const size_t n = std::strlen(name);
    for (const char* at = p; at + n < end; ++at) {
        if (std::strncmp(at, name, n) != 0 || at[n] != '>') continue;
        if (at > p && at[-1] == '<') return at + n + 1;
        if (at > p && at[-1] == ':') {
            const char* q = at - 1;
            while (q > p && q[-1] != '<' && !blank(q[-1]) && q[-1] != '/' && q[-1] != '>') --q;
            if (q > p && q[-1] == '<' && q < at - 1) return at + n + 1;
        }
    }
    return nullptr;
}

int element_text(const char* p, const char* end, const char* name, char* out, int size) {
    const char* start = find_element(p, end, name);
    if (!start) return 0;
    const char* stop = start;
    while (stop + 1 < end && !(stop[0] == '<' && stop[1] == '/')) ++stop;
    if (stop + 1 >= end) return 0;
    return copy_span(start, static_cast<size_t>(stop - start), out, size);
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

extern "C" {

int dnet_hr_ssdp_location(const char* response, char* out, int size) {
    if (!response || !out || size <= 0) return 0;
    out[0] = 0;
    for (const char* line = response; *line;) {
        const char* eol = std::strchr(line, '\n');
        const char* end = eol ? eol : line + std::strlen(line);
        if (end - line >= 9 && strncasecmp(line, "location", 8) == 0 && line[8] == ':') {
            const char* v = line + 9;
            while (v < end && blank(*v)) ++v;
            const char* e = end;
            while (e > v && (blank(e[-1]) || e[-1] == '\r')) --e;
            if (e > v) return copy_span(v, static_cast<size_t>(e - v), out, size);
        }
        if (!eol) break;
        line = eol + 1;
    }
    return 0;
}

int dnet_hr_xml_text(const char* xml, const char* name, char* out, int size) {
    if (!xml || !name || !*name || !out || size <= 0) return 0;
    out[0] = 0;
    return element_text(xml, xml + std::strlen(xml), name, out, size);
}

int dnet_hr_parse_http_url(const char* url, char* host, int host_size, uint16_t* port, char* path, int path_size) {
    if (!url || std::strncmp(url, "http://", 7) != 0) return 0;
    const char* h = url + 7;
    const char* slash = std::strchr(h, '/');
    const char* hend = slash ? slash : h + std::strlen(h);
    const char* colon = static_cast<const char*>(std::memchr(h, ':', static_cast<size_t>(hend - h)));
    const char* name_end = colon ? colon : hend;
    if (name_end == h || name_end - h > 127) return 0;
    unsigned long p = 80;
    if (colon) {
        if (colon + 1 == hend || hend - colon > 6) return 0;
        for (const char* d = colon + 1; d < hend; ++d)
            if (!std::isdigit(static_cast<unsigned char>(*d))) return 0;
        p = std::strtoul(colon + 1, nullptr, 10);
    }
    if (p == 0 || p > 65535) return 0;
    const char* rest = slash ? slash : "/";
    if (std::strlen(rest) > 511) return 0;
    copy_span(h, static_cast<size_t>(name_end - h), host, host_size);
    if (port) *port = static_cast<uint16_t>(p);
    copy_span(rest, std::strlen(rest), path, path_size);
    return 1;
}

int dnet_hr_absolute_url(const char* url, const char* base, char* out, int size) {
    if (!url || !base || !out || size <= 0) return 0;
    std::string result;
    if (std::strstr(url, "://")) {
        result = url;
    } else {
        const char* scheme = std::strstr(base, "://");
        const char* host = scheme ? scheme + 3 : base;
        const char* path = std::strchr(host, '/');
        std::string origin(base, path ? static_cast<size_t>(path - base) : std::strlen(base));
        if (origin.size() > 255) origin.resize(255);
        if (url[0] == '/') {
            result = origin + url;
        } else {
            const char* last = path ? std::strrchr(path, '/') : nullptr;
            const std::string folder = last ? std::string(path, static_cast<size_t>(last - path + 1)) : "/";
            result = origin + folder + url;
        }
    }
    if (result.size() >= static_cast<size_t>(size)) return 0;
    return copy_span(result.data(), result.size(), out, size);
}

int dnet_hr_igd_control_url(const char* xml, const char* description_url, char* control, int control_size,
                            char* service, int service_size) {
    if (!xml || !description_url || !control || !service) return 0;
    static const char* const kWanted[] = {"urn:schemas-upnp-org:service:WANIPConnection:2",
                                          "urn:schemas-upnp-org:service:WANIPConnection:1",
                                          "urn:schemas-upnp-org:service:WANPPPConnection:1"};
    char base[512];
    if (!dnet_hr_xml_text(xml, "URLBase", base, sizeof base) || !*base)
        copy_span(description_url, std::strlen(description_url), base, sizeof base);
    const char* xml_end = xml + std::strlen(xml);
    for (const char* wanted : kWanted) {
        for (const char* p = std::strstr(xml, "<service>"); p; p = std::strstr(p + 1, "<service>")) {
            const char* block_end = std::strstr(p, "</service>");
            if (!block_end) break;
            if (block_end - p > 2047) block_end = p + 2047;
            char type[128], url[512];
            if (!element_text(p, block_end, "serviceType", type, sizeof type) || std::strcmp(type, wanted) != 0)
                continue;
            if (!element_text(p, block_end, "controlURL", url, sizeof url) || !*url) continue;
            if (!dnet_hr_absolute_url(url, base, control, control_size)) return 0;
            copy_span(wanted, std::strlen(wanted), service, service_size);
            return 1;
        }
    }
    (void)xml_end;
    return 0;
}

int dnet_hr_soap_body(const char* service, const char* action, const DNetHrArg* args, int count, char* out,
                      int size) {
    if (!service || !action || !out || size <= 0 || count < 0 || (count > 0 && !args)) return 0;
    std::string body =
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    body += std::string("<u:") + action + " xmlns:u=\"" + service + "\">";
    for (int i = 0; i < count; ++i) {
        const char* v = args[i].value ? args[i].value : "";
        body += std::string("<") + args[i].name + ">" + v + "</" + args[i].name + ">";
    }
    body += std::string("</u:") + action + "></s:Body></s:Envelope>\r\n";
    out[0] = 0;
    if (body.size() >= static_cast<size_t>(size)) return 0;
    return copy_span(body.data(), body.size(), out, size);
}

void dnet_hr_natpmp_mapping_request(uint8_t out[12], uint16_t internal_port, uint16_t external_port,
                                    uint32_t lifetime_s) {
    if (!out) return;
    out[0] = 0;
    out[1] = 1;
    out[2] = out[3] = 0;
    out[4] = static_cast<uint8_t>(internal_port >> 8);
    out[5] = static_cast<uint8_t>(internal_port);
    out[6] = static_cast<uint8_t>(external_port >> 8);
    out[7] = static_cast<uint8_t>(external_port);
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(lifetime_s >> (24 - 8 * i));
}

int dnet_hr_natpmp_parse_address(const uint8_t* data, int length, char* out, int size) {
    if (!data || length < 12 || data[0] != 0 || data[1] != 128 || be16(data + 2) != 0 || !out || size <= 0) return 0;
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", data[8], data[9], data[10], data[11]);
    if (std::strlen(text) >= static_cast<size_t>(size)) return 0;
    return copy_span(text, std::strlen(text), out, size);
}

int dnet_hr_natpmp_parse_mapping(const uint8_t* data, int length, uint16_t* port, uint16_t* result) {
    if (!data || length < 16 || data[0] != 0 || data[1] != 129) return 0;
    const uint16_t code = be16(data + 2);
    if (result) *result = code;
    const uint16_t mapped = be16(data + 10);
    if (code != 0 || mapped == 0) return 0;
    if (port) *port = mapped;
    return 1;
}

int dnet_hr_http_split(const char* data, int length, int* status, const char** body, int* body_length) {
    if (!data || length < 12 || std::strncmp(data, "HTTP/", 5) != 0) return 0;
    const char* end = data + length;
    const char* sp = static_cast<const char*>(std::memchr(data, ' ', static_cast<size_t>(length)));
    if (!sp || end - (sp + 1) < 3) return 0;
    int code = 0;
    for (const char* d = sp + 1; d < end && std::isdigit(static_cast<unsigned char>(*d)) && d < sp + 4; ++d)
        code = code * 10 + (*d - '0');
    if (status) *status = code;
    const char* b = end;
    const std::string text(data, static_cast<size_t>(length));
    size_t at = text.find("\r\n\r\n");
    if (at != std::string::npos) {
        b = data + at + 4;
    } else if ((at = text.find("\n\n")) != std::string::npos) {
        b = data + at + 2;
    }
    if (body) *body = b;
    if (body_length) *body_length = static_cast<int>(end - b);
    return 1;
}

int dnet_hr_gateway_from_route(const char* route_text, char* out, int size) {
    if (!route_text || !out || size <= 0) return 0;
    out[0] = 0;
    const char* line = std::strchr(route_text, '\n');
    while (line && *++line) {
        char iface[32], dest[32], gw[32];
        if (std::sscanf(line, "%31s %31s %31s", iface, dest, gw) == 3 && std::strcmp(dest, "00000000") == 0 &&
            std::strcmp(gw, "00000000") != 0) {
            char* endp = nullptr;
            const unsigned long v = std::strtoul(gw, &endp, 16);
            if (endp && *endp == 0) {
                char text[20];
                std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", v & 255, (v >> 8) & 255, (v >> 16) & 255,
                              (v >> 24) & 255);
                return copy_span(text, std::strlen(text), out, size);
            }
        }
        line = std::strchr(line, '\n');
    }
    return 0;
}

int dnet_hr_default_gateway(char* out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    FILE* f = plat_fopen_regular_mode("/proc/net/route", "re");
    if (!f) return 0;
    static thread_local char text[16384];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    return dnet_hr_gateway_from_route(text, out, size);
}

}  // extern "C"
