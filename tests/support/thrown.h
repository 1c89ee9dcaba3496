#pragma once

// What a call throws, as text a test can compare with the expected error: the readers
// report bad input by throwing with fixed texts.

#include <exception>
#include <stdexcept>
#include <string>

namespace test_support {

// "<kind>: <text>" of what f throws, kind being out_of_range, runtime_error or, for any
// other std::exception, exception; "" when f returns.
template <typename F> std::string thrown(F&& f)
{
    try {
        f();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    }
    return "";
}

// The text of the std::exception that f throws ("" when none).
template <typename F> std::string error_text(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace test_support
