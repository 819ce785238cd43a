/*
 * Finds the shared ini file and reads and writes settings in ini files. LocateIniFiles or
 * SetSharedIniFile must run first. Until then the module-level path is empty, and every shared
 * read warns and returns its default. Readers for one file take an explicit path. The overloads at
 * the end unpack the settings declared in keys.h.
 */
#include "config/store.h"

#include "config/helpers.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <optional>
#include <utility>

namespace korvel {
namespace {

// Empty until LocateIniFiles or SetSharedIniFile has run.
std::string sharedIniFile;

std::string BoolText(bool value) {
    return value ? "True" : "False";
}

bool IsTrueText(const std::string& upper) {
    return upper == "TRUE" || upper == "1";
}

// The first key that opens wins: the machine key read-write, then read-only, then the user key
// read-write (created if missing), then read-only.
std::optional<platform::RegistryKey> OpenTavoKey() {
    using platform::RegistryAccess;
    using platform::RegistryKey;
    using platform::RegistryRoot;
    if (auto key =
            RegistryKey::Open(RegistryRoot::Machine, keys::kRegistryKey, RegistryAccess::Full))
        return key;
    if (auto key =
            RegistryKey::Open(RegistryRoot::Machine, keys::kRegistryKey, RegistryAccess::ReadOnly))
        return key;
    if (auto key = RegistryKey::Open(RegistryRoot::User, keys::kRegistryKey, RegistryAccess::Full,
                                     /*create=*/true))
        return key;
    return RegistryKey::Open(RegistryRoot::User, keys::kRegistryKey, RegistryAccess::ReadOnly);
}

} // namespace

void LocateIniFiles() {
    std::string file;
    if (const auto key = OpenTavoKey()) {
        std::string name = platform::ExecutableName();
        // ExtPos gives the dot's 1-based position, so "Prog.exe" (5) is cut to "Prog".
        if (const std::size_t dot = ExtPos(name); dot > 0)
            name.resize(dot - 1);
        file = key->ReadString(name);
        if (file.empty())
            file = key->ReadString(keys::kRegistryIniValue);
    }
    if (file.empty())
        file = keys::kSharedIniDefault;
    // A relative path from the registry is taken relative to the executable's directory.
    if (!platform::IsFullPath(file))
        file = platform::ExecutableDir() + file;
    // Tavo.ini beside the executable replaces the path only when it exists; otherwise the missing
    // path is kept.
    if (!platform::FileExists(file)) {
        std::string beside = platform::ExecutableDir() + std::string(keys::kSharedIniName);
        if (platform::FileExists(beside))
            file = std::move(beside);
    }
    sharedIniFile = std::move(file);
}

const std::string& SharedIniFile() {
    return sharedIniFile;
}

void SetSharedIniFile(std::string programPath) {
    sharedIniFile = std::move(programPath);
}

std::string ReadSetting(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& def) {
    // An empty file path warns with the requested setting and then returns its default.
    if (file.empty())
        ShowMessageBox("Advarsel", "Programfeil - ingen aktiv ini-fil:\r[" + section + "], " + key +
                                       " = " + def);
    // An empty section or key returns the default silently.
    if (file.empty() || section.empty() || key.empty())
        return def;
    return platform::ReadProfileString(platform::HostPath(file), section, key, def);
}

bool ReadBool(const std::string& file, const std::string& section, const std::string& key,
              bool def) {
    const std::string text = ReadSetting(file, section, key, BoolText(def));
    // Only "true" in any case, or "1", is true. "yes" is false, and a missing key gives `def`
    // through its "True"/"False" text.
    return UpperText(text) == "TRUE" || text == "1";
}

void WriteSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value) {
    // The outcome is not reported: a failed write leaves the file as it was.
    if (!file.empty())
        platform::WriteProfileString(platform::HostPath(file), section, key, value);
}

std::string ReadSharedSetting(const std::string& section, const std::string& key,
                              const std::string& def) {
    return ReadSetting(sharedIniFile, section, key, def);
}

std::string ReadSharedUpper(const std::string& section, const std::string& key,
                            const std::string& def) {
    return UpperText(ReadSharedSetting(section, key, def));
}

bool ReadSharedBool(const std::string& section, const std::string& key, bool def) {
    // The same rule as ReadBool, applied to the upper-cased text.
    return IsTrueText(ReadSharedUpper(section, key, BoolText(def)));
}

std::int32_t ReadSharedInt(const std::string& section, const std::string& key, std::int32_t def) {
    // Text the integer syntax refuses, such as "21a", gives `def`.
    return ParseIntSyntax(ReadSharedUpper(section, key, std::to_string(def))).value_or(def);
}

std::string DefaultProgramExt() {
    // Upper-cased: a stored ".nc" reads as ".NC".
    return ReadSharedUpper(keys::shared::Ext);
}

std::string ReadSetting(const std::string& file, const keys::TextSetting& setting) {
    return ReadSetting(file, std::string(setting.section), std::string(setting.key),
                       std::string(setting.def));
}

bool ReadBool(const std::string& file, const keys::BoolSetting& setting) {
    return ReadBool(file, std::string(setting.section), std::string(setting.key), setting.def);
}

std::string ReadSharedSetting(const keys::TextSetting& setting) {
    return ReadSharedSetting(std::string(setting.section), std::string(setting.key),
                             std::string(setting.def));
}

std::string ReadSharedUpper(const keys::TextSetting& setting) {
    return ReadSharedUpper(std::string(setting.section), std::string(setting.key),
                           std::string(setting.def));
}

bool ReadSharedBool(const keys::BoolSetting& setting) {
    return ReadSharedBool(std::string(setting.section), std::string(setting.key), setting.def);
}

std::int32_t ReadSharedInt(const keys::IntSetting& setting) {
    return ReadSharedInt(std::string(setting.section), std::string(setting.key), setting.def);
}

} // namespace korvel
