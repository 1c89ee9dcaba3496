#pragma once

namespace platform {

// Keeps the system sound library's own messages off the console: on a machine without a
// sound device, opening the default output makes it print a screen of errors that tell the
// player nothing (the audio engine logs one line of its own instead). Safe to call often;
// only the first call acts. An OPENAL log level already set in the environment is kept.
void quiet_sound_system_console();

} // namespace platform
