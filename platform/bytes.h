#pragma once
// Byte strings and their one conversion to and from widget text.
//
// Everything that crosses the console or the USB link is a QByteArray of any
// byte values. Widgets show bytes as Latin-1 and what the user types is encoded
// as Latin-1, so every byte value round-trips through the editor and the list.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vorlo {

inline QString BytesToText(const QByteArray& bytes) { return QString::fromLatin1(bytes); }
inline QByteArray TextToBytes(const QString& text) { return text.toLatin1(); }

// Lower-casing with 8-bit (Latin-1) rules: A-Z and the accented capitals
// 0xC0..0xDE except the multiplication sign 0xD7.
inline char AnsiLowerChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
        return static_cast<char>(u + 0x20);
    return c;
}

inline QByteArray AnsiLower(QByteArray bytes)
{
    for (char& c : bytes)
        c = AnsiLowerChar(c);
    return bytes;
}

// Removes every byte of code 32 or less at both ends.
inline QByteArray TrimControl(const QByteArray& bytes)
{
    qsizetype first = 0;
    qsizetype last = bytes.size();
    while (first < last && static_cast<unsigned char>(bytes[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(bytes[last - 1]) <= 32)
        --last;
    return bytes.mid(first, last - first);
}

// Every line feed becomes carriage return and line feed; carriage returns stay.
inline QByteArray LineFeedsToCrLf(const QByteArray& Data)
{
    const qsizetype feeds = Data.count('\n');
    if (feeds == 0)
        return Data;
    QByteArray out;
    out.reserve(Data.size() + feeds);
    for (const char c : Data) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    return out;
}

// The first occurrence of Marker in Buffer when the bytes before SearchedUpTo
// were searched already without a match: only the new bytes and the
// Marker.size() - 1 bytes before them are looked at, so a marker split between
// two arrivals is found and a long reply stays linear. -1 when it is not there
// (and always for an empty Marker).
inline qsizetype FindInNewBytes(const QByteArray& Buffer, qsizetype SearchedUpTo, QByteArrayView Marker)
{
    if (Marker.isEmpty())
        return -1;
    const qsizetype searched = SearchedUpTo < 0 ? 0 : (SearchedUpTo > Buffer.size() ? Buffer.size() : SearchedUpTo);
    const qsizetype from = searched - (Marker.size() - 1) < 0 ? 0 : searched - (Marker.size() - 1);
    return Buffer.indexOf(Marker, from);
}

inline QString TrimControl(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 32)
        ++first;
    while (last > first && text[last - 1].unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

} // namespace vorlo
