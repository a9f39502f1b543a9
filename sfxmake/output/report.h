#pragma once
#include <cstdio>
#include <string>

// Every failure ends the command with one line on stderr and status 1 (verify's "not OK" too).
constexpr int kExitFailure = 1;

inline int Fail(const std::string& message) {
    std::fprintf(stderr, "sfxmake: %s\n", message.c_str());
    return kExitFailure;
}
