#pragma once
// The logic of the file download and of config.ini's round trip that needs no
// window: reading the size marker, counting a download's bytes, finding a
// closing marker in collected bytes, turning the config reply into editor text,
// building the command lines, and checking the read-back of the temporary copy.

#include "session/pullsummary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vorlo {

// ---- File download ----

// "vorlofrim" + count + ";" travels through the player and back over USB before
// the Save dialog opens.
inline constexpr char kSizeMarkerWord[] = "vorlofrim";

struct TSizeMarker {
    bool Found = false;  // the batch starts with the marker word, in any case
    bool HasEnd = false; // a "/" (or, if none, a ";") ends the count
    qint32 Size = 0;     // the count; 0 when it is not a number
};

// Looks at the first bytes of one batch. The count runs from the tenth byte up
// to the first "/" of the batch, or the first ";" when it holds no "/".
TSizeMarker ParseSizeMarker(const QByteArray& Data);

// Gathers a size marker that the USB link cut into several batches. Pending
// holds what came so far; returns the bytes to read the marker from once they
// hold its end (";", "/" or a line feed) or 64 bytes, and empty bytes while
// more must come. Bytes that cannot begin a marker are dropped.
QByteArray GatherSizeMarker(QByteArray& Pending, const QByteArray& Data);

// A decimal whole number (an optional sign and digits, nothing else) that fits
// 32 signed bits; 0 for any other text.
qint32 DecimalOrZero(const QByteArray& Text);

// echo "vorlofrim<Size>;" > /dev/usb
QByteArray SizeMarkerCommand(qint32 Size);
// cat "<Path>" > /dev/usb, the path quoted so blanks and quotes in it stay one word.
QByteArray CatToUsbCommand(const QByteArray& Path);

// What one batch does to a download of Size bytes of which Received have been
// written: how many of its bytes to write, and whether the file is then complete.
struct TBatchTake {
    qsizetype Take = 0;
    bool Finished = false; // the announced count has been reached
    bool Surplus = false;  // the batch held more than the count needs; the rest is dropped
};
TBatchTake TakeDownloadBytes(qint32 Size, qint32 Received, qsizetype Length);

// Milliseconds of the steady clock: when progress was shown, how long a run has taken.
qint64 SteadyMs();

// "8192/4194304"
QString DownloadProgressText(qint32 Received, qint32 Size);
// "1024/4096 bytes, USB link lost"
QString IncompleteDetail(qint32 Received, qint32 Size, const QString& Reason);

// A title as a file name to propose in the Save dialog: "/" becomes "_",
// control characters (NUL included) go, and leading dots and blanks go, so the
// name never points into another folder or names a hidden file; then the
// platform's own rules apply (PlatformFileName: nothing more on Linux).
QString SafeFileName(const QString& Title);

// The local name of an item when many are fetched at once: its whole title
// as text (PlayerText: UTF-8 when it is, else Windows-1252) made safe as
// above, a blank and its Fid in square brackets ("Blue Monday [1a0c70]";
// "untitled [1a0c70]" when nothing of the title is left). The same item gets
// the same name every time; the title is shortened by whole characters (a
// character outside the BMP is never cut in two) so that the name with
// ".part" behind it fits the 255 a file name may have (bytes on Linux,
// UTF-16 units on Windows). The name pattern
// "{title} [{fid}]" gives the same names (namepattern.h).
QString LocalFileName(const QByteArray& WholeTitle, const QByteArray& Fid);
// The name earlier versions gave the same item: its title read as Latin-1
// whatever its bytes, which garbles a UTF-8 title ("CafÃ©"). A run renames a
// complete file it finds under it.
QString GarbledLocalFileName(const QByteArray& WholeTitle, const QByteArray& Fid);
// The suffix of a file still being written; renamed away once complete.
inline constexpr char kPartSuffix[] = ".part";

// "12 downloaded, 3 skipped as complete, 1 failed, 1 stopped, 2 size
// unknown" (the parts that are not zero; "nothing to do" when all are),
// ", stopped: the disk is full" (the local disk's reason), ", cancelled" or
// ", link lost" when that ended the run.
QString PullSummaryLine(const TPullSummary& Summary);
// The summary line, then each failed or stopped file with its reason and
// each file of unknown size, one a line.
QString PullSummaryText(const TPullSummary& Summary);
// The box at the end of a run in the window: every count, how the run ended
// when it ended early (for a disk that stopped it, what the disk said), each
// failed or stopped file with its reason and each file of unknown size, how
// to fetch what is missing, and the folder.
QString PullSummaryMessage(const TPullSummary& Summary);

// The byte count a list entry's Size column gives: its decimal digits; -1
// for "TBA" and any other text, or a count beyond 32 bits.
qint32 ListedSize(const QByteArray& Size);

// The progress of a run of many files: "File 3 of 200, 12.5 of 200.0 MB,
// 1.2 MB/s, 2:40 left". FileNumber counts from 1; BytesDone and BytesTotal
// are the run's; the rate and the time left need a second of the run and
// some bytes, and read "..." before.
QString RunProgressText(int FileNumber, int FilesTotal, qint64 BytesDone, qint64 BytesTotal, qint64 ElapsedMs);
// The same for a narrow status bar: "File 3 of 200, 6%, 2:40 left" (the
// share of the run's bytes; the time left once it is known).
QString RunProgressShortText(int FileNumber, int FilesTotal, qint64 BytesDone, qint64 BytesTotal, qint64 ElapsedMs);

// ---- config.ini ----

inline constexpr char kConfigFile[] = "/vorlo/var/config.ini";
inline constexpr char kConfigTempFile[] = "/vorlo/var/config.ini.frim";
inline constexpr char kConfigBackupFile[] = "/vorlo/var/config.ini.old";
// Ends the config download, and the read-back of the temporary copy too. A
// file that holds this text is cut there (so such a file cannot make the round
// trip: its read-back differs, and the replacement is refused).
inline constexpr char kConfigDownloadMarker[] = "Config Download Finished;";

// The config file's bytes (everything before the closing marker) as editor
// text: every line feed becomes CR LF, and every byte of code 32 or less is
// trimmed from both ends (leading and trailing blank lines go; inner ones stay).
QByteArray ConfigReplyText(const QByteArray& BeforeMarker);
// ConfigReplyText as the editor's text. The editor also breaks lines at a lone
// CR, so the CR of a file written with CR LF line ends (CR CR LF by now) goes,
// and each line of the file stays one editor line.
QString ConfigEditorText(const QByteArray& BeforeMarker);

// echo "<line, escaped>" >> /vorlo/var/config.ini.frim
QByteArray ConfigLineCommand(const QByteArray& Line);

// What the temporary copy must hold once Lines were written: each line and a line feed.
QByteArray ExpectedTempFile(const QList<QByteArray>& Lines);

// The first line (counted from 1) whose bytes in ReadBack are not that line and
// a line feed; Lines.size() + 1 when ReadBack holds more than the lines; 0 when
// ReadBack is exactly ExpectedTempFile(Lines).
int FirstDifferingLine(const QList<QByteArray>& Lines, const QByteArray& ReadBack);

} // namespace vorlo
