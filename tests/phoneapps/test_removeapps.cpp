// The removal run below the window: the real adb against the simulated phone.
#include "support/AdbTestEnv.h"

#include "common/Worker.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/AppListing.h"
#include "phoneapps/TRemoveApps.h"

#include <QBrush>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

// The second tab as the removal run sees it.
class RemovalRecorder : public QObject, public RemoveAppsView
{
public:
    // The body runs after both members are constructed, so the list gets a finished image list
    // although images is declared below it.
    RemovalRecorder() { list.setImageList(&images); }

    QString device;
    AppListModel list;
    ImageList images;
    TextBuffer memo3;
    QStringList statuses;
    QStringList messages;
    // Both start at -1, which no count of rows can be, so a run that never set them can be told
    // from one that set 0.
    int progressMaximum = -1;
    int progress = -1;

    QString listedDevice() override { return device; }
    AppListModel *model() override { return &list; }
    TextBuffer &memo() override { return memo3; }
    void setProgressMaximum(int value) override { progressMaximum = value; }
    void setProgressPosition(int value) override { progress = value; }
    void setStatus(const QString &text) override { statuses << text; }
    void msg(const QString &mesg) override { messages << mesg; }

    // Reads the rows as the model holds them now, in list order. Removed rows have dropped out, so
    // after a run this is what was left.
    QStringList fileNames() const
    {
        QStringList names;
        for (const AppRow &row : list.rows())
            names << row.fileName;
        return names;
    }
};

// A listed row whose package is the file name's, as the listing reads it.
AppRow listedRow(const QString &fileName, const QString &package)
{
    AppRow row;
    row.fileName = fileName;
    row.package = package;
    return row;
}

} // namespace

// Qt Test calls initTestCase() once and init() before each test function and each data row. The
// simulated phone and the lane are shared by them all, so whatever a test sets on the phone has to
// be reset in init() or set again by the next test.
class TestRemoveApps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void outcomes_data();
    void outcomes();
    void rowListedAgainIsPassedOver();

private:
    void run(RemovalRecorder &view, const QList<TRemoveApps::Pick> &picks);
    QStringList uninstalled() const;
    void installOnPhone(const QStringList &packages);

    AdbTestEnv m_env;
    WorkerLane m_lane;
};

void TestRemoveApps::initTestCase()
{
    // Shortens the pause that ends a run, so it is set before the first run starts.
    setEndOfRunPauseMs(1);
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
}

void TestRemoveApps::init()
{
    QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
    // A refusal outlives its row otherwise: "all removed" uninstalls the same com.example.admin
    // that "removed and refused" made the phone keep.
    m_env.setUninstallAnswers({});
    m_env.clearLog();
}

void TestRemoveApps::run(RemovalRecorder &view, const QList<TRemoveApps::Pick> &picks)
{
    // The connection is made before the start, so a quick run cannot finish unheard. With this
    // object as context the lambda runs in the test's own thread, so a plain bool is enough; the
    // waiting macro keeps the event loop turning so that it can be delivered.
    bool ended = false;
    auto *worker = new TRemoveApps(this, &view, m_env.serial(), picks);
    connect(worker, &Worker::finished, this, [&ended] { ended = true; });
    m_lane.start(worker);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
}

void TestRemoveApps::installOnPhone(const QStringList &packages)
{
    QList<SimApp> apps;
    for (const QString &package : packages)
        apps.append(SimApp{package, {}, {}, 1700000000, false});
    m_env.setApps(apps);
}

// Keeps the order of the phone's log, so comparisons with it check the order of the commands as
// well as their packages.
QStringList TestRemoveApps::uninstalled() const
{
    QStringList packages;
    for (const UninstallRecord &record : m_env.uninstallLog())
        packages << record.package;
    return packages;
}

