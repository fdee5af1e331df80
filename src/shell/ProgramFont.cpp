#include "shell/ProgramFont.h"

#include <QFile>
#include <QFontDatabase>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

bool haveTahoma()
{
    if (QFontDatabase::families().contains(u"Tahoma"_s))
        return true;
    // Fontconfig does not search Wine's font folder, so the file is added by hand, once.
    static const bool added = [] {
        const QString file = u"/usr/share/wine/fonts/tahoma.ttf"_s;
        return QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0;
    }();
    return added && QFontDatabase::families().contains(u"Tahoma"_s);
}

} // namespace

QFont programFont()
{
    QFont font = haveTahoma() ? QFont(u"Tahoma"_s) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

} // namespace vestrel
