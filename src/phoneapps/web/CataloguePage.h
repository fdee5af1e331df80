#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vestrel {

// The application-catalogue site. Tests point the program at a local server
// with the environment variable VESTREL_CATALOGUE_HOST ("host:port").
inline constexpr char16_t CatalogueHost[] = u"catalogue.vestrel.example";
QString catalogueHost();

// "http://" + host + "/app/" + the package name, percent-encoded so that the
// name stays one path segment. Empty (invalid) for "." and "..", which would
// leave "/app/".
QUrl catalogueUrl(const QString &host, const QString &packageName);

// The answer's body as text, by the character set that its Content-Type
// declares; UTF-8 when it declares none or one this system does not know.
QString decodePageBody(const QByteArray &body, const QByteArray &contentType);

// What a catalogue page says about one application.
struct CataloguePage
{
    QString name;
    QString iconUrl;

    bool operator==(const CataloguePage &) const = default;
};

// Reads the first line holding itemprop="image" (markers ignore case):
//   name: the text after alt=" less the line's last three characters ("none" without alt=");
//   icon: the address after src=" up to the two characters before style=",
//         "http://none" without src=". An https address keeps its scheme.
// No such line: nullopt. Lines follow the text buffer rules (CR, LF, CR LF;
// each line cut to 4,096 characters).
std::optional<CataloguePage> parseCataloguePage(const QString &body);

} // namespace vestrel
