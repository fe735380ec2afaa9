#pragma once
// The text of one .reg file ("Windows Registry Editor Version 5.00"): [key]
// sections holding "name"=value lines, as regedit exports them. Parsing keeps
// every source line, so whatever the store does not change is written back
// exactly as it was read (only the line ends become "\n").
//
// Value kinds read:
//   "name"="text"         string (\\ and \" are the only escapes)
//   "name"=dword:0000001e integer
//   "name"=hex(1):..      string in UTF-16LE bytes (how a string holding line breaks is written)
//   "name"=hex(2):..      expandable string, read as a string without expanding it
//   "name"=hex(4):..      integer when it holds exactly four bytes
//   any other hex / hex(N) kind is kept as it is and reads as vkOther
//   @=...                 the key's default value (the value with the empty name)
// Deleting lines ("[-HKEY...]" and "name"=-) are not supported: they are parse errors.

#include "platform/registry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// One blank or comment line of a section, or one value with its continuation lines.
struct TRegFileEntry {
    bool IsValue = false;
    // The source text, one item per line, without line ends.
    QStringList Lines;
    int LineNumber = 0; // first line in the file it was read from; 0 for new entries
    // For values: the name (empty for the default value "@") and the data as read.
    QString Name;
    TRegistryBackend::TValueKind Kind = TRegistryBackend::TValueKind::vkNone;
    QString Text;        // vkString
    quint32 Number = 0;  // vkInteger
};

struct TRegFileSection {
    QString Path;        // below the root, e.g. "Software\Marvolen\vorloFrim"; empty for the root itself
    QString HeaderLine;  // the "[...]" line as read
    std::vector<TRegFileEntry> Entries;
};

// A parsed file of one root. Key paths passed in must be normalised (see
// NormalizeRegPath); names compare without regard to case.
class TRegFile {
public:
    explicit TRegFile(const QString& rootName = QStringLiteral("HKEY_CURRENT_USER"));

    QString RootName;
    QStringList Leading;   // blank and comment lines before the header line
    QStringList Preamble;  // blank and comment lines between the header line and the first section
    std::vector<TRegFileSection> Sections;

    // A key exists when it has a section of its own or below it.
    bool KeyExists(const QString& path) const;
    // Immediate subkeys, alphabetical ignoring case, each in the case first seen.
    QStringList SubKeyNames(const QString& path) const;
    // The value as an import would leave it: the last one of that name wins.
    const TRegFileEntry* FindValue(const QString& path, const QString& name) const;

    // The changes return whether the text changed.
    // Appends an empty section unless the key exists already.
    bool CreateKey(const QString& path);
    // Replaces the value in place (keeping its name's case), or adds it to the
    // key's last section, or adds a new section at the end.
    bool SetValue(const QString& path, const TRegFileEntry& value);
    bool DeleteValue(const QString& path, const QString& name);
    // Removes the key's sections and those of every key below it.
    bool DeleteKey(const QString& path);

private:
    TRegFileEntry* FindEntry(const QString& path, const QString& name);
    void AppendSection(const QString& path);
};

// "a\\b\c" -> "a\b\c", dropping empty levels (so a leading "\" is ignored).
// Sets *ok to false when a level cannot be written in a file (a line break in it).
QString NormalizeRegPath(const QString& path, bool* ok = nullptr);
// Whether a value name can be written in a file (no line breaks).
bool IsValidRegValueName(const QString& name);

// New value entries in the form regedit writes. A string holding a control
// character other than a tab (a line break above all) cannot stand between
// quotes and is written as hex(1): UTF-16LE bytes with the terminating zero.
TRegFileEntry MakeRegStringValue(const QString& name, const QString& text);
TRegFileEntry MakeRegIntegerValue(const QString& name, quint32 number);

struct TRegParseResult {
    bool Ok = false;
    TRegFile File;
    int ErrorLine = 0;  // 1-based
    QString Error;      // e.g. "expected \"name\"=value"
};

// Reads UTF-8 (with or without a byte-order mark) and UTF-16 with a byte-order
// mark. An empty file is an empty registry; any other file must start with the
// header line (blank and comment lines may come before it). Never throws.
TRegParseResult ParseRegFile(const QByteArray& content, const QString& rootName);
// The whole file as UTF-8 without a byte-order mark, lines ended by "\n".
QByteArray FormatRegFile(const TRegFile& file);
