/*
 * Saves the variable's old value, or the fact that it was unset, before changing it, so that the
 * destructor can put back exactly that state.
 */
#pragma once
// Sets or unsets an environment variable for the life of the object.

#include <QByteArray>
#include <optional>

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name) {
        // Tells unset apart from set-to-empty, so an empty old value is restored as empty, not
        // removed.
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
    // Not copyable, so two objects cannot both restore the same variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; all uses pass
    // literals.
    const char* name_;
    std::optional<QByteArray> old_;
};
