#pragma once
// The configuration store: typed reads and a write of the two ini files. Nothing is cached; every
// call goes to the file, so a change made by hand takes effect at the next read. Safe to call from
// any thread after LocateIniFiles().

#include "config/keys.h"

#include <cstdint>
#include <string>

namespace korvel {

// Finds the shared Tavo.ini through the registry stand-in; runs once, before any window exists.
void LocateIniFiles();
// The path found by LocateIniFiles() (program text; never empty afterwards).
const std::string& SharedIniFile();
// Sets the shared file directly (tests, tools); like LocateIniFiles, only before other threads
// read it.
void SetSharedIniFile(std::string programPath);

std::string ReadSetting(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& def);
bool ReadBool(const std::string& file, const std::string& section, const std::string& key,
              bool def);
void WriteSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value);

std::string ReadSharedSetting(const std::string& section, const std::string& key,
                              const std::string& def);
std::string ReadSharedUpper(const std::string& section, const std::string& key,
                            const std::string& def);
bool ReadSharedBool(const std::string& section, const std::string& key, bool def);
std::int32_t ReadSharedInt(const std::string& section, const std::string& key, std::int32_t def);

// The default program-file extension with its dot, upper-cased (".NC" unless configured).
std::string DefaultProgramExt();

// The same reads for a setting named in the key inventory, with its default.
std::string ReadSetting(const std::string& file, const keys::TextSetting& setting);
bool ReadBool(const std::string& file, const keys::BoolSetting& setting);
std::string ReadSharedSetting(const keys::TextSetting& setting);
std::string ReadSharedUpper(const keys::TextSetting& setting);
bool ReadSharedBool(const keys::BoolSetting& setting);
std::int32_t ReadSharedInt(const keys::IntSetting& setting);

} // namespace korvel
