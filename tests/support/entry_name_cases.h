#pragma once

#include <string>
#include <vector>

// Listed names with the verdict both the launcher and sfxmake must reach; true: accepted.
struct EntryNameCase {
    std::string name;
    bool accepted;
};

inline const std::vector<EntryNameCase>& EntryNameCases() {
    static const std::vector<EntryNameCase> cases = {
        {"setup.exe", true}, {"part-prg1.vpu", true}, {"a..b", true}, {"...x", true}, {".hidden", true},
        {"CONFIG.SYS", true}, {"auxiliary.vpu", true}, {"LPT10", true}, {"console.txt", true}, {"COMA", true},
        {"setup.ovr2", true}, {"dremo.setup.txt", true}, {"tilde~.txt", true}, {"~1", false},
        {"a~b.txt", true}, {"Long~1name.txt", true}, {"DREMO~1.SETUP", true}, {"a.b~1.txt", true},
        {"", false}, {".", false}, {"..", false}, {"...", false}, {"a\\b", false}, {"a/b", false}, {"c:", false},
        {"\\", false}, {"x:stream", false}, {"tab\there", false}, {"what?.txt", false}, {"a*b", false},
        // Control characters end at 0x1F; the blank after them is an ordinary character.
        {"unit\x1Fsep", false}, {"a b.txt", true},
        {"quote\".txt", false}, {"a<b", false}, {"a|b", false},
        // Windows drops a trailing dot or space and opens the name without it.
        {"setup.ovr.", false}, {"data.bin ", false}, {"trailing.", false}, {"x. .", false},
        // Devices, in any case, with any extension, with spaces before the dot or the end.
        {"NUL", false}, {"con.txt", false}, {"Com1.vpu", false}, {"lpt9", false}, {"COM0", false},
        {"lpt0.log", false}, {"Prn.a.b", false}, {"aux", false}, {"COM1 ", false}, {"CON .txt", false},
        {"nul  .vpu", false}, {"LPT\xB2", false}, {"com\xB9.txt", false}, {"LPT\xB3 .x", false},
        // The console's two devices to newer Windows' path parser, and the clock device of Windows 9x.
        {"CONIN$", false}, {"conout$", false}, {"Clock$", false}, {"CONOUT$.log", false}, {"conin$ .txt", false},
        {"CLOCK$ ", false}, {"clock$.x.y", false}, {"CONIN", true}, {"CLOCK", true}, {"CONOUT$$", true},
        {"clock$s.txt", true}, {"$CONIN", true},
        // The launcher's own files.
        {"setup.ovr", false}, {"SETUP.OVR", false}, {"dremo.setup", false}, {"Dremo.Setup", false},
        // 8.3 aliases.
        {"DREMO~1.SET", false}, {"dremo~2.set", false}, {"SETUP~1.OVR", false}, {"PART-P~1.VPU", false},
        {"READM~10", false}, {"AB~1", false}, {"README~10", true},
        // Not of the 8.3 form, so no alias: a four-letter extension, a second dot.
        {"AB~1.ABC", false}, {"AB~1.ABCD", true}, {"AB~1.A.B", true},
    };
    return cases;
}
