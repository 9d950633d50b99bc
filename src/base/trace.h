#pragma once
// Trace sinks. Trace calls stand throughout the program, but nothing is ever
// connected to receive them: every call returns at once without output.
#include <bitset>

#include "base/ansistr.h"

class TTraceLog {
public:
    void Clear() {}
    void Send(int, const UnicodeString&) {}
    void SendText(const UnicodeString&) {}
    void SendFmt(int, const char* /*format*/, ...) __attribute__((format(printf, 3, 4))) {}
    void SendNameValue(int, const UnicodeString&, const UnicodeString&) {}
    void EnterMethod(int, const char* /*format*/, ...) __attribute__((format(printf, 3, 4))) {}
    void ExitMethod(int, const char* /*format*/, ...) __attribute__((format(printf, 3, 4))) {}
};

// Client of a debug monitor that is never connected in this program.
class TDbgMon {
public:
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintfMsg(int id, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Print(const AnsiString& text);
    void Disconnect();
    bool Connected() const { return false; }

private:
    AnsiString prefix_;
    std::bitset<1000> mask_; // which numbered messages PrintfMsg lets through; never set
};

extern TTraceLog TraceLog;
extern TDbgMon DbgMon;
