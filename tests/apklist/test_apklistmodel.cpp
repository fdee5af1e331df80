#include "apklist/ApkListModel.h"
#include "apklist/RowTables.h"
#include "lists/ImageList.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

// A row whose cells name their column, so a test sees which cell lands where:
// sub-item i of namedRow("a") reads "a/i", but for the file name "a-1.apk"
// (the end of the path) and the size "1.5 Mb".
ApkRow namedRow(const QString &tag)
{
    ApkRow row;
    row.label = tag + u"/0"_s;
    row.version = tag + u"/2"_s;
    row.filePath = tag + u"/4/"_s + tag + u"-1.apk"_s;
    row.iconPath = tag + u"/5"_s;
    row.realIconPath = tag + u"/6"_s;
    row.stamp.size = 1'572'864;
    return row;
}

// The position a row of rowsForColumn had before a sort.
QString origin(const ApkRow &row)
{
    return row.filePath.section(u'/', 0, 0);
}

// Rows whose sub-item (column - 1) holds values[k] (a size in bytes for the
// size column); the path starts with "#k" so the original position stays
// visible after a sort (unless column 5 is sorted).
std::vector<ApkRow> rowsForColumn(int column, const QStringList &values)
{
    std::vector<ApkRow> rows;
    for (qsizetype k = 0; k < values.size(); ++k) {
        ApkRow row;
        row.label = u"label"_s;
        row.version = u"1"_s;
        row.stamp.size = 1'048'576;
        row.iconPath = u"res/drawable/icon.png"_s;
        row.realIconPath = u"/img/0.png"_s;
        row.filePath = u'#' + QString::number(k) + u"/file.apk"_s;
        switch (column) {
        case 1:
            row.label = values[k];
            break;
        case 2:
            row.filePath = u'#' + QString::number(k) + u'/' + values[k];
            break;
        case 3:
            row.version = values[k];
            break;
        case 4:
            row.stamp.size = values[k].toULongLong();
            break;
        case 6:
            row.iconPath = values[k];
            break;
        case 7:
            row.realIconPath = values[k];
            break;
        }
        rows.push_back(row);
    }
    return rows;
}

QVariant background(const ApkListModel &model, int row, int column = 1)
{
    return model.data(model.index(row, column), Qt::BackgroundRole);
}

const QColor Green(0, 128, 0);
const QColor Red(255, 0, 0);

QColor colourOf(const QVariant &v)
{
    return v.isValid() ? v.value<QBrush>().color() : QColor();
}

} // namespace

