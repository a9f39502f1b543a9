#pragma once
#include <windows.h>

#include <cstddef>

#include "common/windows_family.h"

// Every system call that an older Windows may lack stands in one table and is found by name at
// run time, so that the launcher still starts where one is missing.
struct OptionalCall {
    const char* module;  // already loaded: the launcher imports from each of these, or the system loads it
    const char* name;
};
extern const OptionalCall kOptionalCalls[];
extern const std::size_t kOptionalCallCount;

// Null for a call the system lacks, or a name the table does not hold.
FARPROC FindOptionalCall(const char* name);


// An export as the function type it has.
template <typename Function>
Function ExportAs(FARPROC found) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

template <typename Function>
Function FindOptionalCall(const char* name) {
    return ExportAs<Function>(FindOptionalCall(name));
}
