#include "platform/sound_system.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

void drop_message(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void quiet_sound_system_console()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // OpenAL reads its log level once, when it first starts; 0 keeps it quiet.
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        // ALSA's error handler is one per process, shared with the copy OpenAL loads.
        snd_lib_error_set_handler(drop_message);
    });
}

} // namespace platform
