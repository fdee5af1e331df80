#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

namespace vestrel {

// Hidden multi-line text (Memo1, Memo2, Memo3) used as a list of lines.
// A line ends at CR, LF or CR LF; line breaks never belong to a line.
// Safe to use from several threads.
class TextBuffer
{
public:
    static constexpr int MaxLineLength = 4096;

    // Memo mode: adds text exactly, nothing between pieces.
    void appendText(QStringView text);
    // Adds text as one new entry on a line of its own, followed by a line break;
    // its own line breaks are written as LF.
    void appendEntry(QStringView text);
    // The buffer then holds exactly text's lines.
    void setText(const QString &text);
    void clear();

    // Whole text, uncut.
    QString text() const;
    // Lines, each cut to its first MaxLineLength characters.
    QStringList lines() const;
    bool isEmpty() const;

private:
    mutable QMutex m_mutex;
    QString m_text;
};

} // namespace vestrel
