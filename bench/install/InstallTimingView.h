/*
 * Plays the install window without a screen: the worker reads its rows from paths and its phone
 * choice from choice, and gets fixed answers to everything else. What comes back is the time of
 * the done status in doneAt and the texts in messages. The caller fills paths and choice and
 * starts clock before the worker starts.
 */
#pragma once

// The install run's window as the install benchmarks see it: it notes when the
// run says "Готово" and answers every question with OK.

#include "install/TInstall.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

namespace vestrel::bench {

class TimingView : public QObject, public InstallView
{
public:
    QStringList paths;
    DeviceChoice choice;
    QElapsedTimer clock;
    // Stays -1 until setStatus gets exactly the done text; a second such status would overwrite
    // the first time.
    qint64 doneAt = -1;
    QStringList messages;
    TextBuffer memo2;

    bool wifiChosen() override { return false; }
    DeviceChoice deviceChoice() override { return choice; }
    int rowCount() override { return int(paths.size()); }
    QString rowLabel(int row) override { return paths.value(row); }
    QString rowPath(int row) override { return paths.value(row); }
    int installTarget() override { return 0; }
    bool reinstall() override { return true; }
    TextBuffer &memo() override { return memo2; }
    void setProgressMaximum(int) override {}
    void setProgressPosition(int) override {}
    void setStatus(const QString &text) override
    {
        if (text == u"Готово")
            doneAt = clock.elapsed();
    }
    void setFailReason(int, const QString &) override {}
    void redrawList() override {}
    int MyMessageDialog(const QString &, const QString &, DialogKind, DialogButtons, const QStringList &,
                        DialogButton) override
    {
        return 1;
    }
    void msg(const QString &mesg) override { messages << mesg; }
};

} // namespace vestrel::bench
