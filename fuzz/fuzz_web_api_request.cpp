// Arbitrary bytes as what a program on this machine sends the local server's web API
// stand-in: the HTTP server's request reader takes them within the stand-in's limits and,
// once they form a whole request, the stand-in answers it. Nothing may crash, read out of
// bounds or throw; a refused request names an error status, and every answer is an HTTP
// status with a body.
#include "fixtures/http_server.h"
#include "local_server/web_api.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fixtures::HttpLimits limits = WebApi::limits();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fixtures::HttpRequest request;
    const fixtures::ParseResult read = fixtures::parse_http_request(bytes, limits, &request);
    if (read.state == fixtures::ParseState::Bad && (read.status < 400 || read.status > 599 || read.error.empty()))
        std::abort();
    if (read.state != fixtures::ParseState::Complete)
        return 0;
    if (read.consumed == 0 || read.consumed > size || request.body.size() > limits.max_body)
        std::abort();
    const fixtures::HttpResponse answer = WebApi::answer(request);
    if (answer.status < 200 || answer.status > 599 || answer.body.empty())
        std::abort();
    return 0;
}
