#pragma once

#include "adb/AdbCommands.h"
#include "adb/Devices.h"
#include "common/DialogTypes.h"
#include "common/Worker.h"
#include "install/InstallFailure.h"
#include "install/InstallTally.h"
#include "install/SplitChoice.h"
#include "runner/ConsoleRunner.h"
#include "runner/TextBuffer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vestrel {

struct SplitPackage;

// What an install run reads from the windows and shows in them. Every method is
// called on the UI thread (the thread of the worker's context object), while the
// worker waits.
class InstallView
{
public:
    virtual ~InstallView() = default;

    // The settings window's connection choice is "WiFi".
    virtual bool wifiChosen() = 0;
    // The device menu's choice.
    virtual DeviceChoice deviceChoice() { return {}; }
    // The APK list.
    virtual int rowCount() = 0;
    virtual QString rowLabel(int row) = 0; // sub-item 0
    virtual QString rowPath(int row) = 0;  // sub-item 4
    // The row's package name as read from the APK; empty when unknown.
    virtual QString rowPackage(int row)
    {
        Q_UNUSED(row)
        return {};
    }
    // The install-target group (0 phone, 1 SD card, 2 ask) and the reinstall box.
    virtual int installTarget() = 0;
    virtual bool reinstall() = 0;
    // Memo2.
    virtual TextBuffer &memo() = 0;
    virtual void setProgressMaximum(int value) = 0;
    virtual void setProgressPosition(int value) = 0;
    virtual void setStatus(const QString &text) = 0; // Label2
    // The tool tip of a red row: why it failed (with several devices, each
    // device's outcome).
    virtual void setFailReason(int row, const QString &reason) = 0;
    // The tool tip of a green row when the run installed on several devices.
    virtual void setOutcomeNote(int row, const QString &note)
    {
        Q_UNUSED(row)
        Q_UNUSED(note)
    }
    // Redraws the list so that the outcome colours show.
    virtual void redrawList() = 0;
    // defaultButton: the button Enter presses (NoButton: the dialog's standard one).
    virtual int MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                                const QStringList &captions, DialogButton defaultButton) = 0;
    virtual void msg(const QString &mesg) = 0;
};

// Installs the rows recorded in SelIndex on the phone, one `adb install` after
// another, and records each outcome in OkIndex or FailIndex. With several
// devices chosen, each device gets a part of its own and the parts run side by
// side; a row is green when every device took it. After the summary, failures
// that have a remedy are offered it, one question per kind of remedy, and the
// rows whose remedy was accepted go through a second run with it.
class TInstall : public ViewWorker<InstallView>
{
    Q_OBJECT
public:
    // selection: the SelIndex entries recorded at the press (entry i is i for a
    // ticked row i). They are written to SelIndex when the run begins, so a run
    // that waited for an earlier one installs what was ticked at its own press;
    // entries past the recorded rows are cleared, so rows added after the press
    // are never installed. paths: the full path of each recorded row at the
    // press (empty: not recorded). A recorded row that is gone when its turn
    // comes, or that now holds another file (the list was cleared and refilled,
    // or sorted), is passed over: no command, no colour.
    TInstall(QObject *context, InstallView *view, QList<qint32> selection, QStringList paths = {});
    ~TInstall() override;

    void Execute() override;

    // Ticked rows a search hid at the press: left out, and the summary says so.
    void setHiddenTicked(int count) { m_hiddenTicked = count; }

    // SelIndex entries for rows 0..n-1 from their check boxes.
    static QList<qint32> recordSelection(const QList<bool> &ticked);
    // Writes a press's record into SelIndex: when the run begins, or at the
    // press while no run goes on.
    static void applySelection(const QList<qint32> &selection);

    // The ask-mode question for a row.
    static QString askText(const QString &label);

    // How long reading a device's properties may take.
    static constexpr int PropsTimeoutMs = 15000;
    // How often the status tells the bytes sent while adb sends an APK.
    static constexpr int SendingStatusMs = 250;

    // The status while adb sends: MB sent of MB, and the speed once it is known.
    static QString sentText(qint64 sent, qint64 total, std::optional<qint64> bytesPerSecond);

private:
    struct DevicePart;
    struct Shared;
    struct Retry;
    // A row's sending watched on its part: the bytes its earlier commands sent.
    struct SendWatch
    {
        int part = 0;
        qint64 planned = 0;
        qint64 before = 0;
    };
    using Outcome = InstallTally::Outcome;

    // The run (TInstall.cpp). Each step returns false when the run must end
    // (the program is closing).
    bool begin();
    bool connectOverWifi();
    bool countSelected();
    bool planTargets();
    bool chooseTargets();
    std::vector<DevicePart> makeParts() const;
    void runParts(std::vector<DevicePart> &parts, int rows);
    QString summaryText(const std::vector<DevicePart> &parts) const;
    bool showProgress();
    // The bar by bytes or by APKs; on the UI thread.
    void showBar();
    // The bytes of each ticked row's file, and whether the bar counts them.
    bool planBytes(int rows, int parts);
    // What RunDosInMemo calls while adb sends files for the watched row (none: not watched).
    std::function<void(qint64)> sendingWatcher(SendWatch *watch, const QStringList &files);
    QString statusText() const;
    bool finish();
    // Each row's outcome: kept in Shared's tally, shown once the row's colour is known.
    void recordOutcome(const DevicePart &part, int index, Outcome outcome, const QString &reason);
    void recordRetry(const DevicePart &part, int index, bool ok, const QString &note);
    void showRowOutcome(int index, bool rowOk, const QString &tip);

    // One device's part (TInstallPart.cpp).
    void runPart(DevicePart &part, int rows);
    bool askTarget(int index, const QString &label, InstallTarget &where, bool &reinstall);
    bool installRow(DevicePart &part, int index);
    RunResult runInstall(DevicePart &part, const QString &path, InstallTarget where, bool reinstall,
                         const QStringList &flags, TextBuffer &output, QString &failure, SendWatch *watch = nullptr);
    RunResult installSplit(DevicePart &part, const QString &path, const SplitPackage &package, InstallTarget where,
                           bool reinstall, const QStringList &flags, TextBuffer &output, QString &failure,
                           SendWatch *watch);
    const QHash<QString, QString> &deviceProps(DevicePart &part);
    int deviceSdk(DevicePart &part);

    // The remedy round after the summary (TInstallRemedies.cpp).
    Remedy remedyFor(DevicePart &part, const QString &reason, InstallTarget where, const QString &package);
    bool offerRemedies(std::vector<DevicePart> &parts);
    bool runRetries(std::vector<DevicePart> &parts, const QList<Retry> &retries);
    QString retryRow(DevicePart &part, const Retry &retry, bool &skipped);

    QList<qint32> m_selection;
    QStringList m_paths;
    // State carried from step to step.
    bool m_wifi = false;
    DeviceChoice m_choice;
    QString m_wifiSerial;
    QString m_connectOutput;
    QString m_summary;
    DevicePlan m_plan;
    qint32 m_selected = 0;
    int m_hiddenTicked = 0;
    // Each ticked row's planned bytes (its file's size at the start), by row.
    QHash<int, qint64> m_rowBytes;
    std::unique_ptr<Shared> m_shared;
};

} // namespace vestrel
