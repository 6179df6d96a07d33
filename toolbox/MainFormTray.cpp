// The tray icon with its menu, and the auto-start value under the user's Run key.
#include <QAction>
#include <QSystemTrayIcon>

#include <vector>

#include "toolbox/MainForm.h"
#include "toolbox/Pictures.h"

namespace {

// Under HKEY_CURRENT_USER, so it applies to the signed-in user only. The entry's name is
// kValueName and its data is the program's path.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kValueName = "Quorvane";

// Opens the Run key with full access, never creating it; null when it cannot be opened.
HKEY OpenRunKey() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

// Closes the key however the operation ends.
struct KeyCloser {
    // May be null after a failed open; the destructor then has nothing to close.
    HKEY Key;
    ~KeyCloser() {
        if (Key != nullptr) {
            RegCloseKey(Key);
        }
    }
};

// A null module handle gives the running executable's own file. The returned length is the count
// of characters written, so the string carries none of the buffer's trailing zeros.
std::string ProgramPath() {
    std::vector<char> path(4096, '\0');
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::string(path.data(), length);
}

void ShowRegistryError(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), "Quorvane", MB_OK | MB_ICONERROR);
}

} // namespace

int TfrmMainForm::ImageIndex(const QAction* item) {
    // An action never given an index reads as 0, because an empty property converts to 0.
    return item->property("ImageIndex").toInt();
}

void TfrmMainForm::SetImageIndex(QAction* item, int index) {
    item->setProperty("ImageIndex", index);
    // Only index 1 shows the check picture. Any other value, such as -1 or 0, clears the icon.
    item->setIcon(index == 1
                      ? QIcon(toolbox::CachedPicture(artwork::Id::MenuCheck, toolbox::FormPixelRatio()))
                      : QIcon());
}

void TfrmMainForm::pmCancelClick() {
    // Toggles auto-start. The item is checked only after the path reads back correctly, and
    // unchecked only after a successful delete, so the mark changes only when the registry step
    // succeeds.
    if (ImageIndex(pmCancel) != 1) {
        if (WriteAutoStartValue(ProgramPath())) {
            SetImageIndex(pmCancel, 1);
        }
    } else if (DeleteAutoStartValue()) {
        SetImageIndex(pmCancel, -1);
    }
}

void TfrmMainForm::CloseQuorvane1Click() {
    close();
}

bool TfrmMainForm::WriteAutoStartValue(const std::string& path) {
    {
        const KeyCloser key{OpenRunKey()};
        if (key.Key == nullptr) {
            return false;
        }
        const LONG result =
            RegSetValueExA(key.Key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1));
        if (result != ERROR_SUCCESS) {
            ShowRegistryError("Failed to set data for '" + std::string(kValueName) + "'");
            return false;
        }
    }
    std::string written;
    ReadAutoStartValue(written);
    // A failed read leaves written empty, which never equals the non-empty program path.
    return written == path;
}

bool TfrmMainForm::DeleteAutoStartValue() {
    const KeyCloser key{OpenRunKey()};
    if (key.Key == nullptr) {
        return false;
    }
    // An already missing value makes the delete fail, so this returns false and the check mark
    // stays.
    return RegDeleteValueA(key.Key, kValueName) == ERROR_SUCCESS;
}

void TfrmMainForm::ReadAutoStartValue(std::string& value) {
    value.clear();
    const KeyCloser key{OpenRunKey()};
    if (key.Key == nullptr) {
        return;
    }
    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer, this call reports only the value's type and its size in bytes.
    LONG result = RegQueryValueExA(key.Key, kValueName, nullptr, &type, nullptr, &size);
    if (result == ERROR_FILE_NOT_FOUND) {
        return;
    }
    // Another type under the name is an error of the registry, not a start-up setting.
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        ShowRegistryError("Invalid data type for '" + std::string(kValueName) + "'");
        return;
    }
    // One byte more than reported, all zero, so the text is terminated even if the stored string
    // is not.
    std::vector<char> data(size + 1, '\0');
    result =
        RegQueryValueExA(key.Key, kValueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (result != ERROR_SUCCESS) {
        return;
    }
    // The terminator and anything after it are cut off. For example, 9 stored bytes holding 8
    // characters and a zero give 8 characters.
    value.assign(data.data(), std::min<std::size_t>(size, data.size()));
    // The stored string carries its terminator.
    value.resize(std::char_traits<char>::length(value.c_str()));
}

// Hides to the tray icon; RestoreApp brings the window back.
void TfrmMainForm::MinimizeApp() {
    // Without a tray to come back from, the window only minimises.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    RzTrayIcon1->show();
    hide();
}

void TfrmMainForm::RestoreApp() {
    show();
    // Clears only the minimised flag, keeping a maximised state, and marks the window active.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}
