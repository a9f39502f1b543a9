// The table of optional system calls: one lookup by name, for every call an older Windows may lack.
#include <gtest/gtest.h>
#include <windows.h>

#include "launcher/system_calls.h"

TEST(OptionalCalls, EveryCallOfTheTableIsFoundHereAndNothingElse) {
    // Wine has every call of the table; a system that lacks one gets null, as for a name not in it.
    for (std::size_t i = 0; i < kOptionalCallCount; ++i) {
        const OptionalCall& call = kOptionalCalls[i];
        EXPECT_EQ(FindOptionalCall(call.name), GetProcAddress(GetModuleHandleA(call.module), call.name)) << call.name;
        EXPECT_NE(FindOptionalCall(call.name), nullptr) << call.name;
    }
    EXPECT_EQ(FindOptionalCall("GetVersionExA"), nullptr) << "imported calls stay out of the table";
    EXPECT_EQ(FindOptionalCall("NoSuchCall"), nullptr);
}
