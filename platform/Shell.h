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

// Opens a page or folder with ShellExecuteA. When that fails, says so with MessageBoxA under caption: the
// lead text, then the address on a line of its own, for the user to copy and open by hand.
void OpenOrShowAddress(const std::string& address, const std::string& lead, const std::string& caption);

} // namespace platform
