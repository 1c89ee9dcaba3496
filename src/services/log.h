#pragma once

// The client's one logging call. Every line goes to the open log file (flushed at
// once) and always to standard error. Callers start the text with their area tag
// ("[http] ") or class prefix ("ItemDb: ") and end it with "\n"; nothing is added.
//
// log_write may be called from any thread; log_open and log_close from the main thread.

void log_open(const char* path);
void log_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_close();
