// The Library page's filter: all folded texts in one string, searched in one
// pass, and the rows kept for each typed prefix.

#include "session/libraryfilter.h"

#include <QStringView>

#include <numeric>

namespace {

// Ends each text in the index: no folded text holds one, so no match spans two.
constexpr char16_t TextEnd = u'\n';

bool IsAscii(const QString& Text)
{
    for (const QChar c : Text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

TLibraryFilter::TLibraryFilter(const QList<QStringList>& Rows)
{
    FRowEnds.reserve(size_t(Rows.size()));
    for (const QStringList& row : Rows) {
        for (const QString& text : row) {
            FText += Fold(text);
            FText += QChar(TextEnd);
        }
        FRowEnds.push_back(FText.size());
    }
    FText.squeeze();
}

QString TLibraryFilter::Fold(const QString& Text)
{
    QString folded;
    if (IsAscii(Text)) {
        // Most tags: the full case folding of ASCII is its small letters.
        folded = Text;
        for (QChar& c : folded)
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                c = QChar(c.unicode() + 0x20);
    } else {
        // Qt folds one character to one; the full folding also turns "ß"
        // into "ss" and "ﬁ" into "fi", as the full upper case does: folding
        // that upper case again gives the full folding. Then the accents go:
        // decomposed, an "é" (written whole, or as "e" and an accent) is an
        // "e" and its accent, which is dropped; a few letters with a stroke
        // or joined that no decomposition takes apart become plain letters.
        const QString decomposed
            = Text.toCaseFolded().toUpper().toCaseFolded().normalized(QString::NormalizationForm_KD);
        folded.reserve(decomposed.size());
        for (const QChar c : decomposed) {
            switch (c.unicode()) {
            case u'\u00f8': folded += QLatin1Char('o'); break;      // ø
            case u'\u0111': folded += QLatin1Char('d'); break;      // đ
            case u'\u0142': folded += QLatin1Char('l'); break;      // ł
            case u'\u00e6': folded += QLatin1String("ae"); break;   // æ
            case u'\u0153': folded += QLatin1String("oe"); break;   // œ
            default:
                // The combining accents of the Latin, Greek and Cyrillic
                // letters; the marks of other scripts (a kana's voicing) stay.
                if (c.unicode() < 0x0300 || c.unicode() > 0x036f)
                    folded += c;
            }
        }
        folded = folded.normalized(QString::NormalizationForm_C);
    }
    folded.replace(QChar(TextEnd), QLatin1Char(' '));
    return folded;
}

QList<int> TLibraryFilter::Filter(const QString& Text)
{
    const QString needle = Fold(Text);
    if (needle.isEmpty()) {
        FSteps.clear();
        QList<int> all(RowCount());
        std::iota(all.begin(), all.end(), 0);
        return all;
    }
    while (!FSteps.empty() && !needle.startsWith(FSteps.back().Needle))
        FSteps.pop_back();
    if (!FSteps.empty() && FSteps.back().Needle == needle)
        return FSteps.back().Kept;
    // A row that holds the longer text holds the shorter one too.
    QList<int> kept = FSteps.empty() ? SearchAll(needle) : SearchRows(needle, FSteps.back().Kept);
    FSteps.push_back({ needle, kept });
    return kept;
}

QList<int> TLibraryFilter::SearchAll(const QString& Needle) const
{
    QList<int> kept;
    const QStringView text(FText);
    size_t row = 0;
    qsizetype at = text.indexOf(Needle, 0);
    while (at >= 0) {
        while (FRowEnds[row] <= at)
            ++row;
        kept.append(int(row));
        // The rest of this row need not be searched.
        at = text.indexOf(Needle, FRowEnds[row]);
    }
    return kept;
}

QList<int> TLibraryFilter::SearchRows(const QString& Needle, const QList<int>& Rows) const
{
    QList<int> kept;
    const QStringView text(FText);
    for (const int row : Rows) {
        const qsizetype start = row == 0 ? 0 : FRowEnds[size_t(row) - 1];
        if (text.sliced(start, FRowEnds[size_t(row)] - start).contains(Needle))
            kept.append(row);
    }
    return kept;
}
