#pragma once

// Restricts the default search for DLLs loaded later to System32, where the system can.
void RestrictDllSearchToSystem32();
