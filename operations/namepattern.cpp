// Names from tags: the pattern's parser, one item's name, and the names of a
// whole run told apart.

#include "operations/namepattern.h"

#include "operations/audiotype.h"
#include "operations/transfer.h"
#include "platform/filenames.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using vorlo::TLocalName;
using vorlo::TNamePattern;
using vorlo::TNameSource;
using vorlo::TNameToken;

// A name may have 255 bytes (UTF-16 units on Windows); the file's keeps room for ".part" (and so for
// "." and any audio type) behind it.
constexpr qsizetype MaxNameBytes = 255;
constexpr qsizetype PartSuffixBytes = qsizetype(sizeof vorlo::kPartSuffix - 1);
constexpr qsizetype MaxBaseBytes = MaxNameBytes - PartSuffixBytes;
static_assert(vorlo::kLongestAudioExtension + 1 <= PartSuffixBytes);
// What a pattern's own text may take of one name (each value counted as one
// byte): the rest is for the values and for what tells names of a run apart.
constexpr qsizetype MaxPatternNameBytes = 200;

qsizetype NameBytes(const QString& Name)
{
    return vorlo::FileNameLength(Name);
}

// ---- the pattern ----

QString PatternProblem(const QString& Problem, const QString& Part)
{
    return Part.isEmpty() ? Problem + QLatin1Char('.') : Problem + QStringLiteral(": \"") + Part + QStringLiteral("\".");
}

// The problem of one folder or file name of a pattern, or an empty text. The
// name is checked with each value stood in for by a letter: the same rule
// that makes values safe must leave it as it is.
QString LevelProblem(const QList<TNameToken>& Level, const QString& Written)
{
    QString sample;
    for (const TNameToken& token : Level)
        sample += token.Kind == TNameToken::ntText ? token.Text : QStringLiteral("x");
    if (sample == QLatin1String(".") || sample == QLatin1String(".."))
        return QStringLiteral("A folder in the name pattern cannot be \".\" or \"..\".");
    if (vorlo::SafeFileName(sample) != sample) {
        if (sample.startsWith(QLatin1Char('.')) || sample.startsWith(QLatin1Char(' ')))
            return PatternProblem(QStringLiteral("A folder or file name in the name pattern cannot start with \".\" or a blank"),
                                  Written);
        return PatternProblem(QStringLiteral("A folder or file name in the name pattern holds a character that a file name cannot hold"),
                              Written);
    }
    if (NameBytes(sample) > MaxPatternNameBytes)
        return PatternProblem(QStringLiteral("A folder or file name in the name pattern has more than %1 bytes of its own text")
                                  .arg(MaxPatternNameBytes),
                              Written);
    return {};
}

TNameToken::TKind KindOfKey(const QString& Key)
{
    const auto is = [&Key](const char* name) { return Key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("title"))
        return TNameToken::ntTitle;
    if (is("fid"))
        return TNameToken::ntFid;
    if (is("disk"))
        return TNameToken::ntDisk;
    return TNameToken::ntTag;
}

// Reads a pattern's text into its levels (a folder's or the file's name
// each): its own text, doubled braces as one, and the values in braces.
class TPatternReader {
public:
    explicit TPatternReader(const QString& Text)
        : FText(Text)
    {
        FPattern.Text = Text;
    }
    // False, with the problem in Error, at the first brace out of place.
    bool Read(QString& Error);
    const TNamePattern& Pattern() const { return FPattern; }
    // Each level as the person wrote it, for the messages.
    const QStringList& Written() const { return FWritten; }

private:
    // The value in braces that opens at At; At then on its "}".
    bool ReadKey(qsizetype& At, QString& Error);
    void FlushText();
    void EndLevel(qsizetype End);

    const QString& FText;
    TNamePattern FPattern;
    QList<TNameToken> FLevel;
    QStringList FWritten;
    qsizetype FLevelStart = 0;
    QString FOwnText; // the pattern's own text since the last value
};

