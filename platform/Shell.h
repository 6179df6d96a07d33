// How the layer's message boxes and shell opens reach the user. GUI programs install a dialog for
// MessageBoxA; tests switch shell opens to "record only" (the machine keeps the record either way).
#pragma once

#include <functional>
#include <string>

#include "platform/win32.h"

namespace platform {

// Shows one message box and returns the button pressed (IDOK, IDYES, ...). The default prints
// "<caption>: <text>" to standard error and returns IDOK.
using MessageBoxHook =
    std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook); // an empty hook restores the default

// When off, ShellExecuteA only records what it was asked and reports success, or the failure the machine
// makes it report.
void SetShellOpensPerformed(bool perform);
bool ShellOpensPerformed();

} // namespace platform
