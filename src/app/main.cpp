#include "settings/ui/TForm2.h"
#include "shell/ProgramFont.h"
#include "shell/QtTranslations.h"
#include "shell/TForm1.h"
#include "shell/TForm3.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace {

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 96, 128, 192, 256})
        icon.addFile(u":/icons/vestrel-%1.png"_s.arg(size), QSize(size, size));
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // --verbose: every failure the program passes over is written to standard error.
    if (QCoreApplication::arguments().contains(u"--verbose"_s))
        QLoggingCategory::setFilterRules(u"vestrel.*=true"_s);
    QApplication::setApplicationName(u"Vestrel"_s);
    QApplication::setApplicationVersion(QStringLiteral(VESTREL_VERSION));
    QApplication::setWindowIcon(programIcon());
    QApplication::setFont(vestrel::programFont());
    vestrel::installQtTranslations();
    // The main window ends the program, even while the settings window is open.
    QApplication::setQuitOnLastWindowClosed(false);

    vestrel::TForm1 form1;
    vestrel::TForm2 form2(form1.settings());
    vestrel::TForm3 form3(&form1);
    form1.setWindows(&form2, &form3);

    form1.show();
    // The device menu follows what is attached from now until the program ends.
    form1.device()->startTracking();
    return app.exec();
}
