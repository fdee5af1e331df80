#include "apklist/ApkListModel.h"
#include "lists/RowFilterModel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

ApkRow apk(const QString &label, const QString &fileName, const QString &package)
{
    ApkRow row;
    row.label = label;
    row.filePath = u"/apks/"_s + fileName;
    row.packageName = package;
    return row;
}

// Rows as a folder search might list them: Latin and Cyrillic labels, one
// with none; the version and the folder hold words no query may find.
std::vector<ApkRow> listed()
{
    return {apk(u"Калькулятор"_s, u"calc.apk"_s, u"org.example.calc"_s),
            apk(u"Maps"_s, u"maps-2.apk"_s, u"com.maps.app"_s), apk(QString(), u"Ёлка.apk"_s, u"ru.tree"_s),
            apk(u"Notes"_s, u"notes.apk"_s, u"com.notes"_s)};
}

// The labels of the shown rows, in view order (the file name for a row without one).
QStringList shown(const RowFilterModel &filter, const ApkListModel &model)
{
    QStringList out;
    for (int v = 0; v < filter.rowCount(); ++v) {
        const ApkRow &row = model.row(filter.mapToSource(filter.index(v, 0)).row());
        out << (row.label.isEmpty() ? row.fileName() : row.label);
    }
    return out;
}

} // namespace

class TestRowFilter : public QObject
{
    Q_OBJECT
private slots:
    void query_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty shows all") << QString()
                                         << QStringList{u"Калькулятор"_s, u"Maps"_s, u"Ёлка.apk"_s, u"Notes"_s};
        QTest::newRow("label") << u"note"_s << QStringList{u"Notes"_s};
        QTest::newRow("file name") << u"-2.apk"_s << QStringList{u"Maps"_s};
        QTest::newRow("package") << u"org.example"_s << QStringList{u"Калькулятор"_s};
        QTest::newRow("Latin case") << u"MAPS"_s << QStringList{u"Maps"_s};
        QTest::newRow("Cyrillic case") << u"КАЛЬК"_s << QStringList{u"Калькулятор"_s};
        QTest::newRow("Cyrillic Ё") << u"ёлк"_s << QStringList{u"Ёлка.apk"_s};
        QTest::newRow("common part") << u".apk"_s
                                     << QStringList{u"Калькулятор"_s, u"Maps"_s, u"Ёлка.apk"_s, u"Notes"_s};
        QTest::newRow("no match") << u"zzz"_s << QStringList{};
        QTest::newRow("folder not searched") << u"/apks/"_s << QStringList{};
        QTest::newRow("across fields") << u"maps\ncom"_s << QStringList{};
    }
    void query()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        ApkListModel model;
        RowFilterModel filter;
        filter.setSourceModel(&model);
        QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.appendRows(listed());
        filter.setSearchText(text);
        QCOMPARE(shown(filter, model), expected);
        QCOMPARE(filter.heldCount(), 4);
        QCOMPARE(filter.filtering(), !text.isEmpty());
    }

    // Ticks belong to the model's rows: hiding a row keeps its tick, and a tick
    // set through the view lands on the row the view shows.
    void ticksStayWithRows()
    {
        ApkListModel model;
        RowFilterModel filter;
        filter.setSourceModel(&model);
        model.appendRows(listed());
        model.setChecked(0, true);
        filter.setSearchText(u"notes"_s);
        QVERIFY(filter.setData(filter.index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(model.isChecked(3));
        QVERIFY(model.isChecked(0));
        QVERIFY(!filter.isShown(0));
        filter.setSearchText(QString());
        QCOMPARE(filter.rowCount(), 4);
        QVERIFY(model.isChecked(0) && model.isChecked(3) && !model.isChecked(1));
    }

    // "Выделить все" with a search set ticks and unticks the shown rows only;
    // the runs take the shown ticked rows and count the hidden ones.
    void tickAllActsOnShownRows()
    {
        ApkListModel model;
        RowFilterModel filter;
        filter.setSourceModel(&model);
        model.appendRows(listed());
        model.tickAll(&filter); // no search: every row
        filter.setSearchText(u"com."_s);
        model.tickAll(&filter); // unticks Maps and Notes only
        QVERIFY(model.isChecked(0) && !model.isChecked(1) && model.isChecked(2) && !model.isChecked(3));
        model.tickAll(&filter);
        QVERIFY(model.isChecked(1) && model.isChecked(3));
        filter.setSearchText(u"maps"_s);
        QVERIFY(filter.isPicked(1));
        QVERIFY(!filter.isPicked(0) && !filter.isPicked(3));
        QCOMPARE(filter.hiddenTickedCount(), 3);
        filter.setSearchText(QString());
        QVERIFY(filter.isPicked(0) && filter.isPicked(3));
        QCOMPARE(filter.hiddenTickedCount(), 0);
    }

    // Rows added, sorted or cleared while a filter is set are filtered by their new texts.
    void followsTheModel()
    {
        ApkListModel model;
        RowFilterModel filter;
        filter.setSourceModel(&model);
        QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.appendRows(listed());
        filter.setSearchText(u"a"_s);
        QCOMPARE(shown(filter, model), (QStringList{u"Калькулятор"_s, u"Maps"_s, u"Ёлка.apk"_s, u"Notes"_s}));
        filter.setSearchText(u"ma"_s);
        QCOMPARE(shown(filter, model), QStringList{u"Maps"_s});
        model.appendRows({apk(u"Mail"_s, u"mail.apk"_s, u"com.mail"_s), apk(u"Zip"_s, u"zip.apk"_s, u"com.zip"_s)});
        QCOMPARE(shown(filter, model), (QStringList{u"Maps"_s, u"Mail"_s}));
        model.sortByColumn(1);
        QCOMPARE(shown(filter, model), (QStringList{u"Mail"_s, u"Maps"_s}));
        model.clear();
        QCOMPARE(filter.rowCount(), 0);
        model.appendRows(listed());
        QCOMPARE(shown(filter, model), QStringList{u"Maps"_s});
    }
};

QTEST_GUILESS_MAIN(TestRowFilter)
#include "test_rowfilter.moc"
