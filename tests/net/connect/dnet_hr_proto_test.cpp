// The host port's protocol helpers against texts and bytes written by hand.
#include "net/connect/dnet_hr_proto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The header name is matched whole and without regard to case, so X-Location and LOCATIONS are
// both refused. Blanks and tabs around the value are trimmed, and a value that is nothing but
// blanks counts as not found.
TEST(DnetHrProto, SsdpLocation) {
    const struct {
        const char* response;
        int found;
        const char* value;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.1:5000/desc.xml\r\nST: x\r\n\r\n", 1,
         "http://192.168.1.1:5000/desc.xml"},
        {"HTTP/1.1 200 OK\r\nlocation:\t http://10.0.0.1/d.xml \t\r\n", 1, "http://10.0.0.1/d.xml"},
        {"HTTP/1.1 200 OK\r\nX-Location: http://10.0.0.1/\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nLOCATION:   \r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nLOCATIONS: http://10.0.0.1/\r\n", 0, ""},
    };
    for (const auto& c : cases) {
        // The buffer starts with junk and is compared only for cases that are found; the test lays
        // down nothing about its content after a miss.
        char out[128] = "x";
        EXPECT_EQ(dnet_hr_ssdp_location(c.response, out, sizeof out), c.found) << c.response;
        if (c.found) {
            EXPECT_STREQ(out, c.value);
        }
    }
}

TEST(DnetHrProto, XmlTextAndControlUrl) {
    char out[64];
    // The element is asked for by its local name, and the namespace prefix `m:` in the document is
    // ignored.
    EXPECT_EQ(dnet_hr_xml_text("<a><m:NewExternalIPAddress>203.0.113.5</m:NewExternalIPAddress></a>",
                               "NewExternalIPAddress", out, sizeof out),
              1);
    EXPECT_STREQ(out, "203.0.113.5");
    // A closing tag without an opening one is not a match.
    EXPECT_EQ(dnet_hr_xml_text("<a></NewExternalIPAddress>", "NewExternalIPAddress", out, sizeof out), 0);
    // Here the name stands inside the tag of `x`, in the place of an attribute, and must not be
    // taken for an element.
    EXPECT_EQ(dnet_hr_xml_text("<a><x y:NewExternalIPAddress>1</x>", "NewExternalIPAddress", out, sizeof out), 0);

    const std::string v1 =
        "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
        "<controlURL>/ctl/IPConn1</controlURL></service>";
    const std::string v2 =
        "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
        "<controlURL>ctl/IPConn2</controlURL></service>";
    // Both orders are tried, so version 2 has to win by its version and not by coming first or
    // last in the document.
    for (const std::string& doc : {"<root>" + v1 + v2 + "</root>", "<root>" + v2 + v1 + "</root>"}) {
        char control[512], service[96];
        ASSERT_EQ(dnet_hr_igd_control_url(doc.c_str(), "http://10.77.1.254:5000/igd/desc.xml", control,
                                          sizeof control, service, sizeof service),
                  1);
        // The relative `ctl/IPConn2` replaces the last segment of the description's address:
        // /igd/desc.xml becomes /igd/ctl/IPConn2.
        EXPECT_STREQ(control, "http://10.77.1.254:5000/igd/ctl/IPConn2");
        EXPECT_STREQ(service, "urn:schemas-upnp-org:service:WANIPConnection:2");
    }
    char control[512], service[96];
    const std::string with_base = "<root><URLBase>http://10.0.0.9:80/</URLBase>" + v1 + "</root>";
    ASSERT_EQ(dnet_hr_igd_control_url(with_base.c_str(), "http://10.77.1.254:5000/desc.xml", control, sizeof control,
                                      service, sizeof service),
              1);
    EXPECT_STREQ(control, "http://10.0.0.9:80/ctl/IPConn1");
    // A service of another type gives no control URL, even though the document is otherwise well
    // formed.
    EXPECT_EQ(dnet_hr_igd_control_url("<root><service><serviceType>urn:other</serviceType></service></root>",
                                      "http://10.0.0.1/", control, sizeof control, service, sizeof service),
              0);
}

// A leading slash replaces the whole path of the base, while a plain name replaces only what
// follows the last slash. A base without a path gains the slash, and a URL that is already
// absolute is returned unchanged.
TEST(DnetHrProto, AbsoluteUrl) {
    const struct {
        const char* url;
        const char* base;
        const char* out;
    } cases[] = {
        {"ctl", "http://10.0.0.1:5000/igd/desc.xml", "http://10.0.0.1:5000/igd/ctl"},
        {"/ctl", "http://10.0.0.1:5000/igd/desc.xml", "http://10.0.0.1:5000/ctl"},
        {"ctl", "http://10.0.0.1:5000/desc.xml", "http://10.0.0.1:5000/ctl"},
        {"/ctl", "http://10.0.0.1:5000/desc.xml", "http://10.0.0.1:5000/ctl"},
        {"ctl", "http://10.0.0.1:5000", "http://10.0.0.1:5000/ctl"},
        {"http://10.0.0.2/x", "http://10.0.0.1/", "http://10.0.0.2/x"},
    };
    for (const auto& c : cases) {
        char out[128];
        ASSERT_EQ(dnet_hr_absolute_url(c.url, c.base, out, sizeof out), 1);
        EXPECT_STREQ(out, c.out) << c.url << " on " << c.base;
    }
    char tiny[8];
    EXPECT_EQ(dnet_hr_absolute_url("/ctl", "http://10.0.0.1/", tiny, sizeof tiny), 0);
}

