#pragma once

// Reaches what KeshNet keeps private, for tests and fuzz targets: the phase processors that
// poll() normally runs, the receive buffer they read, the connection state and the transport
// steps.

#include "net/kesh_net.h"
#include "net/websocket.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct KeshNetProbe {
    static void process_login(KeshNet& net) { net.process_login(); }
    static void process_char(KeshNet& net) { net.process_char(); }
    static void auto_apply_pending(KeshNet& net) { net.auto_apply_pending_(); }
    static void process_map(KeshNet& net) { net.process_map(); }
    static int16_t packet_length(uint16_t id) { return KeshNet::packet_length(id); }
    // A map-server packet's length as the client frames it: > 0 fixed, 0 a length at +2, -1
    // unknown (a handler's own length before the protocol's table).
    static int map_packet_length(uint16_t id)
    {
        if (const KeshNet::PacketHandler* h = KeshNet::map_handler_for_(id))
            return h->variable || KeshNet::packet_length(id) == 0 ? 0 : std::max<int>(h->min_len, 2);
        return KeshNet::packet_length(id);
    }

    // The received bytes not yet consumed (tests put server bytes here).
    static std::vector<uint8_t>& rx(KeshNet& net) { return net.recv_buf_; }
    static const std::vector<uint8_t>& rx(const KeshNet& net) { return net.recv_buf_; }
    static void set_state(KeshNet& net, int state) { net.state_ = state; }
    static platform::SocketHandle& sock(KeshNet& net) { return net.sock_; }
    static bool has_websocket(const KeshNet& net) { return net.ws_handle_ != nullptr; }
    // Gateway bytes received and not yet taken as frames.
    static size_t ws_buffered(const KeshNet& net) { return net.ws_handle_ ? net.ws_handle_->buffered_bytes() : 0; }
    static const std::string& password(const KeshNet& net) { return net.password_; }
    static uint32_t client_version(const KeshNet& net) { return net.client_version_; }
    static uint32_t char_ip(const KeshNet& net) { return net.char_ip_; }
    static uint16_t char_port(const KeshNet& net) { return net.char_port_; }
    static uint32_t map_ip(const KeshNet& net) { return net.map_ip_; }
    static uint16_t map_port(const KeshNet& net) { return net.map_port_; }
    static KeshNet::TimePoint& keepalive_sent_at(KeshNet& net) { return net.keepalive_sent_at_; }
    static KeshNet::TimePoint& tick_sent_at(KeshNet& net) { return net.tick_sent_at_; }

    static void send_raw(KeshNet& net, const uint8_t* data, size_t size) { net.send_raw(data, size); }
    static void set_error(KeshNet& net, const std::string& text) { net.set_error(text); }
    static void decode_pos(KeshNet& net, uint8_t b0, uint8_t b1, uint8_t b2) { net.decode_pos(b0, b1, b2); }
    static bool open_socket(KeshNet& net, const std::string& host, uint16_t port)
    {
        return net.open_socket(host, port);
    }
    static bool open_socket_ip(KeshNet& net, uint32_t ip, uint16_t port) { return net.open_socket_ip(ip, port); }
    static bool check_connect(KeshNet& net) { return net.check_connect(); }
    static void apply_par_change(KeshNet& net, uint16_t param, int32_t value) { net.apply_par_change(param, value); }

    // Every handled map-phase id (from the lookup the map phase reads) with its fixed part and
    // whether its length is at +2.
    struct HandledId {
        uint16_t id;
        uint16_t min_len;
        bool variable;
    };
    static std::vector<HandledId> handled_ids()
    {
        std::vector<HandledId> out;
        for (uint32_t id = 0; id < 0x10000; ++id)
            if (const KeshNet::PacketHandler* h = KeshNet::map_handler_for_(static_cast<uint16_t>(id)))
                out.push_back({h->id, h->min_len, h->variable || KeshNet::packet_length(h->id) == 0});
        return out;
    }
    // Every handled character-phase id, from the table the character phase reads, likewise.
    static std::vector<HandledId> handled_char_ids()
    {
        const KeshNet::PacketHandlerTable table = KeshNet::char_handlers_();
        std::vector<HandledId> out;
        for (size_t i = 0; i < table.count; ++i)
            out.push_back({table.entries[i].id, table.entries[i].min_len, table.entries[i].variable});
        return out;
    }
    // The ids of both phases, sorted, each once: the packets that can reach a handler.
    static std::vector<uint16_t> handled_packet_ids()
    {
        std::vector<uint16_t> out;
        for (const auto& phase : {handled_char_ids(), handled_ids()})
            for (const HandledId& h : phase)
                out.push_back(h.id);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
};

// The chat, chat-room, party, friend and guild handlers, each called straight with a packet.
struct KeshNetSocialProbe {
    struct Handler {
        uint16_t id;
        uint16_t min_len;
        bool variable;
        void (KeshNet::*fn)(const uint8_t*, size_t);
    };
    static std::vector<Handler> handlers()
    {
        std::vector<Handler> out;
        for (const KeshNet::PacketHandlerTable& t : {KeshNet::chat_handlers_(), KeshNet::social_handlers_()})
            for (size_t i = 0; i < t.count; ++i)
                out.push_back({t.entries[i].id, t.entries[i].min_len, t.entries[i].variable, t.entries[i].fn});
        return out;
    }
    static void call(KeshNet& net, const Handler& h, const uint8_t* p, size_t len) { (net.*(h.fn))(p, len); }
};
