#include "sim/SimRegistry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "sim/StateFile.h"
#include "sim/StateFolderLock.h"

namespace sim {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kRoots{{
    {"hkcr", "hkey_classes_root"},
    {"hkey_classes_root", "hkey_classes_root"},
    {"hkcu", "hkey_current_user"},
    {"hkey_current_user", "hkey_current_user"},
    {"hklm", "hkey_local_machine"},
    {"hkey_local_machine", "hkey_local_machine"},
    {"hku", "hkey_users"},
    {"hkey_users", "hkey_users"},
}};

nlohmann::json ValueToJson(const platform::RegistryValue& value) {
    return nlohmann::json{{"type", value.type}, {"data", value.data}};
}

bool IsWholeNumberUpTo(const nlohmann::json& j, std::uint64_t max) {
    return j.is_number_unsigned() && j.get<std::uint64_t>() <= max;
}

std::optional<platform::RegistryValue> ValueFromJson(const nlohmann::json& j) {
    if (!j.is_object() || j.size() != 2 || !j.contains("type") || !IsWholeNumberUpTo(j["type"], 0xFFFFFFFF) ||
        !j.contains("data") || !j["data"].is_array()) {
        return std::nullopt;
    }
    platform::RegistryValue value{j["type"].get<DWORD>(), {}};
    for (const auto& byte : j["data"]) {
        if (!IsWholeNumberUpTo(byte, 0xFF)) {
            return std::nullopt;
        }
        value.data.push_back(byte.get<std::uint8_t>());
    }
    return value;
}

// The changes a journal holds, each checked for the shape this registry writes; nullopt for anything
// else, so that no part of a damaged journal is trusted.
std::optional<std::vector<SimRegistry::Change>> ChangesOf(const nlohmann::json& journal) {
    if (!journal.is_object() || !journal.contains("changes") || !journal["changes"].is_array()) {
        return std::nullopt;
    }
    std::vector<SimRegistry::Change> changes;
    for (const auto& entry : journal["changes"]) {
        if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string() ||
            !entry.contains("name") || !entry["name"].is_string() ||
            entry.size() != (entry.contains("value") ? 3u : 2u)) {
            return std::nullopt;
        }
        SimRegistry::Change change{entry["key"].get<std::string>(), entry["name"].get<std::string>(),
                                   std::nullopt};
        if (entry.contains("value")) {
            change.value = ValueFromJson(entry["value"]);
            if (!change.value) {
                return std::nullopt;
            }
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

} // namespace

std::string NormalisedKey(const std::string& key) {
    std::string lower = Lower(key);
    std::replace(lower.begin(), lower.end(), '/', '\\');
    while (!lower.empty() && lower.back() == '\\') {
        lower.pop_back();
    }
    const auto slash = lower.find('\\');
    const std::string root = lower.substr(0, slash);
    for (const auto& [name, full] : kRoots) {
        if (root == name) {
            return std::string(full) + (slash == std::string::npos ? std::string() : lower.substr(slash));
        }
    }
    return {};
}

platform::RegistryValue TextValue(const std::string& text) {
    platform::RegistryValue value{REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    return value;
}

platform::RegistryValue NumberValue(DWORD number) {
    platform::RegistryValue value{REG_DWORD, std::vector<std::uint8_t>(sizeof number)};
    std::memcpy(value.data.data(), &number, sizeof number);
    return value;
}

platform::RegistryValue MultiTextValue(const std::vector<std::string>& texts) {
    platform::RegistryValue value{REG_MULTI_SZ, {}};
    for (const auto& text : texts) {
        value.data.insert(value.data.end(), text.begin(), text.end());
        value.data.push_back(0);
    }
    value.data.push_back(0);
    return value;
}

std::optional<std::string> ValueText(const platform::RegistryValue& value) {
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) {
        return std::nullopt;
    }
    const auto nul = std::find(value.data.begin(), value.data.end(), 0);
    return std::string(value.data.begin(), nul);
}

SimRegistry::SimRegistry(const std::map<std::string, Values>& keys, std::filesystem::path journal)
    : journal_(std::move(journal)) {
    for (const auto& [path, values] : keys) {
        const std::string normalised = NormalisedKey(path);
        if (normalised.empty()) {
            continue; // the description reader refuses these; a C++ setup's are left out
        }
        Key& key = keys_[normalised];
        key.path = path;
        for (const auto& [name, value] : values) {
            key.values[Lower(name)] = Value{name, value};
        }
    }
    LoadJournal();
}

bool SimRegistry::KeyExists(const std::string& key) const {
    const std::string wanted = NormalisedKey(key);
    if (wanted.empty()) {
        return false;
    }
    if (wanted.find('\\') == std::string::npos) {
        return true; // a root
    }
    std::lock_guard lock(mutex_);
    for (const auto& [path, described] : keys_) {
        if (path == wanted || (path.size() > wanted.size() && path.compare(0, wanted.size(), wanted) == 0 &&
                               path[wanted.size()] == '\\')) {
            return true;
        }
    }
    return false;
}

std::optional<platform::RegistryValue> SimRegistry::Query(const std::string& key,
                                                          const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto k = keys_.find(NormalisedKey(key));
    if (k == keys_.end()) {
        return std::nullopt;
    }
    const auto v = k->second.values.find(Lower(name));
    return v == k->second.values.end() ? std::nullopt : std::optional(v->second.value);
}

void SimRegistry::Apply(const Change& change) {
    const std::string normalised = NormalisedKey(change.key);
    auto k = keys_.find(normalised);
    if (k == keys_.end()) {
        if (!change.value) {
            return;
        }
        // A key that exists only above described keys gets its own entry on its first value.
        k = keys_.emplace(normalised, Key{change.key, {}}).first;
    }
    if (change.value) {
        auto& slot = k->second.values[Lower(change.name)];
        if (slot.name.empty()) {
            slot.name = change.name;
        }
        slot.value = *change.value;
    } else {
        k->second.values.erase(Lower(change.name));
    }
}

bool SimRegistry::Write(const std::string& key, const std::string& name,
                        const platform::RegistryValue& value) {
    if (!KeyExists(key)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    changes_.push_back(Change{key, name, value});
    Apply(changes_.back());
    SaveJournal();
    return true;
}

bool SimRegistry::Remove(const std::string& key, const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto k = keys_.find(NormalisedKey(key));
    if (k == keys_.end() || k->second.values.count(Lower(name)) == 0) {
        return false;
    }
    changes_.push_back(Change{key, name, std::nullopt});
    Apply(changes_.back());
    SaveJournal();
    return true;
}

void SimRegistry::Set(const std::string& key, const std::string& name, const platform::RegistryValue& value) {
    if (NormalisedKey(key).empty()) {
        throw std::invalid_argument("registry key \"" + key + "\" has no known root");
    }
    std::lock_guard lock(mutex_);
    Apply(Change{key, name, value});
}

std::vector<SimRegistry::Change> SimRegistry::Changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

std::optional<std::string> SimRegistry::Damage() const {
    std::lock_guard lock(mutex_);
    return damage_;
}

// A journal that is missing gives no changes; one that is not what this registry writes is moved aside
// for its owner (never trusted in part, never overwritten) and the registry goes on without it.
std::error_code SimRegistry::ReadJournal(std::vector<Change>& changes) {
    changes.clear();
    const StateFileText read = ReadStateFile(journal_);
    if (read.found == StateFileText::Found::Nothing) {
        return {};
    }
    if (read.found == StateFileText::Found::Busy) {
        return read.error;
    }
    std::optional<std::vector<Change>> found;
    if (read.found == StateFileText::Found::Text) {
        try {
            found = ChangesOf(nlohmann::json::parse(read.text));
        } catch (const nlohmann::json::exception&) {
        }
    }
    if (found) {
        changes = std::move(*found);
    } else {
        SetJournalAside();
    }
    return {};
}

void SimRegistry::SetJournalAside() {
    std::error_code error;
    std::filesystem::path aside;
    for (int n = 1; n < 1000 && aside.empty(); ++n) {
        const std::filesystem::path name =
            journal_.string() + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        // A link set aside earlier counts as taken wherever it leads.
        std::error_code unknown;
        if (std::filesystem::symlink_status(name, unknown).type() == std::filesystem::file_type::not_found) {
            aside = name;
        }
    }
    if (aside.empty()) {
        error = std::make_error_code(std::errc::file_exists);
    } else {
        std::filesystem::rename(journal_, aside, error);
    }
    if (error) {
        // The file stays as it is, and nothing is written over it.
        damage_ = "the registry file " + journal_.string() + " is damaged and could not be moved aside (" +
                  error.message() + "); the registry goes on without it and is not kept";
        journal_.clear();
    } else {
        damage_ = "the registry file " + journal_.string() + " is damaged; it was moved to " +
                  aside.string() + " and the registry goes on without it";
        // The journal no longer holds any of this run's changes: the next write must bring all of them.
        savedChanges_ = 0;
    }
    std::fprintf(stderr, "quorvane: %s\n", damage_->c_str());
}

void SimRegistry::ReportUnsaved(const std::error_code& why) {
    if (!unsavedReported_) {
        std::fprintf(stderr,
                     "quorvane: the registry file %s could not be saved (%s); the values written since its "
                     "last save are lost unless a later write saves them\n",
                     journal_.c_str(), why.message().c_str());
    }
    unsavedReported_ = true;
}

void SimRegistry::LoadJournal() {
    if (journal_.empty()) {
        return;
    }
    const StateFolderLock lock(journal_.parent_path());
    std::vector<Change> earlier;
    ReadJournal(earlier); // a journal that cannot be read for now is merged by the first save
    // A key the description no longer has stays away, whatever was written under it before.
    for (const auto& change : earlier) {
        if (KeyExists(change.key)) {
            Apply(change);
        }
    }
}

void SimRegistry::SaveJournal() {
    if (journal_.empty()) {
        return;
    }
    // Another program may have saved since this one read the file: what it wrote is read back and this
    // run's changes that the file lacks go after it, all in one step between the programs.
    const StateFolderLock lock(journal_.parent_path());
    std::vector<Change> all;
    if (const std::error_code busy = ReadJournal(all)) {
        ReportUnsaved(busy); // the changes stay owed to the next save
        return;
    }
    if (journal_.empty()) {
        return; // it could not be set aside, which is reported
    }
    // Only the last change of each value matters; the file keeps no more than that.
    all.insert(all.end(), changes_.begin() + static_cast<std::ptrdiff_t>(savedChanges_), changes_.end());
    std::map<std::string, nlohmann::json> latest;
    for (const auto& change : all) {
        nlohmann::json entry{{"key", change.key}, {"name", change.name}};
        if (change.value) {
            entry["value"] = ValueToJson(*change.value);
        }
        latest[NormalisedKey(change.key) + '\n' + Lower(change.name)] = std::move(entry);
    }
    nlohmann::json entries = nlohmann::json::array();
    for (auto& [where, entry] : latest) {
        entries.push_back(std::move(entry));
    }
    // Names in the system's code page are not always UTF-8; they are kept as near as JSON allows.
    const std::string text =
        nlohmann::json{{"changes", entries}}.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) +
        "\n";
    if (const std::error_code error = ReplaceStateFile(journal_, text)) {
        ReportUnsaved(error);
        return;
    }
    savedChanges_ = changes_.size();
    unsavedReported_ = false;
}

} // namespace sim
