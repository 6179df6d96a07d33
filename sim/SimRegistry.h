// The machine's registry: keys with typed values. Key paths start with a root name, long or short
// ("HKEY_CURRENT_USER\Software\..." or "HKCU\Software\..."); key and value names compare without regard
// to case. A key exists when it was described or lies above one that was.
//
// What programs write is kept in a journal file in the machine's state folder and applied again
// when the machine is built anew, so a value a program wrote is there at its next start. Programs that
// share the folder read, merge and write the journal as one step between them, so a value any of them
// writes is kept. A journal file that is not one this registry wrote, or anything else at its path that
// cannot be read as one, is reported once, renamed beside itself (".damaged") and the registry goes on
// without it. Only a journal that cannot be read for now (no descriptors or memory left) is left as it
// is, its changes owed to the next save. A save that cannot be made is reported on stderr.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Machine.h"

namespace sim {

class SimRegistry {
public:
    using Values = std::map<std::string, platform::RegistryValue>;

    // `journal` empty: nothing is kept between machines.
    SimRegistry(const std::map<std::string, Values>& keys, std::filesystem::path journal);

    bool KeyExists(const std::string& key) const;
    std::optional<platform::RegistryValue> Query(const std::string& key, const std::string& name) const;
    // False when the key does not exist.
    bool Write(const std::string& key, const std::string& name, const platform::RegistryValue& value);
    bool Remove(const std::string& key, const std::string& name);
    // A test's set-up: sets a value, creating its key when needed; not journaled.
    void Set(const std::string& key, const std::string& name, const platform::RegistryValue& value);

    // Every write and delete, in order: {key, name, value or none for a delete}.
    struct Change {
        std::string key;
        std::string name;
        std::optional<platform::RegistryValue> value;
    };
    std::vector<Change> Changes() const;

    // What was wrong with the journal file when one was found damaged and set aside; none otherwise.
    std::optional<std::string> Damage() const;

private:
    struct Value {
        std::string name; // as first written
        platform::RegistryValue value;
    };
    struct Key {
        std::string path;                    // as described
        std::map<std::string, Value> values; // by lower-case name
    };

    void Apply(const Change& change);
    // Both under the state folder's lock.
    void LoadJournal();
    void SaveJournal();
    // The journal's changes: none when there is none, or when it was not one this registry writes and
    // has just been set aside. An error only when it could not be read for now (see
    // StateFileText::Found::Busy); it is left as it is then.
    std::error_code ReadJournal(std::vector<Change>& changes);
    void SetJournalAside();
    // On stderr, once until a save succeeds again.
    void ReportUnsaved(const std::error_code& why);

    std::filesystem::path journal_;
    mutable std::mutex mutex_;
    std::map<std::string, Key> keys_; // by normalised lower-case path
    std::vector<Change> changes_;
    std::size_t savedChanges_ = 0; // the first changes_ that the journal holds
    bool unsavedReported_ = false; // the last save failed and was reported
    std::optional<std::string> damage_;
};

// "HKCU\\Software\\X\\" -> "hkey_current_user\\software\\x"; empty for a path without a known root.
std::string NormalisedKey(const std::string& key);

// Value texts of the common types: a REG_SZ with its NUL, a REG_DWORD, a REG_MULTI_SZ.
platform::RegistryValue TextValue(const std::string& text);
platform::RegistryValue NumberValue(DWORD number);
platform::RegistryValue MultiTextValue(const std::vector<std::string>& texts);
// The text of a REG_SZ or REG_EXPAND_SZ value (up to its NUL); nullopt for other types.
std::optional<std::string> ValueText(const platform::RegistryValue& value);

} // namespace sim