void TestRemoveApps::outcomes_data()
{
    QTest::addColumn<QStringList>("packages"); // one row each; "bad" rows carry no valid name
    QTest::addColumn<QString>("refused");      // a package the phone keeps, with its reason
    QTest::addColumn<bool>("ownListing");      // the rows came from this phone
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("redTip"); // part of the first left row's tool tip; empty: no red row

    const QStringList two{u"com.example.admin"_s, u"com.example.plain"_s};
    // Both packages are in the sent column because a refused command still reaches the phone. Only
    // the refused row stays, hence 1 of 2.
    QTest::newRow("removed and refused") << two << u"com.example.admin"_s << true << two
                                         << QStringList{u"com.example.admin-1.apk"_s} << u"Удалено 1 из 2 приложений"_s
                                         << u"DELETE_FAILED_DEVICE_POLICY_MANAGER"_s;
    QTest::newRow("all removed") << two << QString() << true << two << QStringList{} << u"Удалено 2 из 2 приложений"_s
                                 << QString();
    // The row's file name is the package plus "-1.apk", so "com.x-" gives "com.x--1.apk". The row
    // gets no command yet still counts in the total: 1 of 2.
    QTest::newRow("no package name") << QStringList{u"com.x-"_s, u"com.example.plain"_s} << QString() << true
                                     << QStringList{u"com.example.plain"_s} << QStringList{u"com.x--1.apk"_s}
                                     << u"Удалено 1 из 2 приложений"_s << u"«com.x-»"_s;
    // In a shell the semicolon would end the uninstall command and start a second one, so nothing
    // may be sent for this name.
    QTest::newRow("shell text as a name")
        << QStringList{u"a.b;reboot"_s} << QString() << true << QStringList{} << QStringList{u"a.b;reboot-1.apk"_s}
        << u"Удалено 0 из 1 приложений"_s << u"«a.b;reboot»"_s;
    // Rows another device listed are never this phone's rows.
    QTest::newRow("another device's rows") << two << QString() << false << QStringList{}
                                           << QStringList{u"com.example.admin-1.apk"_s, u"com.example.plain-1.apk"_s}
                                           << u"Удалено 0 из 0 приложений"_s << QString();
}

void TestRemoveApps::outcomes()
{
    QFETCH(QStringList, packages);
    QFETCH(QString, refused);
    QFETCH(bool, ownListing);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, left);
    QFETCH(QString, summary);
    QFETCH(QString, redTip);
    if (!refused.isEmpty())
        m_env.setUninstallAnswers({{refused, u"Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]"_s}});

    installOnPhone(packages);
    RemovalRecorder view;
    view.device = ownListing ? m_env.serial() : u"another"_s;
    QList<AppRow> rows;
    for (const QString &package : std::as_const(packages))
        rows << listedRow(package + u"-1.apk"_s, package);
    view.list.appendRows(rows);
    for (int i = 0; i < view.list.rowCount(); ++i)
        view.list.setChecked(i, true);
    run(view, TRemoveApps::recordPicks(view.list));

    QCOMPARE(uninstalled(), sent);
    // Looks through all the logged shell commands, since a bad name could also slip into one that
    // is not an uninstall.
    for (const QString &command : m_env.shellCommands())
        QVERIFY2(!command.contains(u"reboot"_s) && !command.contains(u"com.x-"_s), qPrintable(command));
    QCOMPARE(view.fileNames(), left);
    QCOMPARE(view.messages, QStringList{summary});
    QCOMPARE(view.statuses.last(), u" "_s);
    if (redTip.isEmpty())
        return;
    // Removed rows shift the rest up: with com.example.plain gone or never first, the failed row
    // is row 0 in each case that names a tip.
    QCOMPARE(view.list.index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    QVERIFY(view.list.index(0, 1).data(Qt::ToolTipRole).toString().contains(redTip));
}

// A row that holds another application when the run begins (the list was
// listed again after the press) gets no command, no colour and no count.
void TestRemoveApps::rowListedAgainIsPassedOver()
{
    // All three are on the phone, so a package missing from the uninstall log was passed over by
    // the run and not merely absent.
    installOnPhone({u"com.example.old"_s, u"com.example.kept"_s, u"com.example.new"_s});
    RemovalRecorder view;
    view.device = m_env.serial();
    view.list.appendRows({listedRow(u"com.example.old-1.apk"_s, u"com.example.old"_s),
                          listedRow(u"com.example.kept-1.apk"_s, u"com.example.kept"_s)});
    view.list.setChecked(0, true);
    view.list.setChecked(1, true);
    // The picks are taken while row 0 holds com.example.old. The second listing then puts
    // com.example.new there and com.example.kept back in row 1, so just one pick still matches its
    // row.
    const QList<TRemoveApps::Pick> picks = TRemoveApps::recordPicks(view.list);
    view.list.clear();
    view.list.appendRows({listedRow(u"com.example.new-1.apk"_s, u"com.example.new"_s),
                          listedRow(u"com.example.kept-1.apk"_s, u"com.example.kept"_s)});

    run(view, picks);

    QCOMPARE(uninstalled(), QStringList{u"com.example.kept"_s});
    QCOMPARE(view.fileNames(), QStringList{u"com.example.new-1.apk"_s});
    // The passed-over row is left out of the progress and the total alike, unlike a row with a bad
    // name, which counts as not removed.
    QCOMPARE(view.progressMaximum, 1);
    QCOMPARE(view.messages, QStringList{u"Удалено 1 из 1 приложений"_s});
}

// Runs under QCoreApplication: the model needs no display, but the runs do need an event loop.
QTEST_GUILESS_MAIN(TestRemoveApps)
#include "test_removeapps.moc"
