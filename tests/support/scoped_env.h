#pragma once
// Environment for the life of an object: one variable, or a whole machine of the program's own
// (drives, the executable's directory, both registry files) under one temporary directory.

#include <QByteArray>
#include <QString>
#include <optional>

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name) {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

namespace korvel::test {

// root/drives (TAVO_DRIVES), root/home (KORVEL_HOME), root/machine.ini and root/user.ini (the
// registry files), so nothing a test does reaches the real user's files.
class MachineEnv {
public:
    explicit MachineEnv(const QString& root)
        : drives_("TAVO_DRIVES", (root + "/drives").toUtf8()),
          home_("KORVEL_HOME", (root + "/home").toUtf8()),
          machine_("TAVO_REGISTRY_MACHINE", (root + "/machine.ini").toUtf8()),
          user_("TAVO_REGISTRY_USER", (root + "/user.ini").toUtf8()) {}

private:
    ScopedEnv drives_, home_, machine_, user_;
};

} // namespace korvel::test
