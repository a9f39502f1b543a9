/*
 * Shows one error text, choosing between the wide and the ANSI message box call by the Windows
 * family it runs on.
 */
#include "launcher/message_box.h"

#include "common/windows_family.h"

void ShowMessageBox(const WideText& text, const WideText& caption) {
    if (IsNtFamily()) {
        MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
        return;
    }
    const AnsiText ansiText(text.c_str()), ansiCaption(caption.c_str());
    MessageBoxA(nullptr, ansiText.c_str(), ansiCaption.c_str(), MB_ICONERROR | MB_OK);
}
