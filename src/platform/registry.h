#pragma once
// Stand-in for the two registry roots the program reads: an ini file per root, a key is a section
// of it ("[Software\Tavo]"), a value is a key of that section.
//   machine-wide: /etc/tavo/registry.ini, or $TAVO_REGISTRY_MACHINE
//   per user:     ${XDG_CONFIG_HOME:-~/.config}/tavo/registry.ini, or $TAVO_REGISTRY_USER

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::platform {

enum class RegistryRoot { Machine, User };
enum class RegistryAccess { Full, ReadOnly };

// The host file that stands in for the root.
QString RegistryFile(RegistryRoot root);

class RegistryKey {
public:
    // Opens the key. Full access needs the file to hold the key and to be writable; read-only
    // access needs it to hold the key and to be readable. With create (full access only) a missing
    // key is added empty first, with the file and its directory, where the rights allow.
    static std::optional<RegistryKey> Open(RegistryRoot root, std::string_view keyPath,
                                           RegistryAccess access, bool create = false);

    // The string value of that name; a missing value reads as empty.
    std::string ReadString(std::string_view name) const;

private:
    RegistryKey(QString file, std::string keyPath);
    QString file_;
    std::string keyPath_;
};

} // namespace korvel::platform