bool TPatternReader::Read(QString& Error)
{
    for (qsizetype i = 0; i < FText.size(); ++i) {
        const QChar c = FText[i];
        const bool doubled = i + 1 < FText.size() && FText[i + 1] == c;
        if ((c == QLatin1Char('{') || c == QLatin1Char('}')) && doubled) {
            FOwnText += c;
            ++i;
        } else if (c == QLatin1Char('}')) {
            Error = QStringLiteral("The name pattern has a \"}\" without a \"{\" before it (write \"}}\" for a brace in the name).");
            return false;
        } else if (c == QLatin1Char('{')) {
            if (!ReadKey(i, Error))
                return false;
        } else if (c == QLatin1Char('/')) {
            EndLevel(i);
        } else {
            FOwnText += c;
        }
    }
    EndLevel(FText.size());
    return true;
}

bool TPatternReader::ReadKey(qsizetype& At, QString& Error)
{
    qsizetype close = At + 1;
    while (close < FText.size() && FText[close] != QLatin1Char('}') && FText[close] != QLatin1Char('{')
           && FText[close] != QLatin1Char('/'))
        ++close;
    if (close == FText.size() || FText[close] != QLatin1Char('}')) {
        Error = PatternProblem(QStringLiteral("The name pattern has a \"{\" without a \"}\" to close it"),
                               FText.mid(At, close - At + (close < FText.size() ? 1 : 0)));
        return false;
    }
    const QString key = FText.mid(At + 1, close - At - 1);
    if (key.isEmpty()) {
        Error = QStringLiteral("The name pattern has \"{}\" with nothing in it: write a tag's name between the braces, such as {artist}.");
        return false;
    }
    if (key.compare(QLatin1String("ext"), Qt::CaseInsensitive) == 0) {
        if (close + 1 != FText.size() || !FOwnText.endsWith(QLatin1Char('.'))) {
            Error = QStringLiteral("{ext} can only end the name pattern, after a \".\", as in \"{title} [{fid}].{ext}\".");
            return false;
        }
        FOwnText.chop(1);
        FPattern.HasExt = true;
    } else {
        FlushText();
        const TNameToken::TKind kind = KindOfKey(key);
        FLevel.append({ kind, kind == TNameToken::ntTag ? key : QString() });
    }
    At = close;
    return true;
}

void TPatternReader::FlushText()
{
    if (!FOwnText.isEmpty())
        FLevel.append({ TNameToken::ntText, FOwnText });
    FOwnText.clear();
}

void TPatternReader::EndLevel(qsizetype End)
{
    FlushText();
    FPattern.Levels.append(FLevel);
    FWritten.append(FText.mid(FLevelStart, End - FLevelStart));
    FLevel.clear();
    FLevelStart = End + 1;
}