TEST(DnetHrProto, SoapBody) {
    // Arguments appear in the body in array order, and an empty value still yields its pair of
    // tags. The array has no end marker, so the count is passed along.
    const DNetHrArg args[] = {{"NewRemoteHost", ""}, {"NewExternalPort", "7777"}};
    char out[1024];
    ASSERT_EQ(dnet_hr_soap_body("urn:schemas-upnp-org:service:WANIPConnection:1", "DeletePortMapping", args, 2, out,
                                sizeof out),
              1);
    EXPECT_STREQ(out,
                 "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                 "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:DeletePortMapping "
                 "xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"><NewRemoteHost></NewRemoteHost>"
                 "<NewExternalPort>7777</NewExternalPort></u:DeletePortMapping></s:Body></s:Envelope>\r\n");
    char small[100];
    // Even without arguments the envelope is longer than 100 bytes, so the call has to report
    // failure.
    EXPECT_EQ(dnet_hr_soap_body("urn:x", "GetExternalIPAddress", nullptr, 0, small, sizeof small), 0);
}

TEST(DnetHrProto, NatPmpMessages) {
    uint8_t req[12];
    // Internal port, wanted external port and lifetime in seconds. The two ports differ so that a
    // swap would show.
    dnet_hr_natpmp_mapping_request(req, 7777, 7778, 7200);
    // Version 0, opcode 1 (map UDP), two reserved bytes, then big-endian fields: 7777 = 0x1E61,
    // 7778 = 0x1E62 and 7200 = 0x1C20 in four bytes.
    const uint8_t want[12] = {0, 1, 0, 0, 0x1E, 0x61, 0x1E, 0x62, 0, 0, 0x1C, 0x20};
    EXPECT_EQ(0, std::memcmp(req, want, 12));

    // A reply's opcode is the request's plus 128, so 128 answers opcode 0. A two-byte result code,
    // four bytes of the gateway's epoch time and the address follow.
    const uint8_t addr[12] = {0, 128, 0, 0, 0, 0, 0, 1, 203, 0, 113, 45};
    char text[32];
    EXPECT_EQ(dnet_hr_natpmp_parse_address(addr, 12, text, sizeof text), 1);
    EXPECT_STREQ(text, "203.0.113.45");
    EXPECT_EQ(dnet_hr_natpmp_parse_address(addr, 11, text, sizeof text), 0);
    uint8_t refused[12];
    std::memcpy(refused, addr, 12);
    // Byte 3 is the low byte of the result code. Any code other than 0 is a refusal, so the
    // address behind it must not be used.
    refused[3] = 3;
    EXPECT_EQ(dnet_hr_natpmp_parse_address(refused, 12, text, sizeof text), 0);

    // Reply to a UDP mapping: internal port 7777, then the port actually granted, 0x9C40 = 40000,
    // then the lifetime. The granted port is the one to read, as it may differ from the one asked
    // for.
    uint8_t map[16] = {0, 129, 0, 0, 0, 0, 0, 1, 0x1E, 0x61, 0x9C, 0x40, 0, 0, 0x1C, 0x20};
    // `result` starts at 9 so that the 0 expected below proves it was written.
    uint16_t port = 0, result = 9;
    EXPECT_EQ(dnet_hr_natpmp_parse_mapping(map, 16, &port, &result), 1);
    EXPECT_EQ(port, 40000);
    EXPECT_EQ(result, 0);
    map[3] = 2;
    EXPECT_EQ(dnet_hr_natpmp_parse_mapping(map, 16, &port, &result), 0);
    // A refused mapping returns 0 but still hands over the gateway's code, so a caller can tell
    // why.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(dnet_hr_natpmp_parse_mapping(map, 15, &port, &result), 0);
}

TEST(DnetHrProto, HttpSplitAndRoute) {
    const char resp[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";
    int status = 0, len = 0;
    const char* body = nullptr;
    // `sizeof` less one leaves out the terminator. The body comes back as pointer and length, and
    // is read by its length.
    ASSERT_EQ(dnet_hr_http_split(resp, sizeof resp - 1, &status, &body, &len), 1);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(std::string(body, static_cast<size_t>(len)), "body");
    // Bare line feeds are accepted as line ends too, and so is HTTP/1.0.
    const char lf[] = "HTTP/1.0 500 Oops\n\nx";
    ASSERT_EQ(dnet_hr_http_split(lf, sizeof lf - 1, &status, &body, &len), 1);
    EXPECT_EQ(status, 500);
    EXPECT_EQ(std::string(body, static_cast<size_t>(len)), "x");
    // Three status lines that must fail: a code cut after two digits, no blank after the version,
    // and a protocol other than HTTP.
    EXPECT_EQ(dnet_hr_http_split("HTTP/1.1 20", 11, &status, &body, &len), 0);
    EXPECT_EQ(dnet_hr_http_split("HTTP/1.1_200", 12, &status, &body, &len), 0);
    EXPECT_EQ(dnet_hr_http_split("SIP/2.0 200 OK\r\n\r\n", 18, &status, &body, &len), 0);

    // The layout of Linux's /proc/net/route. Only the last row fits: the first has a destination
    // other than 0, and the second is a default route without a gateway.
    const char route[] =
        "Iface\tDestination\tGateway \tFlags\n"
        "eth0\t0001A8C0\t00000000\t0001\n"
        "eth0\t00000000\t00000000\t0001\n"
        "eth1\t00000000\tFE014D0A\t0003\n";
    char gw[32];
    ASSERT_EQ(dnet_hr_gateway_from_route(route, gw, sizeof gw), 1);
    // The hex digits show the address in little-endian order: FE014D0A read from the end is 0A 4D
    // 01 FE, or 10.77.1.254.
    EXPECT_STREQ(gw, "10.77.1.254");
    EXPECT_EQ(dnet_hr_gateway_from_route("Iface\tDestination\tGateway\neth0\t0001A8C0\t0101A8C0\n", gw, sizeof gw), 0);
}

}  // namespace
