#pragma once

#include "settings/IniDocument.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vestrel {

// A small INI file reader and writer with the behaviour of the Windows profile
// functions, whose format config.ini keeps:
// - values are stored exactly as given (no escaping, no quotes added);
// - section and key look-ups ignore letter case; a write keeps the spelling of
//   an existing key and every other line of the file;
// - each write reads the whole file, edits it in memory (IniDocument) and
//   writes it whole through a temporary file renamed over the old one, so a
//   failed write never leaves a truncated file behind.
// The file is UTF-8; a leading byte-order mark is accepted and kept. The object
// holds no file handle between calls.
class IniFile
{
public:
    // Text values longer than this are cut on reading.
    static constexpr qsizetype MaxTextLength = 2047;
    // A larger file is plainly no settings file (65536 folders of long paths
    // stay below it): it reads as empty and every write to it fails, since a
    // write must never replace what was not read. Smaller files are read whole.
    static constexpr qint64 MaxFileBytes = qint64(512) * 1024 * 1024;

    explicit IniFile(const QString &path);

    QString path() const { return m_path; }

    // The stored text (blanks around it removed, cut to MaxTextLength), or def
    // when the section or key is missing. An empty value reads as "".
    QString readString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal after "0x"; def when missing or no such number.
    int readInteger(const QString &section, const QString &key, int def) const;
    // Read as an integer: non-zero is true.
    bool readBool(const QString &section, const QString &key, bool def) const;

    // Each returns false when the file could not be written; errorString() then
    // holds "Unable to write to <full path>" and the file is as it was.
    // A line break inside a value is stored as a blank: it would start a new line.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value);
    // Several keys of one section in one rewrite of the file: the same file as
    // writeString for each entry in turn, but all of them or none. Long lists
    // would cost a full rewrite per key otherwise.
    bool writeStrings(const QString &section, const QList<std::pair<QString, QString>> &entries);

    QString errorString() const { return m_error; }

    // Tests make a chosen write fail after its new content is complete but
    // before it replaces the file, as a full disk would. Empty: no failures.
    // A writeStrings call fails as a whole when any of its keys would.
    using WriteFailure = std::function<bool(const QString &section, const QString &key)>;
    static void setWriteFailureForTesting(WriteFailure failure);

private:
    const IniDocument &document() const;
    bool write(const QString &section, const QList<std::pair<QString, QString>> &entries);
    bool fail();

    QString m_path;
    QString m_error;
    // The file as last read; read on the first look-up and dropped by each write.
    mutable std::shared_ptr<const IniDocument> m_document;
};

// An integer in the file's form: optional sign and decimal digits, or "0x"/"0X"
// and hexadecimal digits when the text has at least three characters (read as
// 32 bits, so "0xFFFFFFFF" is -1). Nothing else, and nothing out of range.
std::optional<int> parseIniInteger(QStringView text);

// "Unable to write to <full path>", the path in the system's own form.
QString unableToWriteText(const QString &path);

} // namespace vestrel
