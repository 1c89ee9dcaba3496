// What a hostile client may send the local server, through a real socket: each request is
// length-checked before it is read, a stream that is out of step is dropped with a report
// line, what a client can make the server hold stays bounded, and the connection goes on
// being served where it should.
#include "local_server.h"
#include "raw_client.h"

#include "fixtures/client_requests.h"
#include "platform/net_socket.h"
#include "platform/time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace test_support;
using fixtures::ByteWriter;

Bytes repeat(const ByteWriter& w, size_t times)
{
    Bytes out;
    out.reserve(w.size() * times);
    for (size_t i = 0; i < times; ++i)
        out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    return out;
}

TEST(LocalServer, MalformedRequestsAreReportedAndTheConnectionServedOrClosedAsItShould)
{
    const uint32_t npc = LocalServer::NPC_ID;
    const Bytes login = cat({fixtures::login_0064(55, "mallory", "pw", 22).take(),
                             fixtures::char_server_entry_0065(2000001, 1, 2, 1).take()});
    const Bytes on_map =
        cat({fixtures::map_entry_0360(2000001, 150000, 1, 0, 1).take(), fixtures::map_loaded_007d().take()});
    struct Case {
        const char* what;
        Bytes bytes;
        std::string line; // the report line (its start) the bytes end in
        bool served;      // the connection goes on (a request sent after is handled), or is closed
    } cases[] = {
        {"a chat line declaring less than its header", fixtures::chat_00f3("Wanderer : hi", 2).take(),
         "bad length 2 in 0x00F3; ", true},
        {"an NPC text answer declaring less than the NPC it names",
         cat({on_map, fixtures::npc_text_01d5(npc, "Island", 6).take()}), "bad length 6 in 0x01D5; ", true},
        {"an unknown id", {0xEF, 0xBE, 1, 2, 3}, "unknown packet 0xBEEF; 5 bytes dropped", true},
        {"a chat line with a line break reported as one line",
         cat({on_map, fixtures::chat_00f3("Wanderer : a\nb").take()}), "0x00F3 chat text=Wanderer : a?b", true},
        {"an account the login never let in", fixtures::char_server_entry_0065(77, 1, 2, 1).take(),
         "0x0065 char server entry account=77 refused", true},
        {"a character in a slot beyond the account's",
         cat({login, fixtures::create_char_0a39("Twelfth", 12, 0, 0, 0, 1).take()}),
         "0x0A39 create name=Twelfth slot=12 hair=0/0 job=0 sex=1 refused", true},
        {"a character in a slot that holds one",
         cat({login, fixtures::create_char_0a39("Second", 0, 0, 0, 0, 1).take()}),
         "0x0A39 create name=Second slot=0 hair=0/0 job=0 sex=1 refused", true},
        // 2 MiB of keep-alives, far more than a connection holds unhandled: taken as they come.
        {"a flood of well-formed requests", repeat(fixtures::keep_alive_0187(1), (2u << 20) / 6), "", true},
        // Name requests (6 bytes, each answered with a hundred) whose answers are never read: they
        // pile up in the sockets' buffers, then in the server's up to its bound.
        {"a peer that never reads its answers", repeat(fixtures::name_request_0887(npc), 400000),
         "over 4194304 bytes of answers unread; closing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> report;
        LocalServer server([&](const std::string& line) { report.push_back(line); });
        std::string error;
        ASSERT_TRUE(server.start(0, &error)) << error;
        RawClient client(server, report);
        ASSERT_TRUE(client.wait_line("accepted 0")) << all(report, 0);
        const bool sent = client.send(c.bytes);
        if (!c.line.empty()) {
            ASSERT_TRUE(client.wait_line(c.line)) << all(report, 0);
        }
        if (c.served) {
            ASSERT_TRUE(sent);
            // Sent after the bytes were taken: a known request the server does not answer.
            const size_t mark = report.size();
            ASSERT_TRUE(client.send(ByteWriter().u16(0x00AB).u16(7).take()));
            EXPECT_TRUE(client.wait_line("0x00AB ignored (4 bytes)", mark)) << all(report, 0);
            for (const std::string& l : report)
                EXPECT_NE(l, "closed 0") << all(report, 0);
        } else {
            EXPECT_TRUE(client.wait_line("closed 0")) << all(report, 0);
        }
    }
}

} // namespace
