#pragma once

// Reaches the phase processors of KeshNet that poll() normally runs, for tests and fuzz targets
// that feed bytes straight into recv_buf_.

#include "net/kesh_net.h"

#include <cstdint>
#include <vector>

struct KeshNetProbe {
    static void process_login(KeshNet& net) { net.process_login(); }
    static void process_char(KeshNet& net) { net.process_char(); }
    static void auto_apply_pending(KeshNet& net) { net.auto_apply_pending_(); }
    static void process_map(KeshNet& net) { net.process_map(); }
    static int16_t packet_length(uint16_t id) { return KeshNet::packet_length(id); }
    // Every handled map-phase id with its fixed part and whether its length is at +2.
    struct HandledId {
        uint16_t id;
        uint16_t min_len;
        bool variable;
    };
    static std::vector<HandledId> handled_ids()
    {
        std::vector<HandledId> out;
        for (uint32_t id = 0; id < 0x10000; ++id)
            if (const KeshNet::MapHandler* h = KeshNet::map_handler_for_(static_cast<uint16_t>(id)))
                out.push_back({h->id, h->min_len, h->variable || KeshNet::packet_length(h->id) == 0});
        return out;
    }
};
