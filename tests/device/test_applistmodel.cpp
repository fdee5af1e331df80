// The installed-applications list on its own, under Qt's model checks.
#include "catalogue/ImageList.h"
#include "device/AppListModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

class TestAppListModel : public QObject
{
    Q_OBJECT
private slots:
    void changesUnderModelTester();
};

// Takes one model through filling, ticking, naming, icons and clearing in a fixed order; later
// steps rely on the three rows and the tick left by earlier ones.
void TestAppListModel::changesUnderModelTester()
{
    AppListModel model;
    ImageList images;
    model.setImageList(&images);
    // Attached before the first row is added, so the tester checks every insert, change and reset
    // below and reports a breach as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(model.columnCount(), 4);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), AppListModel::columnCaption(c));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.appendRows({});
    // An empty append must stay silent, as a rowsInserted signal needs at least one row.
    QCOMPARE(inserted.size(), 0);
    model.appendRows(appRowsFromListing({u"a-1.apk"_s, u"b-1.apk"_s}));
    model.appendRows(appRowsFromListing({u"c-1.apk"_s}));
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(model.rowCount(), 3);
    // Persistent indexes follow their rows, so they show later that names and ticks landed in the
    // right place and that clear() invalidates them.
    const QPersistentModelIndex heldName(model.index(1, 1));
    const QPersistentModelIndex heldBox(model.index(2, 0));

    // Ticks: by the box (setData) and by the program; nothing else is editable.
    QVERIFY(model.setData(model.index(2, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!model.setData(model.index(2, 1), u"x"_s, Qt::EditRole));
    model.setChecked(0, true);
    model.setChecked(0, false);
    QCOMPARE(heldBox.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(!model.isChecked(0) && !model.isChecked(1) && model.isChecked(2));

    // Names arrive as one change; a change made for another file name is left out.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Row 1 matches its file name and changes. Row 2 holds c-1.apk, not other-1.apk, and row 7
    // lies beyond the three rows, so both are dropped and one signal remains.
    model.applyNames({{1, u"b-1.apk"_s, u"Bee"_s, u"http://x/b.png"_s},
                      {2, u"other-1.apk"_s, u"Wrong"_s, u"http://x/w.png"_s},
                      {7, u"c-1.apk"_s, u"Gone"_s, QString()}});
    QCOMPARE(changed.size(), 1);
    QCOMPARE(heldName.data().toString(), u"Bee"_s);
    QCOMPARE(model.row(1).iconUrl, u"http://x/b.png"_s);
    QCOMPARE(model.row(2).name, u"none"_s);
    model.applyNames({});
    QCOMPARE(changed.size(), 1);

    QImage red(24, 24, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    // Two pictures serve three rows: row 1 finds one, row 2 has none and gives an invalid value.
    images.setImages(QList<QImage>{red, red});
    QCOMPARE(model.data(model.index(1, 1), Qt::DecorationRole).value<QImage>().pixelColor(12, 12), QColor(Qt::red));
    QVERIFY(!model.data(model.index(2, 1), Qt::DecorationRole).isValid());

    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!heldName.isValid() && !heldBox.isValid());
    // Clearing an empty model must also pass the tester.
    model.clear();
    model.appendRows(appRowsFromListing({u"d-1.apk"_s}));
    QVERIFY(!model.isChecked(0));
    QCOMPARE(model.data(model.index(0, 2)).toString(), u"d-1.apk"_s);
}

QTEST_GUILESS_MAIN(TestAppListModel)
#include "test_applistmodel.moc"
