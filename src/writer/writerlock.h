#pragma once
// The lock a writer program holds while it is at work on the "ferrow"
// mailbox. It lives in a file in the settings store's root, so every copy of
// the program and every writer program that shares the store (and with it
// the mailbox) shares the lock, however the store's path is spelled. It is
// an open-file lock: a child the writer hands its work to inherits it, and
// the system releases it when the last process holding it ends, however it
// ends. The download dialog only looks at it and never takes it.
#include <string>

// The lock file.
std::string WriterLockPath();

enum class TWriterLock { Taken, Held, Failed };

// Takes the lock for this process and every child it forks; *fd receives
// the descriptor, which stays open for the rest of the work. Held when
// another writer holds it; Failed with the reason in *error when the file
// cannot be opened.
TWriterLock TakeWriterLock(int* fd, std::string* error);

// True while some writer program holds the lock. Looks without taking it.
bool WriterAtWork();
