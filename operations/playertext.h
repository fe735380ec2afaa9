#pragma once
// The player's bytes as text for a person. Tag files hold whatever the program
// that wrote them used: UTF-8 from newer ones, Windows-1252 (Latin-1 for the
// common letters) from older ones. Bytes that are valid UTF-8 are read as
// UTF-8; anything else as Windows-1252. Bytes typed back to the player are
// never made from this text: they stay the player's own.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace vorlo {

// Whether Bytes are well-formed UTF-8: no overlong forms, no surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF, no sequence cut short.
bool IsValidUtf8(QByteArrayView Bytes);

// How many bytes at the end of Bytes begin a UTF-8 sequence that they do not
// finish (0 to 3): a lead byte and the continuation bytes that follow it, as
// far as they fit that lead. 0 when the last sequence is complete or the bytes
// there cannot begin one.
qsizetype IncompleteUtf8Tail(QByteArrayView Bytes);

// Every byte through the Windows-1252 table: 0x80..0x9F are its letters and
// signs (0x80 the euro sign, 0x92 the right single quote ...), except the five
// it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), which read as Latin-1
// reads them (U+0081 ...); every other byte is the Latin-1 character of its value.
QString Windows1252Text(QByteArrayView Bytes);

// Text as Windows1252Text reads it back: each character's byte in the same
// table (the five undefined bytes included, as U+0081 ...). None when a
// character has no byte there (a "ć", a Japanese letter).
std::optional<QByteArray> Windows1252Bytes(QStringView Text);

// The player's bytes as text: UTF-8 when they are valid UTF-8, else Windows-1252.
QString PlayerText(QByteArrayView Bytes);

// Part of a text cut after a number of bytes (the File List's title, cut to
// the length of its path), read as the whole text Whole it was cut from
// reads: as UTF-8 when Whole is valid UTF-8, a sequence the cut left
// incomplete at its end dropped, so a cut in the middle of a character does
// not make the title read as Windows-1252; as Windows-1252 when Whole is not
// UTF-8 (its last byte kept, although it may look like the start of a
// sequence). A Cut that is no UTF-8 itself, apart from its end, reads as
// Windows-1252 too.
QString CutPlayerText(QByteArrayView Cut, QByteArrayView Whole);

} // namespace vorlo
