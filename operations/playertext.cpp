#include "operations/playertext.h"

#include <algorithm>
#include <iterator>

namespace vorlo {

namespace {

// One step of reading UTF-8: the length of the well-formed sequence at the
// start of Bytes (0 when the bytes there are not one), and whether the end of
// Bytes came before the sequence did, every byte up to there fitting it.
struct TUtf8Step {
    int Length = 0;
    bool CutShort = false;
};

TUtf8Step Utf8StepAt(const unsigned char* Bytes, qsizetype Left)
{
    const unsigned char lead = Bytes[0];
    if (lead < 0x80)
        return { 1, false };
    // The continuation bytes, and the narrower range of the first one that
    // keeps out overlong forms, surrogates and code points above U+10FFFF.
    int continuations = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {};
    }
    for (int k = 1; k <= continuations; ++k) {
        if (k >= Left)
            return { k, true };
        const unsigned char c = Bytes[k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return {};
    }
    return { continuations + 1, false };
}

// Windows-1252 at 0x80..0x9F; the five bytes it leaves undefined keep their
// Latin-1 (C1 control) values.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

bool IsValidUtf8(QByteArrayView Bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(Bytes.data());
    const qsizetype size = Bytes.size();
    qsizetype at = 0;
    while (at < size) {
        if (data[at] < 0x80) {
            ++at;
            continue;
        }
        const TUtf8Step step = Utf8StepAt(data + at, size - at);
        if (step.Length == 0 || step.CutShort)
            return false;
        at += step.Length;
    }
    return true;
}

qsizetype IncompleteUtf8Tail(QByteArrayView Bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(Bytes.data());
    const qsizetype size = Bytes.size();
    // A lead byte within the last three, followed only by continuation bytes.
    for (qsizetype k = 1; k <= 3 && k <= size; ++k) {
        const unsigned char c = data[size - k];
        if (c >= 0x80 && c <= 0xBF)
            continue;
        const TUtf8Step step = Utf8StepAt(data + size - k, k);
        return step.CutShort ? k : 0;
    }
    return 0;
}

QString Windows1252Text(QByteArrayView Bytes)
{
    QString text(Bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : Bytes) {
        const auto c = static_cast<unsigned char>(byte);
        *out++ = (c >= 0x80 && c <= 0x9F) ? QChar(Cp1252High[c - 0x80]) : QChar(c);
    }
    return text;
}

std::optional<QByteArray> Windows1252Bytes(QStringView Text)
{
    QByteArray bytes(Text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar ch : Text) {
        const char16_t c = ch.unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            *out++ = char(c);
            continue;
        }
        const char16_t* high = std::find(std::begin(Cp1252High), std::end(Cp1252High), c);
        if (high == std::end(Cp1252High))
            return std::nullopt;
        *out++ = char(0x80 + (high - std::begin(Cp1252High)));
    }
    return bytes;
}

QString PlayerText(QByteArrayView Bytes)
{
    return IsValidUtf8(Bytes) ? QString::fromUtf8(Bytes) : Windows1252Text(Bytes);
}

QString CutPlayerText(QByteArrayView Cut, QByteArrayView Whole)
{
    if (!IsValidUtf8(Whole))
        return Windows1252Text(Cut);
    const QByteArrayView complete = Cut.first(Cut.size() - IncompleteUtf8Tail(Cut));
    return IsValidUtf8(complete) ? QString::fromUtf8(complete) : Windows1252Text(Cut);
}

} // namespace vorlo
