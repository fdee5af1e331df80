#include "apk/IconCache.h"
#include "phoneapps/SaveApps.h"
#include "settings/ui/TForm2.h"
#include "shell/CommandLine.h"
#include "shell/EndSignals.h"
#include "shell/ProgramFont.h"
#include "shell/QtTranslations.h"
#include "shell/SingleInstance.h"
#include "shell/TForm1.h"
#include "shell/TForm3.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QIcon programIcon()
{
    QIcon icon;
    for (int size : {VESTREL_ICON_SIZES})
        icon.addFile(u":/icons/vestrel-%1.png"_s.arg(size), QSize(size, size));
    return icon;
}

void nameProgram()
{
    QCoreApplication::setApplicationName(u"Vestrel"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(VESTREL_VERSION));
    // The desktop entry's name: Wayland matches the window to the entry (and its icon) by it.
    // The application name stays, as the settings' and cache's folders are named by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(VESTREL_APP_ID));
}

} // namespace

int main(int argc, char *argv[])
{
    // --help and --version are answered before the window system is touched,
    // so they work in a terminal without a display.
    if (vestrel::onlyPrints(argc, argv)) {
        QCoreApplication early(argc, argv);
        nameProgram();
        vestrel::installQtTranslations();
        vestrel::parseCommandLine();
    }

    QApplication app(argc, argv);
    nameProgram();
    QApplication::setWindowIcon(programIcon());
    QApplication::setFont(vestrel::programFont());
    vestrel::installQtTranslations();
    const vestrel::CommandLine commandLine = vestrel::parseCommandLine();
    if (commandLine.verbose)
        QLoggingCategory::setFilterRules(u"vestrel.*=true"_s);

    // One window per user: a second start hands its files to the first and ends.
    vestrel::SingleInstance instance;
    switch (instance.start(commandLine.files)) {
    case vestrel::SingleInstance::Start::HandedOver:
        return 0;
    case vestrel::SingleInstance::Start::NoAnswer:
        std::fputs("vestrel: a running Vestrel did not answer\n", stderr);
        return 1;
    case vestrel::SingleInstance::Start::First:
        break;
    }
    // Only the first start keeps the cache in bounds, before its lists fill.
    vestrel::startIconCachePruning();
    // Work folders of saves a killed program left.
    vestrel::startSaveLeftoversRemoval();
    // The main window ends the program, even while the settings window is open.
    QApplication::setQuitOnLastWindowClosed(false);

    vestrel::TForm1 form1;
    vestrel::TForm2 form2(form1.settings());
    vestrel::TForm3 form3(&form1);
    form1.setWindows(&form2, &form3);

    // kill, log-out, Ctrl+C and a closed terminal end the program as its window's close does.
    vestrel::EndSignals endSignals;
    QObject::connect(&endSignals, &vestrel::EndSignals::received, &form1, [&form1] { form1.close(); });

    QObject::connect(&instance, &vestrel::SingleInstance::received, &form1, [&form1](const QStringList &files) {
        form1.bringToFront();
        form1.openFiles(files);
    });

    form1.show();
    // The device menu follows what is attached from now until the program ends.
    form1.device()->startTracking();
    // After the window's start-up search, as a drop right after it would be.
    form1.openFiles(commandLine.files);
    return app.exec();
}
