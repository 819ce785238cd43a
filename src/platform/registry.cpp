/*
 * Maps each registry root to an ini file and opens keys as sections of it through the profile
 * functions. RegistryFile picks the file from an environment variable, else from a fixed path or
 * the user's config directory. Open may first create the section, then checks the file, the
 * section and, for full access, writability. A key holds only the file path and section name, so
 * ReadString reads the file afresh on every call.
 */
#include "platform/registry.h"

#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>
#include <utility>

namespace korvel::platform {

QString RegistryFile(RegistryRoot root) {
    if (root == RegistryRoot::Machine) {
        const QString file = qEnvironmentVariable("TAVO_REGISTRY_MACHINE");
        return file.isEmpty() ? QStringLiteral("/etc/tavo/registry.ini") : file;
    }
    const QString file = qEnvironmentVariable("TAVO_REGISTRY_USER");
    if (!file.isEmpty())
        return file;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated like an unset one, so the file falls back to
    // ~/.config.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/tavo/registry.ini"));
}

RegistryKey::RegistryKey(QString file, std::string keyPath)
    : file_(std::move(file)), keyPath_(std::move(keyPath)) {}

std::optional<RegistryKey> RegistryKey::Open(RegistryRoot root, std::string_view keyPath,
                                             RegistryAccess access, bool create) {
    const QString file = RegistryFile(root);
    // The results of mkpath and EnsureProfileSection are not checked because the tests below
    // decide the outcome either way.
    if (access == RegistryAccess::Full && create && !ProfileHasSection(file, keyPath)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        EnsureProfileSection(file, keyPath);
    }
    if (!QFileInfo(file).isFile() || !ProfileHasSection(file, keyPath))
        return std::nullopt;
    if (access == RegistryAccess::Full && !IsProfileWritable(file))
        return std::nullopt;
    return RegistryKey(file, std::string(keyPath));
}

std::string RegistryKey::ReadString(std::string_view name) const {
    return ReadProfileString(file_, keyPath_, name, "");
}

} // namespace korvel::platform
