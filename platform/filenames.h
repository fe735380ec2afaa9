#pragma once
// Local file names: what a download proposes and a run writes must be a name
// the platform's file system takes. Linux (filenames_posix.cpp) takes any
// character but "/" and NUL, up to 255 bytes, so names stay as they are and
// existing backups keep matching. Windows (filenames_win.cpp) refuses
// < > : " / \ | ? *, control characters, the device names CON, PRN, AUX, NUL,
// COM1-COM9 and LPT1-LPT9 (with or without an extension) and a trailing dot
// or blank, and counts 255 UTF-16 units.

#include <QString>

namespace vorlo {

// Name as a valid file name of this platform: each refused character becomes
// "_", control characters and trailing dots and blanks go, and "_" follows a
// device name ("CON.txt" becomes "CON_.txt"). Nothing changes on Linux.
QString PlatformFileName(const QString& Name);

// The length of a name as the file system counts it against its 255.
qsizetype FileNameLength(const QString& Name);

// Gives the file From the name To, in place of a file To that exists, in one
// step. Returns why it failed in the system's words, or an empty text. Paths
// of any length work (Windows: longer than 260 characters too).
QString RenameReplacing(const QString& From, const QString& To);

} // namespace vorlo
