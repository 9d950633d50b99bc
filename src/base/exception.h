#pragma once
// The one exception class of the program. Its text is the exact message the
// user sees (callers and tests compare it verbatim).
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};