class TestApkListModel : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetRowTables(); }

    void columnsShowTheirSubItems()
    {
        ApkListModel model;
        QCOMPARE(model.columnCount(), 8);
        const QStringList captions{u"C"_s,      u"Название"_s, u"Имя файла"_s, u"Версия"_s,
                                   u"Размер"_s, u"filepach"_s, u"iconpach"_s,  u"realiconpath"_s};
        for (int c = 0; c < 8; ++c)
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), captions[c]);

        QCOMPARE(model.appendRows({namedRow(u"a"_s), namedRow(u"b"_s)}), 2);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QString());
        const QStringList cells{u"b/0"_s, u"b-1.apk"_s, u"b/2"_s, u"1.5 Mb"_s, u"b/4/b-1.apk"_s, u"b/5"_s, u"b/6"_s};
        for (int c = 1; c < 8; ++c) {
            QCOMPARE(model.data(model.index(1, c)).toString(), cells[c - 1]);
            QCOMPARE(model.row(1).subItem(c - 1), cells[c - 1]);
        }

        // Only the check box of column 0 reacts to the user; nothing is editable.
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
        for (int c = 0; c < 8; ++c)
            QVERIFY(!(model.flags(model.index(0, c)) & Qt::ItemIsEditable));
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable));
        QVERIFY(!model.setData(model.index(0, 1), u"x"_s, Qt::EditRole));
        QCOMPARE(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(model.isChecked(0));
        QVERIFY(!model.isChecked(1));

        model.setRealIconPath(1, u"/x/y.png"_s);
        QCOMPARE(model.row(1).realIconPath, u"/x/y.png"_s);
        QCOMPARE(model.data(model.index(1, 7)).toString(), u"/x/y.png"_s);
    }

    // A label the APK lacks: the package name stands in, greyed, once the file
    // was read; a file that could not be read names no package.
    void packageStandsInForAMissingLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("greyed");
        QTest::newRow("label") << u"Notes"_s << QString() << u"Notes"_s << false;
        QTest::newRow("no label") << QString() << QString() << u"com.demo.bare"_s << true;
        QTest::newRow("unreadable") << QString() << u"damaged"_s << QString() << false;
    }

    void packageStandsInForAMissingLabel()
    {
        QFETCH(QString, label);
        QFETCH(QString, problem);
        QFETCH(QString, shown);
        QFETCH(bool, greyed);
        ApkListModel model;
        ApkRow row = namedRow(u"a"_s);
        row.label = label;
        row.problem = problem;
        row.packageName = problem.isEmpty() ? u"com.demo.bare"_s : QString();
        QCOMPARE(model.appendRows({row}), 1);
        QCOMPARE(model.data(model.index(0, 1)).toString(), shown);
        QCOMPARE(model.row(0).subItem(0), label);
        QCOMPARE(model.data(model.index(0, 1), Qt::ForegroundRole).isValid(), greyed);
        QVERIFY(!model.data(model.index(0, 2), Qt::ForegroundRole).isValid());
        // An install outcome's colours win.
        FailIndex.mark(0);
        QCOMPARE(colourOf(model.data(model.index(0, 1), Qt::ForegroundRole)), QColor(0, 0, 0));
    }

    void compareText_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("versions are text") << u"10.0"_s << u"9.1"_s << int(u'1') - int(u'9');
        QTest::newRow("sizes are text") << u"12.5 Mb"_s << u"2.1 Mb"_s << int(u'1') - int(u'2');
        QTest::newRow("Latin case folded") << u"Notes App"_s << u"nOTES aPP"_s << 0;
        QTest::newRow("fold before comparing") << u"a"_s << u"_"_s << int(u'A') - int(u'_');
        QTest::newRow("Cyrillic capital first") << u"Яблоко"_s << u"арбуз"_s << int(u'Я') - int(u'а');
        QTest::newRow("Cyrillic not folded") << u"ПРОГА"_s << u"прога"_s << int(u'П') - int(u'п');
        QTest::newRow("Latin before Cyrillic") << u"zzz"_s << u"Ааа"_s << int(u'Z') - int(u'А');
        QTest::newRow("length decides last") << u"abcde"_s << u"AB"_s << 3;
        QTest::newRow("empty texts") << QString() << QString() << 0;
        QTest::newRow("empty first") << QString() << u"x"_s << -1;
    }

    void compareText()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(ApkListModel::compareText(a, b), expected);
        QCOMPARE(ApkListModel::compareText(b, a), -expected);
    }

    void sortByColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<int>>("order"); // original positions, in sorted order

        QTest::newRow("C: all equal") << 0 << QStringList{u"x"_s, u"a"_s, u"m"_s} << QList<int>{0, 1, 2};
        QTest::newRow("label: case folded, stable")
            << 1 << QStringList{u"notes"_s, u"Alpha"_s, u"NOTES"_s, u"Notes"_s} << QList<int>{1, 0, 2, 3};
        QTest::newRow("label: Latin, Cyrillic capitals, small")
            << 1 << QStringList{u"арбуз"_s, u"Яблоко"_s, u"Zebra"_s, u"apple"_s} << QList<int>{3, 2, 1, 0};
        QTest::newRow("file name") << 2 << QStringList{u"b.apk"_s, u"A.apk"_s, u"a.APK"_s} << QList<int>{1, 2, 0};
        QTest::newRow("version as text") << 3 << QStringList{u"9.1"_s, u"10.0"_s, u"1.2"_s} << QList<int>{2, 1, 0};
        // 2.1 Mb, 12.5 Mb, 0 Mb and 3 Mb.
        QTest::newRow("size as text") << 4 << QStringList{u"2202010"_s, u"13107200"_s, u"0"_s, u"3145728"_s}
                                      << QList<int>{2, 1, 0, 3};
        QTest::newRow("icon path") << 6 << QStringList{u"res/b.png"_s, u""_s, u"res/a.png"_s} << QList<int>{1, 2, 0};
        QTest::newRow("real icon path, equal ones keep order")
            << 7 << QStringList{u"/p/0.png"_s, u"/p/a.png"_s, u"/p/0.png"_s} << QList<int>{0, 2, 1};
    }

    void sortByColumn()
    {
        QFETCH(int, column);
        QFETCH(QStringList, values);
        QFETCH(QList<int>, order);

        ApkListModel model;
        model.appendRows(rowsForColumn(column, values));
        model.setChecked(0, true); // the check box goes with its row
        const QPersistentModelIndex first(model.index(0, 1));
        OkIndex.mark(0);
        FailIndex.mark(1);

        model.sortByColumn(column);

        QCOMPARE(SortColumn.load(), column);
        for (int pos = 0; pos < order.size(); ++pos) {
            QCOMPARE(origin(model.row(pos)), u'#' + QString::number(order[pos]));
            QCOMPARE(model.isChecked(pos), order[pos] == 0);
        }
        QCOMPARE(first.row(), int(order.indexOf(0)));
        // The marks stay at their positions, whatever rows are there now.
        QCOMPARE(colourOf(background(model, 0)), Green);
        QCOMPARE(colourOf(background(model, 1)), Red);
        QVERIFY(!background(model, 2).isValid());

        // Sorting again changes nothing: ascending only.
        model.sortByColumn(column);
        for (int pos = 0; pos < order.size(); ++pos)
            QCOMPARE(origin(model.row(pos)), u'#' + QString::number(order[pos]));
        // Each row is still found by its path.
        for (int pos = 0; pos < order.size(); ++pos)
            QCOMPARE(model.findPath(model.row(pos).filePath), pos);
    }

    void coloursAndReasons()
    {
        ApkListModel model;
        model.appendRows({namedRow(u"a"_s), namedRow(u"b"_s), namedRow(u"c"_s), namedRow(u"d"_s)});
        OkIndex.mark(0);
        FailIndex.mark(1);
        OkIndex.mark(2);
        FailIndex.mark(2); // both: red wins
        OkIndex.set(3, 7); // an entry that names another row marks nothing
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.refreshColours();
        QCOMPARE(changed.size(), 1);

        for (int c : {0, 1, 7}) {
            QCOMPARE(colourOf(background(model, 0, c)), Green);
            QCOMPARE(colourOf(background(model, 1, c)), Red);
            QCOMPARE(colourOf(background(model, 2, c)), Red);
            QVERIFY(!background(model, 3, c).isValid());
        }
        QCOMPARE(model.data(model.index(0, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
        QCOMPARE(model.data(model.index(1, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
        QVERIFY(!model.data(model.index(3, 1), Qt::ForegroundRole).isValid());

        model.setFailReason(1, u"Failure [INSTALL_FAILED_OLDER_SDK]"_s);
        model.setFailReason(0, u"not red"_s);
        QCOMPARE(model.data(model.index(1, 2), Qt::ToolTipRole).toString(), u"Failure [INSTALL_FAILED_OLDER_SDK]"_s);
        QVERIFY(!model.data(model.index(0, 2), Qt::ToolTipRole).isValid());
        // A green row shows what each device made of it when a run installed on several.
        const QString both = u"Sim (A1): установлено\nTab (B2): установлено"_s;
        model.setOutcomeNote(0, both);
        QCOMPARE(model.data(model.index(0, 2), Qt::ToolTipRole).toString(), both);

        // Clearing keeps the tables: new rows at marked positions show the marks.
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        model.appendRows({namedRow(u"x"_s), namedRow(u"y"_s)});
        QCOMPARE(colourOf(background(model, 0)), Green);
        QCOMPARE(colourOf(background(model, 1)), Red);
        QCOMPARE(model.data(model.index(1, 2), Qt::ToolTipRole).toString(), u"Failure [INSTALL_FAILED_OLDER_SDK]"_s);

        // A new run resets the tables and forgets the reasons.
        resetOutcomeTables();
        QVERIFY(!background(model, 0).isValid());
        FailIndex.mark(1);
        QVERIFY(!model.data(model.index(1, 2), Qt::ToolTipRole).isValid());
        QCOMPARE(model.failReason(1), QString());
        OkIndex.mark(0);
        QVERIFY(!model.data(model.index(0, 2), Qt::ToolTipRole).isValid());
    }

    void tickAll()
    {
        ApkListModel model;
        // An empty list only flips the state.
        model.tickAll();
        QCOMPARE(SelectAllState.load(), quint8(1));
        model.tickAll();
        QCOMPARE(SelectAllState.load(), quint8(0));

        model.appendRows({namedRow(u"a"_s), namedRow(u"b"_s), namedRow(u"c"_s)});
        model.tickAll();
        QCOMPARE(SelectAllState.load(), quint8(1));
        for (int i = 0; i < 3; ++i)
            QVERIFY(model.isChecked(i));
        // Unticking by hand leaves the state; the next click unticks all.
        model.setChecked(1, false);
        model.tickAll();
        QCOMPARE(SelectAllState.load(), quint8(0));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!model.isChecked(i));
        // Ticking by hand leaves the state too; the next click ticks all.
        model.setChecked(2, true);
        model.tickAll();
        for (int i = 0; i < 3; ++i)
            QVERIFY(model.isChecked(i));
    }

    void clearKeepsEverythingElse()
    {
        ApkListModel model;
        ImageList images;
        model.setImageList(&images);
        images.append(QImage(24, 24, QImage::Format_ARGB32));
        model.appendRows({namedRow(u"a"_s)});
        model.tickAll();
        model.sortByColumn(3);
        SelIndex.mark(0);

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.clear();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(images.count(), 1);
        QCOMPARE(SortColumn.load(), 3);
        QCOMPARE(SelectAllState.load(), quint8(1));
        QVERIFY(SelIndex.marks(0));
        // New rows come unticked and at the end.
        model.appendRows({namedRow(u"b"_s)});
        QVERIFY(!model.isChecked(0));
    }

    // A row taken off the list takes its tick, image, colour and reason with
    // it; the rows below move up with theirs.
    void removeRowAt()
    {
        ApkListModel model;
        ImageList images;
        model.setImageList(&images);
        model.appendRows({namedRow(u"a"_s), namedRow(u"b"_s), namedRow(u"c"_s), namedRow(u"d"_s)});
        QImage red(24, 24, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        QImage blue = red;
        blue.fill(Qt::blue);
        images.setImages(QList<QImage>{red, red, blue, red});
        model.setChecked(2, true);
        FailIndex.mark(1);
        model.setFailReason(1, u"b failed"_s);
        FailIndex.mark(2);
        model.setFailReason(2, u"c failed"_s);
        OkIndex.mark(3);
        const quint64 generation = model.layoutGeneration();

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.removeRowAt(1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.row(1).label, u"c/0"_s);
        QVERIFY(model.isChecked(1));
        QVERIFY(!model.isChecked(2));
        QCOMPARE(images.count(), 3);
        QCOMPARE(images.image(1).pixelColor(12, 12), QColor(Qt::blue));
        QVERIFY(FailIndex.marks(1));
        QCOMPARE(model.failReason(1), u"c failed"_s);
        QVERIFY(!FailIndex.marks(2));
        QVERIFY(OkIndex.marks(2));
        QVERIFY(!OkIndex.marks(3));
        QCOMPARE(model.findPath(namedRow(u"d"_s).filePath), 2);
        QCOMPARE(model.findPath(namedRow(u"b"_s).filePath), -1);
        QVERIFY(model.layoutGeneration() != generation);
        // Out of range: nothing.
        model.removeRowAt(3);
        model.removeRowAt(-1);
        QCOMPARE(model.rowCount(), 3);
        // Listed again, the file comes back at the end.
        QCOMPARE(model.appendRows({namedRow(u"b"_s)}), 1);
        QCOMPARE(model.findPath(namedRow(u"b"_s).filePath), 3);
    }

    // Qt's own checks of the model, run after every change of it.
    void modelTester()
    {
        ApkListModel model;
        ImageList images;
        model.setImageList(&images);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        model.appendRows({namedRow(u"c"_s), namedRow(u"a"_s)});
        model.appendRows({namedRow(u"d"_s), namedRow(u"b"_s)});
        QImage red(24, 24, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        images.setImages(QList<QImage>{red, red, red, red});
        model.setChecked(1, true);
        QVERIFY(model.setData(model.index(3, 0), Qt::Checked, Qt::CheckStateRole));
        model.tickAll();
        model.tickAll();
        model.setChecked(1, true);
        OkIndex.mark(0);
        FailIndex.mark(1);
        model.refreshColours();
        model.setFailReason(1, u"Failure [INSTALL_FAILED_OLDER_SDK]"_s);
        model.setRealIconPath(2, u"/x/d.png"_s);

        // Indexes held before the sort follow their rows, in every column.
        QList<QPersistentModelIndex> held;
        QStringList labels;
        QStringList texts;
        QList<int> ticks;
        for (int r = 0; r < model.rowCount(); ++r) {
            for (int c = 0; c < model.columnCount(); ++c) {
                held.append(model.index(r, c));
                labels.append(model.row(r).label);
                texts.append(model.data(model.index(r, c)).toString());
                ticks.append(model.data(model.index(r, c), Qt::CheckStateRole).toInt());
            }
        }
        model.sortByColumn(1);
        QCOMPARE(model.row(0).label, u"a/0"_s);
        QCOMPARE(model.row(3).label, u"d/0"_s);
        for (qsizetype k = 0; k < held.size(); ++k) {
            QVERIFY(held[k].isValid());
            QCOMPARE(held[k].column(), int(k) % model.columnCount());
            QCOMPARE(held[k].data().toString(), texts[k]);
            QCOMPARE(held[k].data(Qt::CheckStateRole).toInt(), ticks[k]);
            QCOMPARE(model.row(held[k].row()).label, labels[k]);
        }
        // Sorting by the caption column moves nothing.
        model.sortByColumn(0);
        QCOMPARE(model.row(0).label, u"a/0"_s);

        // A row taken off the list, under the same checks.
        model.removeRowAt(2);
        QCOMPARE(model.rowCount(), 3);
        model.clear();
        for (const QPersistentModelIndex &index : std::as_const(held))
            QVERIFY(!index.isValid());
        model.clear();
        model.appendRows({namedRow(u"e"_s)});
        model.sortByColumn(2);
    }

    void rowImages()
    {
        ApkListModel model;
        ImageList images;
        model.appendRows({namedRow(u"a"_s), namedRow(u"b"_s), namedRow(u"c"_s)});
        model.setImageList(&images);
        QImage red(24, 24, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        QImage blue(48, 48, QImage::Format_ARGB32_Premultiplied);
        blue.fill(Qt::blue);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        images.setImages(QList<QImage>{red, blue});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().column(), 1);

        // Row r shows image r in column 1 and nothing in column 0.
        QCOMPARE(model.data(model.index(0, 1), Qt::DecorationRole).value<QImage>().pixelColor(12, 12), QColor(Qt::red));
        const QImage second = model.data(model.index(1, 1), Qt::DecorationRole).value<QImage>();
        QCOMPARE(second.size(), QSize(24, 24));
        QCOMPARE(second.pixelColor(12, 12), QColor(Qt::blue));
        QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).isValid());
        QVERIFY(!model.data(model.index(0, 2), Qt::DecorationRole).isValid());
        // A row beyond the image list shows none (until the next rebuild).
        QVERIFY(!model.data(model.index(2, 1), Qt::DecorationRole).isValid());
    }

    // A file whose path is listed already is not listed again, however it
    // comes back (a second search, "Open with", a drop); one that changed
    // since refreshes its row in place.
    void listedFileIsNotListedAgain_data()
    {
        QTest::addColumn<qint64>("later"); // how much later the file met again was changed
        QTest::addColumn<bool>("sameBatch");
        QTest::newRow("unchanged, in a later batch") << qint64(0) << false;
        QTest::newRow("changed, in a later batch") << qint64(1000) << false;
        QTest::newRow("unchanged, in the same batch") << qint64(0) << true;
        QTest::newRow("changed, in the same batch") << qint64(1000) << true;
    }

    void listedFileIsNotListedAgain()
    {
        QFETCH(qint64, later);
        QFETCH(bool, sameBatch);
        const bool changed = later != 0;
        ApkListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ApkRow again = namedRow(u"a"_s);
        again.label = u"read again"_s;
        again.stamp.modified += later;

        if (sameBatch) {
            QCOMPARE(model.appendRows({namedRow(u"a"_s), namedRow(u"b"_s), again}), 2);
            QCOMPARE(model.rowCount(), 2);
        } else {
            QCOMPARE(model.appendRows({namedRow(u"a"_s), namedRow(u"b"_s)}), 2);
            model.setChecked(0, true);
            model.setWarning(0, u"old file"_s);
            QSignalSpy changedRows(&model, &QAbstractItemModel::dataChanged);
            QCOMPARE(model.appendRows({namedRow(u"c"_s), again}), 1);
            QCOMPARE(model.rowCount(), 3);
            QCOMPARE(changedRows.size(), changed ? 1 : 0);
            // The row keeps its place and tick; a warning about the old file goes.
            QVERIFY(model.isChecked(0));
            QCOMPARE(model.row(0).warning.text(), changed ? QString() : u"old file"_s);
        }
        QCOMPARE(model.row(0).filePath, again.filePath);
        QCOMPARE(model.row(0).label, changed ? u"read again"_s : u"a/0"_s);
        QCOMPARE(model.row(0).stamp, changed ? again.stamp : namedRow(u"a"_s).stamp);
        QCOMPARE(model.findPath(again.filePath), 0);
        QCOMPARE(model.findPath(u"elsewhere"_s), -1);

        // A cleared list takes the file as new.
        model.clear();
        QCOMPARE(model.findPath(again.filePath), -1);
        QCOMPARE(model.appendRows({again}), 1);
    }

    void rowLimit()
    {
        ApkListModel model;
        std::vector<ApkRow> many(size_t(ApkListModel::MaxRows - 5));
        for (size_t i = 0; i < many.size(); ++i) {
            // Few distinct labels: a big stable sort must keep the order of equals.
            many[i].label = QString::number((many.size() - i) % 97);
            many[i].filePath = QString::number(i);
        }
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QCOMPARE(model.appendRows(std::move(many)), ApkListModel::MaxRows - 5);
        QCOMPARE(inserted.size(), 1);

        std::vector<ApkRow> more(8, namedRow(u"more"_s));
        for (size_t i = 0; i < more.size(); ++i)
            more[i].filePath += QString::number(i);
        QCOMPARE(model.appendRows(more), 5);
        QCOMPARE(model.rowCount(), ApkListModel::MaxRows);
        QCOMPARE(model.appendRows(more), 0);
        QCOMPARE(inserted.size(), 2);

        // The last position still reads its table entries; nothing beyond exists.
        FailIndex.mark(ApkListModel::MaxRows - 1);
        QCOMPARE(colourOf(background(model, ApkListModel::MaxRows - 1)), Red);
        QCOMPARE(FailIndex.at(ApkListModel::MaxRows), -1);
        FailIndex.mark(ApkListModel::MaxRows);
        FailIndex.set(-1, 5);
        QCOMPARE(FailIndex.at(-1), -1);
        model.setFailReason(ApkListModel::MaxRows, u"x"_s);
        QCOMPARE(model.failReason(ApkListModel::MaxRows), QString());

        model.setChecked(100, true);
        const QString tickedPath = model.row(100).filePath;
        model.sortByColumn(1);
        for (int i = 1; i < model.rowCount(); ++i) {
            const int order = ApkListModel::compareText(model.row(i - 1).label, model.row(i).label);
            QVERIFY(order <= 0);
            if (order == 0 && model.row(i).label != u"more/0"_s)
                QVERIFY(model.row(i - 1).filePath.toInt() < model.row(i).filePath.toInt());
        }
        int ticked = -1;
        for (int i = 0; i < model.rowCount(); ++i) {
            if (model.isChecked(i)) {
                QCOMPARE(ticked, -1);
                ticked = i;
            }
        }
        QCOMPARE(model.row(ticked).filePath, tickedPath);
    }
};

QTEST_GUILESS_MAIN(TestApkListModel)
#include "test_apklistmodel.moc"
