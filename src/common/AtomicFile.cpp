#include "common/AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringBuilder>
#include <QTemporaryFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// The random part of a temporary file's name.
constexpr qsizetype TemporaryMarkLength = 6;

bool isTemporaryMark(QStringView mark)
{
    if (mark.size() != TemporaryMarkLength)
        return false;
    return std::all_of(mark.begin(), mark.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
               c == u'_';
    });
}

constexpr QStringView NewFilePrefix = u".vestrel-";
constexpr QStringView NewFileSuffix = u".part";

std::optional<QString> replaceFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    // Writing straight into the old file would leave half a file on a failure.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(data) != data.size()) {
        const QString error = file.errorString();
        file.cancelWriting(); // the temporary file goes, the old file stays
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> addFile(const QString &path, const QByteArray &data)
{
    QTemporaryFile temp(newFileTemplate(path));
    if (!temp.open())
        return temp.errorString();
    if (temp.write(data) != data.size() || !temp.flush())
        return temp.errorString();
    temp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Unlike QFile::rename, this never replaces a file another writer put there
    // meanwhile, nor falls back to copying.
    if (!temp.rename(path))
        return temp.errorString();
    temp.setAutoRemove(false);
    return std::nullopt;
}

} // namespace

std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data, ExistingFile existing)
{
    return existing == ExistingFile::Replace ? replaceFile(path, data) : addFile(path, data);
}

QString newFileTemplate(const QString &path)
{
    return QFileInfo(path).absolutePath() % u'/' % NewFilePrefix % u"XXXXXX" % NewFileSuffix;
}

bool isNewFileTemporary(QStringView fileName)
{
    return fileName.size() == NewFilePrefix.size() + TemporaryMarkLength + NewFileSuffix.size() &&
           fileName.startsWith(NewFilePrefix) && fileName.endsWith(NewFileSuffix) &&
           isTemporaryMark(fileName.sliced(NewFilePrefix.size(), TemporaryMarkLength));
}

QStringView replacedFileOfTemporary(QStringView fileName)
{
    const qsizetype dot = fileName.size() - TemporaryMarkLength - 1;
    if (dot < 1 || fileName.at(dot) != u'.' || !isTemporaryMark(fileName.sliced(dot + 1)))
        return {};
    return fileName.first(dot);
}

} // namespace vestrel
