#include "sim/SimRegistry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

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

platform::RegistryValue ValueFromJson(const nlohmann::json& j) {
    return platform::RegistryValue{j.at("type").get<DWORD>(), j.at("data").get<std::vector<std::uint8_t>>()};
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

// The journal is the machine's own file; one it cannot read is ignored rather than trusted in part.
void SimRegistry::LoadJournal() {
    if (journal_.empty()) {
        return;
    }
    std::ifstream in(journal_);
    if (!in) {
        return;
    }
    try {
        const nlohmann::json journal = nlohmann::json::parse(in);
        std::vector<Change> changes;
        for (const auto& entry : journal.at("changes")) {
            Change change{entry.at("key").get<std::string>(), entry.at("name").get<std::string>(),
                          std::nullopt};
            if (entry.contains("value")) {
                change.value = ValueFromJson(entry.at("value"));
            }
            changes.push_back(std::move(change));
        }
        // A key the description no longer has stays away, whatever was written under it before.
        for (const auto& change : changes) {
            if (KeyExists(change.key)) {
                Apply(change);
            }
        }
    } catch (const std::exception&) {
        // A damaged journal: the described registry stands.
    }
}

void SimRegistry::SaveJournal() const {
    if (journal_.empty()) {
        return;
    }
    // Earlier runs' changes stay in the file: read them back first, then add this run's.
    nlohmann::json all = nlohmann::json::array();
    if (std::ifstream in(journal_); in) {
        try {
            all = nlohmann::json::parse(in).at("changes");
        } catch (const std::exception&) {
            all = nlohmann::json::array();
        }
    }
    const Change& last = changes_.back();
    nlohmann::json entry{{"key", last.key}, {"name", last.name}};
    if (last.value) {
        entry["value"] = ValueToJson(*last.value);
    }
    all.push_back(entry);
    // Only the last change of each value matters; the file keeps no more than that.
    std::map<std::string, nlohmann::json> latest;
    for (const auto& change : all) {
        latest[NormalisedKey(change.value("key", "")) + '\n' + Lower(change.value("name", ""))] = change;
    }
    all = nlohmann::json::array();
    for (const auto& [where, change] : latest) {
        all.push_back(change);
    }
    const auto temporary = journal_.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << nlohmann::json{{"changes", all}}.dump(1) << "\n";
        if (!out) {
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, journal_, error);
}

} // namespace sim
