// The registry of the machine through its keys: a key handle remembers the key's full path and the
// access it was opened for. Keys are opened, never created.
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Backend.h"
#include "platform/win32.h"

namespace {

// One handle's state: the full path, starting at a root name, that later calls hand to the
// backend, and the access mask asked for at open time, which the value functions test bit by bit.
struct OpenKey {
    std::string path;
    REGSAM access = 0;
};

// Guards openKeys and nextKey together; Lookup, RegOpenKeyExA and RegCloseKey each hold it only
// around the map or the counter.
std::mutex keysMutex;
std::map<std::uintptr_t, OpenKey> openKeys;
// Handles come from this counter, which only grows, so a closed handle's number is never given to
// another key.
std::uintptr_t nextKey = 0x1000;

// Only these four predefined keys have names here; any other predefined handle is looked up in
// openKeys like an opened one and so is reported as invalid.
std::optional<std::string> RootName(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) {
        return "HKEY_CLASSES_ROOT";
    }
    if (key == HKEY_CURRENT_USER) {
        return "HKEY_CURRENT_USER";
    }
    if (key == HKEY_LOCAL_MACHINE) {
        return "HKEY_LOCAL_MACHINE";
    }
    if (key == HKEY_USERS) {
        return "HKEY_USERS";
    }
    return std::nullopt;
}

// The open key behind a handle; predefined roots are always open with full access.
std::optional<OpenKey> Lookup(HKEY key) {
    if (const auto root = RootName(key)) {
        return OpenKey{*root, KEY_ALL_ACCESS};
    }
    std::lock_guard lock(keysMutex);
    const auto it = openKeys.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == openKeys.end()) {
        return std::nullopt;
    }
    // Returns a copy, so the caller keeps path and access after the lock is released even if
    // another thread closes the handle meanwhile.
    return it->second;
}

// A null name and an empty name reach the backend as the same value name.
std::string ValueName(LPCSTR name) {
    return name != nullptr ? name : "";
}

} // namespace

// The options argument is ignored and samDesired is stored unchecked. The key must already exist
// in the backend. An empty or null subkey opens a second handle to the parent's own path. The
// output is cleared first, so each failure after the null check leaves a null handle.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (phkResult == nullptr) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    *phkResult = nullptr;
    const auto parent = Lookup(hKey);
    if (!parent) {
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    }
    const std::string sub = lpSubKey != nullptr ? lpSubKey : "";
    // A leading backslash is rejected rather than joined, since joining would produce an empty
    // path segment.
    if (!sub.empty() && sub[0] == '\\') {
        return static_cast<LONG>(ERROR_BAD_PATHNAME);
    }
    // Example: parent "HKEY_CURRENT_USER" and subkey "Software\Foo\" give
    // "HKEY_CURRENT_USER\Software\Foo" once the trailing backslash is trimmed.
    std::string path = parent->path;
    if (!sub.empty()) {
        path += "\\" + sub;
        while (!path.empty() && path.back() == '\\') {
            path.pop_back();
        }
    }
    // The existence check runs without the lock; only the counter and the map below need it.
    if (!platform::Backend()->RegistryKeyExists(path)) {
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    }
    std::lock_guard lock(keysMutex);
    const std::uintptr_t handle = nextKey;
    nextKey += 4;
    openKeys[handle] = OpenKey{path, samDesired};
    *phkResult = reinterpret_cast<HKEY>(handle);
    return static_cast<LONG>(ERROR_SUCCESS);
}

// A non-null lpData needs lpcbData to give its size; with both null the call only reports the
// type.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    const auto key = Lookup(hKey);
    if (!key) {
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    }
    // Root handles always pass this test because Lookup gives them KEY_ALL_ACCESS.
    if (!(key->access & KEY_QUERY_VALUE)) {
        return static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    const auto value = platform::Backend()->QueryRegistryValue(key->path, ValueName(lpValueName));
    if (!value) {
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    }
    if (lpType != nullptr) {
        *lpType = value->type;
    }
    // The size is taken before the output pointers are checked, so the size query, the
    // short-buffer case and the copy all report the same byte count.
    const auto size = static_cast<DWORD>(value->data.size());
    if (lpcbData == nullptr) {
        return static_cast<LONG>(ERROR_SUCCESS);
    }
    // A null buffer with a size pointer is a size query: the needed count comes back with
    // ERROR_SUCCESS.
    if (lpData == nullptr) {
        *lpcbData = size;
        return static_cast<LONG>(ERROR_SUCCESS);
    }
    // Too small: nothing is copied, and the caller gets the needed size so it can allocate and
    // call again.
    if (*lpcbData < size) {
        *lpcbData = size;
        return static_cast<LONG>(ERROR_MORE_DATA);
    }
    std::memcpy(lpData, value->data.data(), size);
    *lpcbData = size;
    return static_cast<LONG>(ERROR_SUCCESS);
}

// A null lpData is accepted only with cbData 0, which writes an empty value, or a lone NUL for
// string types.
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    if (lpData == nullptr && cbData != 0) {
        return static_cast<LONG>(ERROR_NOACCESS);
    }
    const auto key = Lookup(hKey);
    if (!key) {
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    }
    if (!(key->access & KEY_SET_VALUE)) {
        return static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    platform::RegistryValue value{dwType, std::vector<std::uint8_t>(lpData, lpData + cbData)};
    // A string written without its NUL is stored with one, as the system does.
    if ((dwType == REG_SZ || dwType == REG_EXPAND_SZ) && (value.data.empty() || value.data.back() != 0)) {
        // Example: REG_SZ bytes "abc" with cbData 3 are stored as 4 bytes, while "abc" plus its
        // NUL with cbData 4 stays at 4.
        value.data.push_back(0);
    }
    if (!platform::Backend()->WriteRegistryValue(key->path, ValueName(lpValueName), value)) {
        return static_cast<LONG>(ERROR_BADKEY); // the key was deleted while open
    }
    return static_cast<LONG>(ERROR_SUCCESS);
}

// Deleting needs KEY_SET_VALUE, like writing; a value the backend cannot remove is reported as not
// found.
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    const auto key = Lookup(hKey);
    if (!key) {
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    }
    if (!(key->access & KEY_SET_VALUE)) {
        return static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    return platform::Backend()->RemoveRegistryValue(key->path, ValueName(lpValueName))
               ? static_cast<LONG>(ERROR_SUCCESS)
               : static_cast<LONG>(ERROR_FILE_NOT_FOUND);
}

// Predefined roots are never in openKeys, so closing one succeeds and changes nothing. Closing an
// opened handle a second time gives ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY hKey) {
    if (RootName(hKey)) {
        return static_cast<LONG>(ERROR_SUCCESS);
    }
    std::lock_guard lock(keysMutex);
    return openKeys.erase(reinterpret_cast<std::uintptr_t>(hKey)) != 0
               ? static_cast<LONG>(ERROR_SUCCESS)
               : static_cast<LONG>(ERROR_INVALID_HANDLE);
}
