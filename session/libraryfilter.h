#pragma once
// The Library page's filter: the catalogue entries that hold a typed text in
// one of their texts (tag values, Fid), capitals and small letters alike and
// accents ignored, fast enough to follow every keystroke over a whole library.

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// An index of a catalogue's texts, built once per catalogue. Filter() keeps
// what it found for each text that extends the one before (typing a word
// letter by letter), so the next letter searches only those entries and a
// deleted letter costs nothing.
class TLibraryFilter {
public:
    TLibraryFilter() = default;
    // Rows: each entry's texts as a person reads them (its tag values and
    // its Fid), in the catalogue's order.
    explicit TLibraryFilter(const QList<QStringList>& Rows);

    // The rows (counted from 0, ascending) one of whose texts holds Text,
    // compared with Unicode case folding and without accents: "É" finds
    // "é", "STRASSE" finds "Straße", "bjorn" finds "BJÖRN" and "Bjørn", "é"
    // finds "e". Every row for an empty text.
    QList<int> Filter(const QString& Text);

    int RowCount() const { return int(FRowEnds.size()); }

    // A text as the index holds it: its full case folding, compatibility
    // decomposed ("ﬁ" is "fi"), without its accents, composed again (NFC).
    static QString Fold(const QString& Text);

private:
    struct TStep {
        QString Needle; // folded
        QList<int> Kept;
    };
    QList<int> SearchAll(const QString& Needle) const;
    QList<int> SearchRows(const QString& Needle, const QList<int>& Rows) const;

    QString FText;                   // every row's folded texts, each ended by a line feed
    std::vector<qsizetype> FRowEnds; // where each row's texts end in FText
    std::vector<TStep> FSteps;       // the texts typed so far, each extending the one before
};
