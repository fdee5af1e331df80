#pragma once

// Header-only: environment variables and the default locale, which a test
// changes and must give back.

#include <QByteArray>
#include <QLocale>
#include <QScopeGuard>
#include <QtGlobal>

namespace vestrel::test {

// A variable as it was when saved: restore() puts the value back, or unsets it again.
struct SavedEnv
{
    explicit SavedEnv(const char *variable)
        : name(variable), wasSet(qEnvironmentVariableIsSet(variable)), value(qgetenv(variable))
    {
    }

    void restore() const
    {
        if (wasSet)
            qputenv(name.constData(), value);
        else
            qunsetenv(name.constData());
    }

    QByteArray name;
    bool wasSet;
    QByteArray value;
};

// Gives the variable back when the guard goes out of scope, however the test ends.
[[nodiscard]] inline auto restoreEnvOnExit(const char *variable)
{
    return qScopeGuard([saved = SavedEnv(variable)] { saved.restore(); });
}

// Gives the default locale back when the guard goes out of scope.
[[nodiscard]] inline auto restoreLocaleOnExit()
{
    return qScopeGuard([saved = QLocale()] { QLocale::setDefault(saved); });
}

} // namespace vestrel::test
