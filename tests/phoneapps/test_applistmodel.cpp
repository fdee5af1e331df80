// The installed-applications list on its own, under Qt's model checks.
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

// Drives AppListModel directly, together with an ImageList whose image at position r belongs to
// row r. QAbstractItemModelTester watches each model throughout and checks that its signals and
// indexes stay consistent, while signal spies count the changes and persistent indexes show
// whether rows keep their identity.
class TestAppListModel : public QObject
{
    Q_OBJECT
private slots:
    void changesUnderModelTester();
    void removalOutcomes();
};

void TestAppListModel::changesUnderModelTester()
{
    AppListModel model;
    ImageList images;
    model.setImageList(&images);
    // Attached while the model is still empty, so it sees the changes from the first insertion on.
    // In QtTest mode a broken model rule counts as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(model.columnCount(), 4);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), AppListModel::columnCaption(c));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // An empty batch must not announce an insertion, since there is no valid row range to report.
    model.appendRows({});
    QCOMPARE(inserted.size(), 0);
    model.appendRows(appRowsFromListing({u"a-1.apk"_s, u"b-1.apk"_s}));
    model.appendRows(appRowsFromListing({u"c-1.apk"_s}));
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(model.rowCount(), 3);
    // Held across the changes below: they must still point to the same rows after the ticks and
    // names, and become invalid when the list is cleared.
    const QPersistentModelIndex heldName(model.index(1, 1));
    const QPersistentModelIndex heldBox(model.index(2, 0));

    // Ticks: by the box (setData) and by the program; nothing else is editable.
    QVERIFY(model.setData(model.index(2, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!model.setData(model.index(2, 1), u"x"_s, Qt::EditRole));
    // Ticking and unticking row 0 must leave the tick on row 2 alone.
    model.setChecked(0, true);
    model.setChecked(0, false);
    QCOMPARE(heldBox.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(!model.isChecked(0) && !model.isChecked(1) && model.isChecked(2));

    // Names arrive as one change; a change made for another file name is left out.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // A change applies only if its row exists and still holds the given file name. The first
    // matches row 1; the second names "other-1.apk" while row 2 holds "c-1.apk"; the third points
    // to row 7 of a three-row list. A row number alone could be out of date once the list has
    // changed.
    model.applyNames({{1, u"b-1.apk"_s, u"Bee"_s, u"http://x/b.png"_s},
                      {2, u"other-1.apk"_s, u"Wrong"_s, u"http://x/w.png"_s},
                      {7, u"c-1.apk"_s, u"Gone"_s, QString()}});
    QCOMPARE(changed.size(), 1);
    QCOMPARE(heldName.data().toString(), u"Bee"_s);
    QCOMPARE(model.row(1).iconUrl, u"http://x/b.png"_s);
    QCOMPARE(model.row(2).name, u"none"_s);
    model.applyNames({});
    QCOMPARE(changed.size(), 1);
    // An APK read without a label: its package name stands in, greyed; a
    // removal outcome's colours still win.
    QVERIFY(!model.index(1, 1).data(Qt::ForegroundRole).isValid());
    // An empty name differs from the placeholder "none": it means the APK was read but has no
    // label. "c-1.apk" then shows its package "c".
    model.applyNames({{2, u"c-1.apk"_s, QString(), QString()}});
    QCOMPARE(model.index(2, 1).data().toString(), model.row(2).package);
    QVERIFY(!model.row(2).package.isEmpty());
    QVERIFY(model.index(2, 1).data(Qt::ForegroundRole).isValid());
    // Only the name column is greyed, not the file name beside it.
    QVERIFY(!model.index(2, 2).data(Qt::ForegroundRole).isValid());
    model.setOutcome(2, RowOutcome::Failed, u"why"_s);
    QCOMPARE(model.index(2, 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));
    // Takes the outcome away again so that the checks below start from an uncoloured row.
    model.setOutcome(2, RowOutcome::None);

    QImage red(24, 24, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    // Two images for three rows: row 1 has a picture, while row 2 lies past the end of the image
    // list and must give an invalid value.
    images.setImages(QList<QImage>{red, red});
    QCOMPARE(model.data(model.index(1, 1), Qt::DecorationRole).value<QImage>().pixelColor(12, 12), QColor(Qt::red));
    QVERIFY(!model.data(model.index(2, 1), Qt::DecorationRole).isValid());

    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!heldName.isValid() && !heldBox.isValid());
    // Clearing an empty list must also pass the model tester.
    model.clear();
    model.appendRows(appRowsFromListing({u"d-1.apk"_s}));
    QVERIFY(!model.isChecked(0));
    QCOMPARE(model.data(model.index(0, 2)).toString(), u"d-1.apk"_s);
}

// Gives each of five rows its own picture colour and outcome, so that after a removal it is plain
// which row's data stands where.
void TestAppListModel::removalOutcomes()
{
    AppListModel model;
    ImageList images;
    model.setImageList(&images);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.appendRows(
        appRowsFromListing({u"a.a-1.apk"_s, u"b.b-1.apk"_s, u"c.c-1.apk"_s, u"d.d-1.apk"_s, u"e.e-1.apk"_s}));
    QList<QImage> pictures;
    for (const QColor colour : {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan}) {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        pictures << image;
    }
    images.setImages(pictures);
    // Outcome colours are read from column 2 and pictures from column 1, the name column.
    const auto colourOf = [&](int row, int role) { return model.index(row, 2).data(role).value<QBrush>().color(); };
    const auto iconOf = [&](int row) {
        return model.index(row, 1).data(Qt::DecorationRole).value<QImage>().pixelColor(12, 12);
    };

    // Row 3 is both ticked and failed, so it shows later that tick, reason and picture move
    // together.
    model.setChecked(3, true);
    model.setOutcome(0, RowOutcome::Ok);
    model.setOutcome(1, RowOutcome::Failed, u"DELETE_FAILED_INTERNAL_ERROR"_s);
    model.setOutcome(2, RowOutcome::Ok);
    model.setOutcome(3, RowOutcome::Failed, u"Телефон не подключён"_s);
    model.setOutcome(4, RowOutcome::Ok);
    // The colours of the APK list; only a red row has a tool tip.
    QCOMPARE(colourOf(0, Qt::BackgroundRole), QColor(0, 128, 0));
    QCOMPARE(colourOf(1, Qt::BackgroundRole), QColor(255, 0, 0));
    QCOMPARE(colourOf(1, Qt::ForegroundRole), QColor(0, 0, 0));
    QCOMPARE(model.index(1, 0).data(Qt::ToolTipRole).toString(), u"DELETE_FAILED_INTERNAL_ERROR"_s);
    QVERIFY(!model.index(0, 1).data(Qt::ToolTipRole).isValid());

    // Rows leave in any order; the rest keep their outcome, tick and image.
    const QPersistentModelIndex held(model.index(3, 2));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The numbers refer to rows as they stood before the call. 9 and -1 do not exist and the
    // second 2 is a repeat, so rows 0, 2 and 4 leave. None of them are neighbours, hence three
    // removal signals.
    model.removeRowsAt({4, 0, 2, 9, -1, 2});
    QCOMPARE(removed.size(), 3);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.row(0).package, u"b.b"_s);
    QCOMPARE(model.row(1).package, u"d.d"_s);
    // Rows 0 and 2 were above the held row 3, so it moves up by two.
    QCOMPARE(held.row(), 1);
    QCOMPARE(model.failReason(1), u"Телефон не подключён"_s);
    QVERIFY(!model.isChecked(0) && model.isChecked(1));
    // The image list shrinks along with the rows. If it did not, row 0 would now show the red
    // picture of the removed first row instead of green.
    QCOMPARE(images.count(), 2);
    QCOMPARE(iconOf(0), QColor(Qt::green));
    QCOMPARE(iconOf(1), QColor(Qt::yellow));

    // A new run starts without colours; so do rows listed again.
    model.clearOutcomes();
    // After clearing the outcomes, the background and the tool tip must return no value at all,
    // not an empty one, so that the view draws the row in its normal style.
    QCOMPARE(model.outcome(0), RowOutcome::None);
    QVERIFY(!model.index(0, 1).data(Qt::BackgroundRole).isValid());
    QVERIFY(!model.index(0, 1).data(Qt::ToolTipRole).isValid());
    model.setOutcome(0, RowOutcome::Failed, u"x"_s);
    model.clear();
    // The same file is listed again after a failure: outcomes belong to the rows that were cleared
    // and are not remembered by package name.
    model.appendRows(appRowsFromListing({u"b.b-1.apk"_s}));
    QCOMPARE(model.outcome(0), RowOutcome::None);
    QVERIFY(model.failReason(0).isEmpty());
}

QTEST_GUILESS_MAIN(TestAppListModel)
#include "test_applistmodel.moc"
