// Re-filtering 65,536 rows of the APK list after one keystroke, with the list's
// view attached as in the window: the program's filter (RowFilterModel over
// ApkListModel) against a baseline of a plain linear scan of the same strings
// (label, file name, package, each searched case-insensitively with
// QString::contains) that only collects the matching positions. The target is
// an absolute one: every keystroke under 50 ms; the ratio shows what the view
// and the filter's bookkeeping add to the bare scan.
#include "apklist/ApkListModel.h"
#include "lists/RowFilterModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTextStream>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

constexpr int RowCount = 65'536;
constexpr int Rounds = 3;
constexpr double TargetMs = 50.0;

// Labels in two scripts, file names and packages that share parts, as a folder
// of downloads does.
std::vector<ApkRow> makeRows()
{
    const QStringList words{u"Калькулятор"_s, u"Maps"_s,  u"Notes"_s,   u"Камера"_s, u"Browser"_s,
                            u"Погода"_s,      u"Music"_s, u"Галерея"_s, u"Clock"_s,  u"Почта"_s};
    std::vector<ApkRow> rows;
    rows.reserve(RowCount);
    for (int k = 0; k < RowCount; ++k) {
        ApkRow row;
        const QString word = words.at(k % words.size());
        row.label = word + u' ' + QString::number(k);
        row.filePath = u"/home/user/Downloads/apks/"_s + word.toLower() + u'-' + QString::number(k) + u".apk"_s;
        row.packageName = u"com.vendor"_s + QString::number(k % 977) + u".app"_s + QString::number(k);
        row.version = u"1.0."_s + QString::number(k);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The baseline: every row's three texts searched afresh.
int linearScan(const ApkListModel &model, const QString &query, std::vector<int> &hits)
{
    hits.clear();
    for (int r = 0; r < model.rowCount(); ++r) {
        const ApkRow &row = model.row(r);
        if (row.label.contains(query, Qt::CaseInsensitive) || row.fileName().contains(query, Qt::CaseInsensitive) ||
            row.packageName.contains(query, Qt::CaseInsensitive))
            hits.push_back(r);
    }
    return int(hits.size());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    ApkListModel model;
    RowFilterModel filter;
    filter.setSourceModel(&model);
    QTableView view;
    view.setModel(&filter);
    view.resize(721, 310);
    view.show();
    // appendRows takes at most MaxRows at once.
    const auto fill = [](ApkListModel &into) {
        std::vector<ApkRow> rows = makeRows();
        QElapsedTimer timer;
        timer.start();
        for (size_t first = 0; first < rows.size(); first += size_t(ApkListModel::MaxRows)) {
            const size_t last = std::min(rows.size(), first + size_t(ApkListModel::MaxRows));
            into.appendRows(std::vector<ApkRow>(std::make_move_iterator(rows.begin() + qsizetype(first)),
                                                std::make_move_iterator(rows.begin() + qsizetype(last))));
        }
        QCoreApplication::processEvents();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    // The filter folds each row's texts as it comes: filling the list with the
    // filter and the view attached, against the model alone.
    ApkListModel bare;
    const double bareMs = fill(bare);
    const double filledMs = fill(model);

    // One word typed key by key, then erased key by key, then a Cyrillic one.
    QStringList keystrokes;
    const QString typed = u"com.vendor12"_s;
    for (qsizetype n = 1; n <= typed.size(); ++n)
        keystrokes << typed.left(n);
    for (qsizetype n = typed.size() - 1; n >= 1; --n)
        keystrokes << typed.left(n);
    const QString cyrillic = u"КАМЕ"_s;
    for (qsizetype n = 1; n <= cyrillic.size(); ++n)
        keystrokes << cyrillic.left(n);

    out << "bench_filter: " << model.rowCount() << " rows, " << keystrokes.size() << " keystrokes, " << Rounds
        << " rounds\n";
    out << QString::asprintf("filling the list: %.2f ms with filter and view, %.2f ms model alone, ratio %.2f\n",
                             filledMs, bareMs, filledMs / std::max(bareMs, 0.001));
    out << "keystroke        shown  filter (ms)  linear scan (ms)  ratio\n";
    double worstFilter = 0;
    double worstFirst = 0;
    std::vector<int> hits;
    hits.reserve(RowCount);
    for (int round = 1; round <= Rounds; ++round) {
        filter.setSearchText(QString());
        QCoreApplication::processEvents();
        for (const QString &query : keystrokes) {
            QElapsedTimer timer;
            timer.start();
            filter.setSearchText(query);
            QCoreApplication::processEvents(); // the view's answer to the change
            const double filterMs = double(timer.nsecsElapsed()) / 1e6;
            timer.restart();
            const int scanned = linearScan(model, query, hits);
            const double scanMs = double(timer.nsecsElapsed()) / 1e6;
            if (scanned != filter.rowCount()) {
                out << "MISMATCH for " << query << ": " << filter.rowCount() << " shown, " << scanned << " found\n";
                return 1;
            }
            // The first keystroke of a round folds every row's texts.
            if (query.size() == 1 && query == keystrokes.first())
                worstFirst = std::max(worstFirst, filterMs);
            else
                worstFilter = std::max(worstFilter, filterMs);
            if (round == Rounds)
                out << QString::asprintf("%-14s  %6d  %11.2f  %16.2f  %5.2f\n", qPrintable(query), filter.rowCount(),
                                         filterMs, scanMs, filterMs / std::max(scanMs, 0.001));
        }
    }
    out << QString::asprintf("slowest first keystroke %.2f ms, slowest other %.2f ms (target under %.0f ms): %s\n",
                             worstFirst, worstFilter, TargetMs,
                             std::max(worstFirst, worstFilter) < TargetMs ? "met" : "NOT met");
    return 0;
}
