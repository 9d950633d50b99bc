#pragma once
// The lock of the "ferrow" mailbox: whoever holds it owns the mailbox's
// shared values (the handshake, the progress and the plain mailbox's outcome values)
// and may reset them; nobody else writes them. It is the settings store's
// folder lock "ferrow" (ferrow.lock in the store's root), so every copy of
// the program and every writer program that shares the store shares it,
// however the store's path is spelled. It is an open-file lock: the
// download dialog takes it before it touches the mailbox, holds it until it
// has closed, and shares it with the writer program it starts (a forked
// child of that program inherits it too); the system lets go when the last
// of them lets go or ends, however it ends.
#include <string>

#include "platform/folderlock.h"

class TWriterLockFile : public platform::TFolderLock {
public:
    TWriterLockFile();
    // The descriptor the lock is held through, -1 before it is taken.
    int Fd() const { return owned_ ? fd_ : -1; }
    // Closes this object's descriptor without letting go: the lock stays
    // with the processes it was shared with, and ends with the last of them.
    void HandOver();
};

// The lock file.
std::string WriterLockPath();

enum class TWriterLock { Taken, Held, Failed };

// Takes the lock at once or not at all; *fd receives a descriptor through
// which it is held (close-on-exec). Held when someone else holds it; Failed
// with the reason in *error when the lock file cannot be used.
TWriterLock TakeWriterLock(int* fd, std::string* error);

// Keeps fd (handed on by the program's starter) as this process's hold on
// the lock when it is one: the lock file itself, holding the lock. Closes
// it and answers false otherwise.
bool AdoptWriterLock(int fd);

// True while someone holds the lock. Looks by taking and letting go at
// once, so a taker at that very moment may find it held: takers retry.
bool WriterAtWork();
