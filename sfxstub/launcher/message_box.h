#pragma once
#include "common/wide_text.h"

// A box with no owner window, the error icon and an OK button; returns once the user has closed it.
// Shown through the wide call on the NT family, so that a text in any script shows whatever the
// system's code page; Windows 95, 98 and Me get it in their ANSI code page.
void ShowMessageBox(const WideText& text, const WideText& caption);
