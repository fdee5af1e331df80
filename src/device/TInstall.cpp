/*
 * Installs the ticked rows one console command at a time, touching the window only through blocks
 * handed to onUi. SelIndex carries the ticks: entry i holds i for a ticked row and -1 otherwise,
 * so begin has to fill it before countSelected and the row loop read it. Outcomes go to OkIndex
 * and FailIndex in the same form. A step that returns false ends the run at once, without the
 * closing messages.
 */
#include "device/TInstall.h"

#include "catalogue/RowTables.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"
#include "device/InstallCommand.h"
#include "runner/ConsoleRunner.h"
#include "settings/SettingsStore.h"

using namespace Qt::StringLiterals;

namespace vestrel {

TInstall::TInstall(QObject *context, InstallView *view, QList<qint32> selection, QStringList paths)
    : m_context(context), m_view(view), m_selection(std::move(selection)), m_paths(std::move(paths))
{
}

// Ticks of true, false, true become 0, -1, 2. Rows past the size of the index table are dropped.
QList<qint32> TInstall::recordSelection(const QList<bool> &ticked)
{
    QList<qint32> selection;
    const int n = int(qMin<qsizetype>(ticked.size(), IndexTable::size()));
    selection.reserve(n);
    for (int i = 0; i < n; ++i)
        selection.append(ticked.at(i) ? i : -1);
    return selection;
}

QString TInstall::askText(const QString &label)
{
    return u"Установить "_s + label + u" в телефон?"_s;
}

bool TInstall::onUi(const std::function<void()> &fn)
{
    return runOnUi(m_context, fn);
}

void TInstall::Execute()
{
    if (!begin() || !connectOverWifi())
        return;
    resetOutcomeTables();
    if (!countSelected())
        return;
    int rows = 0;
    if (!onUi([&] { rows = m_view->rowCount(); }))
        return;
    rows = qMin(rows, IndexTable::size());
    for (int index = 0; index < rows; ++index) {
        // A failed install does not end the loop: installRow returns false only when a UI call
        // could not run or shutdown was requested.
        if (SelIndex.at(index) == index && !installRow(index))
            return;
    }
    finish();
}

// SelIndex from the press; the buffer emptied; the connection choice read.
bool TInstall::begin()
{
    return onUi([&] {
        const int recorded = int(qMin<qsizetype>(m_selection.size(), IndexTable::size()));
        for (int i = 0; i < recorded; ++i)
            SelIndex.set(i, m_selection.at(i));
        // Marks of an earlier, longer list must not select rows added since the press.
        for (int i = recorded; i < IndexTable::size(); ++i)
            SelIndex.set(i, -1);
        m_view->memo().clear();
        // Read once per run, so a later change of the connection choice does not affect it.
        m_wifi = m_view->wifiChosen();
    });
}

bool TInstall::connectOverWifi()
{
    if (!m_wifi)
        return true;
    // The streaming collector gathers the connect output as whole lines.
    TextBuffer streamed;
    OutputCollector collector(streamed);
    const Connection address = connection();
    CaptureConsoleOutput(connectCommand(address.ip, address.port),
                         [&collector](const QString &piece) { collector(piece); });
    // Has to come before streamed is read, because an unfinished last line could still be held by
    // the collector.
    collector.flush();
    return onUi([&] { m_view->memo().appendText(streamed.text()); });
}

bool TInstall::countSelected()
{
    int rows = 0;
    if (!onUi([&] { rows = m_view->rowCount(); }))
        return false;
    rows = qMin(rows, IndexTable::size());
    // Only rows present now are counted: ticks at 0, 2 and 5 in a list of four rows give 2.
    m_selected = 0;
    for (int i = 0; i < rows; ++i) {
        if (SelIndex.at(i) == i)
            ++m_selected;
    }
    return true;
}

bool TInstall::showProgress()
{
    return onUi([&] {
        m_view->setProgressMaximum(m_selected);
        m_view->setProgressPosition(m_done);
        m_view->setStatus(u"Установленно приложений %1 из %2"_s.arg(m_installed).arg(m_selected));
    });
}

bool TInstall::installRow(int index)
{
    QString path;
    QString label;
    int target = 0;
    bool reinstall = false;
    bool present = false;
    // One block reads everything, so path, label and options belong to the same moment.
    if (!onUi([&] {
            present = index < m_view->rowCount();
            path = m_view->rowPath(index);
            label = m_view->rowLabel(index);
            target = m_view->installTarget();
            reinstall = m_view->reinstall();
        }))
        return false;

    // The row ticked at the press is no longer at its place: installing
    // whatever stands there now (or an empty path) would be wrong, and
    // colouring the position would mark a row the run never touched.
    if (!present || (index < m_paths.size() && !m_paths.at(index).isNull() && m_paths.at(index) != path)) {
        // A skipped row counts as done but enters neither outcome table. With three selected and
        // one skipped, the bar still reaches 3 while the label ends at 2 of 3.
        ++m_done;
        return showProgress();
    }

    // 1 means the SD card and 2 asks for each row; other values mean the phone's memory.
    InstallTarget where = target == 1 ? InstallTarget::SdCard : InstallTarget::PhoneMemory;
    if (target == 2) {
        // A confirmation with OK and Cancel; OK means the phone's memory.
        int answer = ModalResult::Cancel;
        // Any answer but Ok picks the SD card; it does not skip the row.
        if (!onUi([&] {
                answer = m_view->MyMessageDialog(askText(label), u"Заливаем..."_s, DialogKind::Confirmation,
                                                 DialogButton::Ok | DialogButton::Cancel,
                                                 {u" Да, в телефон "_s, u" Нет, на SD "_s});
                // Read again after the answer, so the command uses the option as it stands then.
                reinstall = m_view->reinstall();
            }))
            return false;
        where = answer == ModalResult::Ok ? InstallTarget::PhoneMemory : InstallTarget::SdCard;
    }
    const Command command = installCommand(where, reinstall, path);

    if (!onUi([&] {
            m_view->memo().clear();
            m_view->setProgressMaximum(m_selected);
        }))
        return false;

    TextBuffer output;
    const RunResult run = RunDosInMemo(command, output);
    // Tested before the output is judged, so a run cut short by shutdown is not recorded as a
    // failed row.
    if (shutdownRequested())
        return false;
    const QString text = output.text();
    // Success is judged from the output text alone; the run result only helps to word the reason
    // for a failure.
    const bool ok = installSucceeded(text);
    const QString reason = ok ? QString() : installFailureReason(text, run.errorOutput, run.started);
    if (ok) {
        ++m_installed;
        OkIndex.set(index, index);
    } else {
        FailIndex.set(index, index);
    }
    ++m_done;
    return onUi([&] {
        m_view->memo().appendText(text);
        if (!ok)
            m_view->setFailReason(index, reason);
        m_view->setProgressPosition(m_done);
        m_view->setStatus(u"Установленно приложений %1 из %2"_s.arg(m_installed).arg(m_selected));
    });
}

void TInstall::finish()
{
    if (!onUi([&] {
            m_view->setStatus(u"Готово"_s);
            m_view->redrawList();
        }))
        return;
    // When the pause returns false, the final status stays and no message is shown.
    if (!pauseAtEnd())
        return;
    if (!onUi([&] { m_view->setStatus(QString()); }))
        return;
    onUi([&] { m_view->msg(u"Удачно установленно %1 из %2 приложений"_s.arg(m_installed).arg(m_selected)); });
}

} // namespace vestrel
