#pragma once

#include "adb/AdbConnections.h"
#include "settings/SettingsStore.h"

#include <QScopeGuard>

namespace vestrel::test {

// Gives the WiFi address back and forgets the connections the runs made
// themselves: the tests after this one attach the phones themselves, and a
// run's own connection must not be ended as a stale one.
[[nodiscard]] inline auto restoreWifiOnExit()
{
    return qScopeGuard([saved = connection()] {
        for (const QString &serial : ownConnections())
            forgetOwnConnection(serial);
        setConnection(saved);
    });
}

} // namespace vestrel::test
