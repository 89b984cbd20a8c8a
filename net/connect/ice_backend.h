// The ICE library underneath one DNetIceAgent: exactly the calls the agent
// makes. The product's backend is libnice (ice_backend_nice.cpp); tests may
// put a scripted backend in its place with dnet_ice_set_backend.
#pragma once

#include <cstdint>

struct DNetIceBackendConfig {
    const char* stun_host;  // null: no STUN server
    uint16_t stun_port;
    const char* turn_host;  // null: no TURN server
    uint16_t turn_port;
    const char* turn_username;
    const char* turn_password;
    const char* bind_address;  // null: any
    uint16_t local_port;       // 0: any
    uint8_t controlling;
    uint8_t force_relay;
};

// Called on the library's threads (or inside a backend call). state: 1
// gathering, 2 connecting, 3 connected, 4 completed, 5 failed, other: idle.
struct DNetIceBackendCallbacks {
    void (*on_state)(int state, void* user);
    void (*on_candidate)(const char* line, void* user);
    void (*on_gathering_done)(void* user);
    void (*on_datagram)(const uint8_t* data, int length, void* user);
};

struct DNetIceBackend;

struct DNetIceBackendOps {
    // Null on failure. No gathering yet.
    DNetIceBackend* (*create)(const DNetIceBackendConfig* config, const DNetIceBackendCallbacks* callbacks,
                              void* user);
    // No callback of the destroyed backend runs after this returns.
    void (*destroy)(DNetIceBackend* b);
    int (*gather)(DNetIceBackend* b);  // negative on failure
    // SDP text into `out` (4,096 bytes); nonzero on failure.
    int (*local_description)(DNetIceBackend* b, char* out, int size);
    int (*set_remote_description)(DNetIceBackend* b, const char* sdp);  // nonzero on failure
    int (*add_remote_candidate)(DNetIceBackend* b, const char* line);   // nonzero on failure
    void (*remote_gathering_done)(DNetIceBackend* b);
    int (*send)(DNetIceBackend* b, const uint8_t* data, int length);  // negative on failure
    // Candidate lines of the selected pair (512 bytes each); nonzero while none.
    int (*selected_candidates)(DNetIceBackend* b, char* local, int local_size, char* remote, int remote_size);
    // "address:port" of the selected pair (256 bytes each); nonzero on failure.
    int (*selected_addresses)(DNetIceBackend* b, char* local, int local_size, char* remote, int remote_size);
};

extern "C" {

// The libnice backend.
const DNetIceBackendOps* dnet_ice_backend_nice(void);
// Test seam: agents created from now on use `ops`; null restores libnice.
void dnet_ice_set_backend(const DNetIceBackendOps* ops);

}  // extern "C"