// What is wrong with the levels a pattern was read into, or an empty text.
QString PatternShapeProblem(const TNamePattern& Pattern, const QStringList& Written)
{
    const qsizetype levels = Pattern.Levels.size();
    if (levels > 1 && Pattern.Levels.first().isEmpty())
        return QStringLiteral("The name pattern cannot start with \"/\": the names are made inside the chosen folder.");
    if (Pattern.Levels.last().isEmpty()) {
        return levels > 1 && !Pattern.HasExt
            ? QStringLiteral("The name pattern cannot end with \"/\": its last part names the file.")
            : QStringLiteral("The name pattern's file name needs more than its extension.");
    }
    for (qsizetype i = 0; i < levels; ++i) {
        if (Pattern.Levels[i].isEmpty())
            return QStringLiteral("The name pattern has \"//\": every folder needs a name.");
        const QString problem = LevelProblem(Pattern.Levels[i], Written[i]);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

// ---- one item's name ----

// One piece of a folder or file name. Values are shortened before the
// names that tell an item apart, the pattern's own text never.
enum class TPieceRank { prText, prValue, prIdentity };
struct TNamePiece {
    QString Text;
    TPieceRank Rank;
};

QString TagValue(const TNameSource& Item, const QString& Key)
{
    for (const auto& [key, value] : Item.Tags)
        if (key.compare(Key, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QString SafeValue(const QString& Value, const QString& WhenEmpty)
{
    const QString safe = vorlo::SafeFileName(Value);
    return safe.isEmpty() ? WhenEmpty : safe;
}

TNamePiece PieceOf(const TNameToken& Token, const TNameSource& Item)
{
    const QString unknown = QStringLiteral("unknown");
    switch (Token.Kind) {
    case TNameToken::ntText: return { Token.Text, TPieceRank::prText };
    case TNameToken::ntTitle:
        return { SafeValue(TagValue(Item, QStringLiteral("title")), QStringLiteral("untitled")), TPieceRank::prValue };
    case TNameToken::ntFid: return { SafeValue(Item.Fid, unknown), TPieceRank::prIdentity };
    case TNameToken::ntDisk: return { QString::number(Item.Disk), TPieceRank::prIdentity };
    case TNameToken::ntTag: return { SafeValue(TagValue(Item, Token.Text), unknown), TPieceRank::prValue };
    }
    return {};
}

// How many code units the text's last character takes: a surrogate pair is one character.
qsizetype LastCharacterLength(const QString& Text)
{
    const qsizetype n = Text.size();
    return n >= 2 && Text[n - 1].isLowSurrogate() && Text[n - 2].isHighSurrogate() ? 2 : 1;
}

// The first Count characters of Text.
QString FirstCharacters(const QString& Text, qsizetype Count)
{
    qsizetype end = 0;
    for (qsizetype seen = 0; end < Text.size() && seen < Count; ++seen)
        end += Text[end].isHighSurrogate() && end + 1 < Text.size() && Text[end + 1].isLowSurrogate() ? 2 : 1;
    return Text.left(end);
}

// The pieces joined, shortened to Limit bytes: one character at a time from
// the end of the longest value, then of the longest Fid or disk, none below
// one character.
QString FitPieces(QList<TNamePiece> Pieces, qsizetype Limit)
{
    // A character takes at least one byte: more than Limit characters never
    // fit, and a hostile value of megabytes costs no more than a long title.
    std::vector<qsizetype> bytes;
    qsizetype total = 0;
    for (TNamePiece& piece : Pieces) {
        if (piece.Rank != TPieceRank::prText)
            piece.Text = FirstCharacters(piece.Text, Limit);
        bytes.push_back(NameBytes(piece.Text));
        total += bytes.back();
    }
    const auto joined = [&Pieces] {
        QString name;
        for (const TNamePiece& piece : Pieces)
            name += piece.Text;
        return name;
    };
    for (;;) {
        bool shortened = false;
        while (total > Limit) {
            qsizetype longest = -1;
            for (const TPieceRank rank : { TPieceRank::prValue, TPieceRank::prIdentity }) {
                for (qsizetype i = 0; i < Pieces.size(); ++i) {
                    const QString& text = Pieces[i].Text;
                    if (Pieces[i].Rank == rank && text.size() > LastCharacterLength(text)
                        && (longest < 0 || bytes[i] >= bytes[longest]))
                        longest = i;
                }
                if (longest >= 0)
                    break;
            }
            // The pattern's own text is small enough that this cannot happen.
            if (longest < 0)
                break;
            QString& text = Pieces[longest].Text;
            const qsizetype n = LastCharacterLength(text);
            const qsizetype removed = NameBytes(text.right(n));
            text.chop(n);
            bytes[longest] -= removed;
            total -= removed;
            shortened = true;
        }
        const QString name = joined();
        // Measured apart, two pieces undercount only a surrogate pair split
        // between them: the whole name decides.
        const qsizetype whole = NameBytes(name);
        if (whole <= Limit || (!shortened && total > Limit))
            return name;
        total = whole;
    }
}

QList<TNamePiece> PiecesOf(const QList<TNameToken>& Level, const TNameSource& Item)
{
    QList<TNamePiece> pieces;
    pieces.reserve(Level.size());
    for (const TNameToken& token : Level)
        pieces.append(PieceOf(token, Item));
    return pieces;
}

// The item's name with Suffix behind the file's name (before its extension).
TLocalName NameWithSuffix(const TNamePattern& Pattern, const TNameSource& Item, const QList<TNamePiece>& Suffix)
{
    TLocalName name;
    name.HasExt = Pattern.HasExt;
    for (qsizetype i = 0; i + 1 < Pattern.Levels.size(); ++i)
        name.Folders.append(FitPieces(PiecesOf(Pattern.Levels[i], Item), MaxNameBytes));
    if (!Pattern.Levels.isEmpty())
        name.Base = FitPieces(PiecesOf(Pattern.Levels.last(), Item) + Suffix, MaxBaseBytes);
    return name;
}

// ---- a run's names ----

// The keys under which a name stands in its folder, capitals and small
// letters alike: its own, and without {ext} also its ".part" file's, which
// another item's final name must not be.
QStringList OccupiedKeys(const TLocalName& Name)
{
    const QString key = (Name.Folders + QStringList { Name.Base }).join(QLatin1Char('/')).toCaseFolded();
    if (Name.HasExt)
        return { key };
    return { key, key + QLatin1String(vorlo::kPartSuffix) };
}

int FindRoot(std::vector<int>& Parent, int Item)
{
    while (Parent[Item] != Item) {
        Parent[Item] = Parent[Parent[Item]];
        Item = Parent[Item];
    }
    return Item;
}

// Items that share a key belong together, and so do the items that share a
// key with one of those: the groups (indexes into Keys) in the order of
// each group's first item. Taken gets every key.
QList<QList<int>> GroupsSharingKeys(const QList<QStringList>& Keys, QSet<QString>& Taken)
{
    const int count = int(Keys.size());
    std::vector<int> parent(count);
    std::iota(parent.begin(), parent.end(), 0);
    QHash<QString, int> firstOwner;
    for (int i = 0; i < count; ++i) {
        for (const QString& key : Keys[i]) {
            Taken.insert(key);
            const auto owner = firstOwner.constFind(key);
            if (owner == firstOwner.cend())
                firstOwner.insert(key, i);
            else
                parent[FindRoot(parent, i)] = FindRoot(parent, *owner);
        }
    }
    QHash<int, qsizetype> groupOfRoot;
    QList<QList<int>> groups;
    for (int i = 0; i < count; ++i) {
        const int root = FindRoot(parent, i);
        const auto known = groupOfRoot.constFind(root);
        if (known == groupOfRoot.cend()) {
            groupOfRoot.insert(root, groups.size());
            groups.append(QList<int> { i });
        } else {
            groups[*known].append(i);
        }
    }
    return groups;
}

// Item's name with Suffix, numbered " (2)", " (3)", ... until none of the
// keys it stands under is taken; they are taken then.
TLocalName FreeName(const TNamePattern& Pattern, const TNameSource& Item, const QList<TNamePiece>& Suffix,
                    QSet<QString>& Taken)
{
    TLocalName name = NameWithSuffix(Pattern, Item, Suffix);
    QStringList occupied = OccupiedKeys(name);
    const auto isTaken = [&Taken](const QString& key) { return Taken.contains(key); };
    for (int n = 2; std::any_of(occupied.cbegin(), occupied.cend(), isTaken); ++n) {
        const QList<TNamePiece> counter = { { QStringLiteral(" (%1)").arg(n), TPieceRank::prText } };
        name = NameWithSuffix(Pattern, Item, Suffix + counter);
        occupied = OccupiedKeys(name);
    }
    for (const QString& key : std::as_const(occupied))
        Taken.insert(key);
    return name;
}

// Tells the names of one group of a run apart: by Fid, by disk for the
// copies of one Fid, and by a number for what is left.
void TellApart(const TNamePattern& Pattern, const QList<TNameSource>& Items, const QList<QStringList>& Keys,
               const QList<int>& Group, QSet<QString>& Taken, QList<TLocalName>& Names)
{
    QSet<QString> fids;
    bool oneName = true;
    for (const int i : Group) {
        fids.insert(Items[i].Fid.toCaseFolded());
        oneName = oneName && Keys[i].first() == Keys[Group.first()].first();
    }
    // " [Fid]" tells apart only Fids that differ in more than capitals.
    const bool byFid = fids.size() > 1 || !oneName;
    // The last disk each Fid of each name of the group lies on.
    QHash<std::pair<QString, QString>, int> lastDisk;
    for (const int i : Group) {
        const std::pair<QString, QString> copy = { Keys[i].first(), Items[i].Fid };
        lastDisk.insert(copy, std::max(lastDisk.value(copy, Items[i].Disk), Items[i].Disk));
    }
    QSet<QString> kept;
    for (const int i : Group) {
        QList<TNamePiece> suffix;
        if (byFid)
            suffix = { { QStringLiteral(" ["), TPieceRank::prText },
                       { SafeValue(Items[i].Fid, QStringLiteral("unknown")), TPieceRank::prIdentity },
                       { QStringLiteral("]"), TPieceRank::prText } };
        // Copies of one Fid under one name: the copy on the last disk
        // keeps it, as the File List's runs fetched that copy.
        if (lastDisk.value({ Keys[i].first(), Items[i].Fid }) > Items[i].Disk)
            suffix.append({ QStringLiteral(" [disk %1]").arg(Items[i].Disk), TPieceRank::prText });
        // The first of those that nothing tells apart keeps the name,
        // taken already; the others are numbered.
        if (suffix.isEmpty() && !kept.contains(Keys[i].first())) {
            kept.insert(Keys[i].first());
            continue;
        }
        Names[i] = FreeName(Pattern, Items[i], suffix, Taken);
    }
}

} // namespace

namespace vorlo {

std::optional<TNamePattern> ParseNamePattern(const QString& Text, QString& Error)
{
    Error.clear();
    if (Text.isEmpty()) {
        Error = QStringLiteral("The name pattern is empty.");
        return std::nullopt;
    }
    TPatternReader reader(Text);
    if (!reader.Read(Error))
        return std::nullopt;
    Error = PatternShapeProblem(reader.Pattern(), reader.Written());
    if (!Error.isEmpty())
        return std::nullopt;
    return reader.Pattern();
}

QString TLocalName::FolderPath() const
{
    return Folders.join(QLatin1Char('/'));
}

QString TLocalName::PartPath() const
{
    const QString file = Base + QLatin1String(kPartSuffix);
    return Folders.isEmpty() ? file : FolderPath() + QLatin1Char('/') + file;
}

QString TLocalName::FinalPath(const QString& Ext) const
{
    const QString file = !HasExt ? Base : Base + QLatin1Char('.') + (Ext.isEmpty() ? QStringLiteral("bin") : Ext);
    return Folders.isEmpty() ? file : FolderPath() + QLatin1Char('/') + file;
}

TLocalName NameFromPattern(const TNamePattern& Pattern, const TNameSource& Item)
{
    return NameWithSuffix(Pattern, Item, {});
}

QList<TLocalName> NamesForRun(const TNamePattern& Pattern, const QList<TNameSource>& Items)
{
    QList<TLocalName> names;
    names.reserve(Items.size());
    QList<QStringList> keys;
    keys.reserve(Items.size());
    for (const TNameSource& item : Items) {
        names.append(NameFromPattern(Pattern, item));
        keys.append(OccupiedKeys(names.last()));
    }
    QSet<QString> taken;
    for (const QList<int>& group : GroupsSharingKeys(keys, taken))
        if (group.size() >= 2)
            TellApart(Pattern, Items, keys, group, taken, names);
    return names;
}

} // namespace vorlo
