#pragma once

// The client's one logging call. Every line goes to the open log file (flushed at
// once) and to standard error, the terminal, except the lines that trace single packets
// of the game connection ("[KeshNet] ← ...", "[KeshNet] pm iter=...", ...) and the frames
// of the own character's sprites as they load ("Body action[0]: ...", "    layer[0] ...",
// ...): those reach the terminal only while no log file is open. Callers start the text with their area tag
// ("[http] ") or class prefix ("ItemDb: ") and end it with "\n"; nothing is added.
//
// log_write may be called from any thread; log_open and log_close from the main thread.

void log_open(const char* path);
void log_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_close();
