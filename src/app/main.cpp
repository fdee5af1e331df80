#include "settings/ui/TForm2.h"
#include "shell/TForm1.h"
#include "shell/TForm3.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>

using namespace Qt::StringLiterals;

namespace {

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 96, 128, 192, 256})
        icon.addFile(u":/icons/vestrel-%1.png"_s.arg(size), QSize(size, size));
    return icon;
}

// Tahoma where it is installed, otherwise the system's sans-serif (with Cyrillic glyphs).
QFont programFont()
{
    QFont font = QFontDatabase::families().contains(u"Tahoma"_s) ? QFont(u"Tahoma"_s)
                                                                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (!font.family().contains(u"Tahoma"_s))
        font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Vestrel"_s);
    QApplication::setApplicationVersion(QStringLiteral(VESTREL_VERSION));
    QApplication::setWindowIcon(programIcon());
    QApplication::setFont(programFont());
    // The main window ends the program, even while the settings window is open.
    QApplication::setQuitOnLastWindowClosed(false);

    vestrel::TForm1 form1;
    vestrel::TForm2 form2(&form1);
    vestrel::TForm3 form3(&form1);
    form1.setWindows(&form2, &form3);

    form1.show();
    return app.exec();
}
