#include "common/AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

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
    QTemporaryFile temp(QFileInfo(path).absolutePath() + u"/.vestrel-XXXXXX.part"_s);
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

} // namespace vestrel
