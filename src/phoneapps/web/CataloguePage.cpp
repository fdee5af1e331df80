/*
 * Builds the address of an application's catalogue page, turns an answer's bytes into text and
 * picks the application's name and icon address out of it. A body passes through decodePageBody
 * with its Content-Type first, since parseCataloguePage works on text. The functions share no
 * changing state, so each call stands on its own.
 */
#include "phoneapps/web/CataloguePage.h"

#include "phoneapps/AppListing.h"
#include "runner/TextBuffer.h"

#include <QList>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace vestrel {

QString catalogueHost()
{
    // Read anew on each call; a value of blanks alone trims to empty and counts as unset.
    const QString host = qEnvironmentVariable("VESTREL_CATALOGUE_HOST").trimmed();
    return host.isEmpty() ? QString::fromUtf16(CatalogueHost) : host;
}

QUrl catalogueUrl(const QString &host, const QString &packageName)
{
    // QUrl turns "%2E" back into ".", so dot segments cannot be escaped: they get no request.
    if (packageName == u"." || packageName == u"..")
        return {};
    // toPercentEncoding also escapes the slash: a/b becomes a%2Fb and cannot add a path segment.
    const QByteArray encoded = "http://" + host.toUtf8() + "/app/" + QUrl::toPercentEncoding(packageName);
    QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

QString decodePageBody(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset;
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type, so the search starts at 1. The first charset parameter wins.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        charset = part.mid(eq + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        break;
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    return utf8.decode(body);
}

std::optional<CataloguePage> parseCataloguePage(const QString &body)
{
    static const QString imageMarker = u"itemprop=\"image\""_s;
    static const QString nameMarker = u"alt=\""_s;
    static const QString addressMarker = u"src=\""_s;
    static const QString styleMarker = u"style=\""_s;

    TextBuffer buffer;
    buffer.setText(body);
    QString found;
    bool any = false;
    for (const QString &line : buffer.lines()) {
        if (line.contains(imageMarker, Qt::CaseInsensitive)) {
            found = line;
            any = true;
            break;
        }
    }
    if (!any)
        return std::nullopt;
    const QString &line = found;

    CataloguePage page;
    const qsizetype namePos = line.indexOf(nameMarker, 0, Qt::CaseInsensitive);
    if (namePos >= 0) {
        const qsizetype start = namePos + nameMarker.size();
        // Counted from the end of the line, not to the closing quote: for alt="Maps"/> the size is
        // 12 and start is 5, so 12 - 3 - 5 = 4 characters remain. A negative length would make mid
        // return the whole rest, hence qMax.
        page.name = line.mid(start, qMax<qsizetype>(0, line.size() - 3 - start));
    } else {
        page.name = noAppName();
    }

    const qsizetype addressPos = line.indexOf(addressMarker, 0, Qt::CaseInsensitive);
    if (addressPos >= 0) {
        QString rest = line.mid(addressPos + addressMarker.size());
        // The page's scheme is replaced by "http://"; an https address keeps its own
        // (cutting seven characters from it would leave "http:///host/...").
        QString scheme = u"http://"_s;
        if (rest.startsWith(u"https://"_s, Qt::CaseInsensitive)) {
            scheme = u"https://"_s;
            rest = rest.mid(8);
        } else {
            rest = rest.mid(7);
        }
        // In h/i.png" style=" the marker is found at 9, and 9 - 2 = 7 drops the quote and the
        // blank, leaving h/i.png.
        const qsizetype stylePos = rest.indexOf(styleMarker, 0, Qt::CaseInsensitive);
        if (stylePos >= 0)
            rest = rest.left(qMax<qsizetype>(0, stylePos - 2));
        page.iconUrl = scheme + rest;
    } else {
        page.iconUrl = placeholderIconUrl();
    }
    return page;
}

} // namespace vestrel
