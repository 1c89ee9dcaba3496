// Arbitrary bytes as the item classification document: the body of a finished request is
// taken up by the poll as the name plates take it, into a table that already holds
// entries. Nothing may crash, read out of bounds or leave the request unfinished.
#include "app/hud/name_plates.h"

#include "services/http.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NamePlateState s;
    s.item_classify[1201] = {2, 1};
    s.item_classify_request = std::make_shared<http::Request>();
    s.item_classify_request->status = 200;
    s.item_classify_request->body.assign(reinterpret_cast<const char*>(data), size);
    s.item_classify_request->state.store(http::Done, std::memory_order_release);
    poll_item_classify(s);
    if (s.item_classify_request || s.item_classify_done != 1)
        std::abort();
    return 0;
}
