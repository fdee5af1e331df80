#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace vestrel {

// What a whole-file write does when the file is there already.
enum class ExistingFile {
    Replace, // the new bytes take its place
    Keep,    // it stays and the write fails: whoever wrote it first wins
};

// Writes data to path whole or not at all: the bytes go to a temporary file in
// the same folder, which then takes path's name, so no reader ever sees half a
// file and a failed write leaves the old file as it was. A file written with
// Keep is readable by everyone and writable by its owner. nullopt when the file
// was written, else the reason it was not (with Keep, QFileInfo::exists tells
// whether another writer was first).
std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data,
                                           ExistingFile existing = ExistingFile::Replace);

// Where a file written in steps (too large to hold in memory) waits until it is
// whole: a QTemporaryFile template beside path, of the name isNewFileTemporary() takes.
QString newFileTemplate(const QString &path);

// The temporary files a write cut short (the program killed mid-write) may
// leave in the target's folder. With Keep: ".vestrel-XXXXXX.part".
bool isNewFileTemporary(QStringView fileName);
// With Replace, QSaveFile's: the target's name + ".XXXXXX" (none where the
// system gives it an unnamed file). The target's name, or empty when fileName
// is no such file. X: a letter, digit, '-' or '_'.
QStringView replacedFileOfTemporary(QStringView fileName);

} // namespace vestrel
