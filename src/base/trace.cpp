#include "base/trace.h"

TTraceLog TraceLog;
TDbgMon DbgMon;

// There is no monitor connection, so these have nothing to send to.
void TDbgMon::Printf(const char*, ...) {}

void TDbgMon::PrintfMsg(int id, const char*, ...) {
    if (id < 0 || id >= 1000 || !mask_.test(static_cast<size_t>(id))) return;
}

void TDbgMon::Print(const AnsiString&) {}

void TDbgMon::Disconnect() {}
