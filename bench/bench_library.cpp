// The Library page over a catalogue of 20,000 items with the tags a real
// library has (title, artist, album, genre, year, track number, some
// composers, album artists and comments, a tenth of the names in other
// scripts than ASCII).
// The filter: building the index once, and a word typed letter by letter and
// deleted again, each keystroke timed. The figure is the worst keystroke (the
// page's target: at most 50 ms); beside it, the same keystrokes answered by
// the plain way, every text of every row compared without an index, in the
// same run.
// The page's own keystroke: the table's model narrowed, its rows in the
// order of the sorted column (artist), alone (second argument 0) and with
// the page's table shown offscreen and painted (1).
// The names of a run of the whole catalogue, by a pattern of folders and by
// one that gives thousands of items the same name.

#include "operations/namepattern.h"
#include "session/libraryfilter.h"
#include "session/librarymodel.h"
#include "benchenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <random>

namespace {

const int Items = BenchSize(20000, 2000);

const QStringList Words = {
    "love", "night", "heart", "blue", "dream", "fire", "rain", "summer", "dance", "light", "time", "world",
    "river", "home", "road", "star", "moon", "wild", "cold", "gold", "shadow", "angel", "city", "free",
    "morning", "little", "street", "baby", "sweet", "girl", "boy", "stone", "water", "happy", "lonely", "black",
    "white", "red", "song", "day", "way", "back", "again", "forever", "tonight", "yesterday", "train", "ocean",
};
const QStringList FirstNames = { "John", "Paul", "Mary", "Anna", "David", "Laura", "Peter", "Nina", "James",
                                 "Sarah", "Tom", "Emma", "Mark", "Julia", "Frank", "Grace" };
const QStringList LastNames = { "Smith", "Miller", "Brown", "Taylor", "Walker", "Young", "King", "Wright",
                                "Hill", "Green", "Baker", "Carter", "Evans", "Turner", "Parker", "Collins" };
// The names a library holds besides ASCII ones.
const QStringList WideNames = {
    QString::fromUtf8("Motörhead"), QString::fromUtf8("Björk"), QString::fromUtf8("Beyoncé"),
    QString::fromUtf8("Sigur Rós"), QString::fromUtf8("Mötley Crüe"), QString::fromUtf8("Édith Piaf"),
    QString::fromUtf8("Céline Dion"), QString::fromUtf8("Ólafur Arnalds"), QString::fromUtf8("Antonín Dvořák"),
    QString::fromUtf8("Die Ärzte"), QString::fromUtf8("Кино"), QString::fromUtf8("Μίκης Θεοδωράκης"),
    QString::fromUtf8("坂本龍一"), QString::fromUtf8("Straßenjungs"), QString::fromUtf8("Trentemøller"),
};
const QStringList Genres = { "Rock", "Pop", "Jazz", "Blues", "Classical", "Electronic", "Hip-Hop", "Country",
                             "Folk", "Soul", "Reggae", "Metal", "Punk", "Indie", "Ambient", "Soundtrack",
                             "Latin", "R&B", "Funk", "Disco", "House", "Techno", "Gospel", "World", "Chanson" };

QList<QStringList> Catalogue()
{
    std::mt19937 random(20000);
    const auto pick = [&random](const QStringList& list) {
        return list[int(random() % unsigned(list.size()))];
    };
    const auto words = [&](int least, int most) {
        QStringList title;
        const int n = least + int(random() % unsigned(most - least + 1));
        for (int i = 0; i < n; ++i) {
            QString word = pick(Words);
            word[0] = word[0].toUpper();
            title.append(word);
        }
        return title.join(QLatin1Char(' '));
    };
    // About 1,500 artists with albums of about 12 tracks.
    QStringList artists;
    for (int i = 0; i < 1500; ++i) {
        if (i % 10 == 0)
            artists.append(WideNames[(i / 10) % WideNames.size()] + (i < 150 ? QString() : QStringLiteral(" %1").arg(i)));
        else if (i % 3 == 0)
            artists.append(QStringLiteral("The ") + words(1, 2) + QLatin1Char('s'));
        else
            artists.append(pick(FirstNames) + QLatin1Char(' ') + pick(LastNames));
    }
    QList<QStringList> rows;
    rows.reserve(Items);
    QString artist;
    QString album;
    QString genre;
    QString year;
    int track = 0;
    for (int i = 0; i < Items; ++i) {
        if (track == 0 || track >= 8 + int(random() % 8)) {
            artist = pick(artists);
            album = words(1, 4);
            genre = pick(Genres);
            year = QString::number(1960 + int(random() % 64));
            track = 0;
        }
        ++track;
        const QString fid = QStringLiteral("%1").arg(0x100000 + i * 97, 6, 16, QLatin1Char('0')) + QLatin1Char('0');
        QStringList row = { fid, words(1, 5), artist, album, genre, year, QString::number(track) };
        if (random() % 10 < 3)
            row.append(pick(FirstNames) + QLatin1Char(' ') + pick(LastNames)); // composer
        if (random() % 10 < 2)
            row.append(pick(artists)); // album artist
        if (random() % 10 < 1)
            row.append(QStringLiteral("Remastered ") + year + QStringLiteral(", ") + words(2, 6)); // comment
        rows.append(row);
    }
    return rows;
}

const QList<QStringList>& Rows()
{
    static const QList<QStringList> rows = Catalogue();
    return rows;
}

// What the page would do without an index: every text of every row compared.
int PlainFilter(const QString& Text)
{
    int kept = 0;
    for (const QStringList& row : Rows())
        if (std::any_of(row.cbegin(), row.cend(), [&Text](const QString& t) { return t.contains(Text, Qt::CaseInsensitive); }))
            ++kept;
    return kept;
}

// Each word: a common title word, names with and without accents, a Fid, a
// text nothing holds, one that keeps almost every row at its first letter.
const QStringList Typed = { "love", QString::fromUtf8("motörhead"), "dvořák", "carter", "1a0c", "zyxwv", "e song" };

void BM_FilterIndex(benchmark::State& state)
{
    const QList<QStringList>& rows = Rows();
    int count = 0;
    for (auto _ : state) {
        TLibraryFilter filter(rows);
        count = filter.RowCount();
        benchmark::DoNotOptimize(count);
    }
    state.counters["items"] = count;
}

void BM_FilterTyping(benchmark::State& state)
{
    const QString word = Typed[int(state.range(0))];
    state.SetLabel(word.toStdString());
    TLibraryFilter filter(Rows());
    // The word typed letter by letter, then deleted letter by letter.
    QStringList keystrokes;
    for (qsizetype n = 1; n <= word.size(); ++n)
        keystrokes.append(word.left(n));
    for (qsizetype n = word.size() - 1; n >= 0; --n)
        keystrokes.append(word.left(n));
    qint64 worstNs = 0;
    qsizetype kept = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        filter.Filter(QString());
        qint64 iterationWorst = 0;
        for (const QString& text : keystrokes) {
            timer.start();
            const QList<int> rows = filter.Filter(text);
            iterationWorst = std::max(iterationWorst, timer.nsecsElapsed());
            if (text.size() == word.size())
                kept = rows.size();
        }
        worstNs = std::max(worstNs, iterationWorst);
        state.SetIterationTime(double(iterationWorst) / 1e9);
    }
    // The plain way's worst keystroke of the same word, in the same run.
    qint64 plainNs = 0;
    int plainKept = 0;
    for (qsizetype n = 1; n <= word.size(); ++n) {
        timer.start();
        const int k = PlainFilter(word.left(n));
        plainNs = std::max(plainNs, timer.nsecsElapsed());
        if (n == word.size())
            plainKept = k;
    }
    if (plainKept != kept)
        state.SkipWithError("the filter and the plain comparison keep different rows");
    state.counters["worst_ms"] = double(worstNs) / 1e6;
    state.counters["plain_worst_ms"] = double(plainNs) / 1e6;
    state.counters["vs_plain"] = double(worstNs) / double(std::max<qint64>(plainNs, 1));
    state.counters["kept"] = double(kept);
}

// The catalogue of Rows() as the page holds it.
vorlo::TSavedCatalog SavedCatalogue()
{
    static const char* const Keys[] = { "title", "artist", "album", "genre", "year", "tracknr", "composer",
                                        "albumartist", "comment" };
    vorlo::TSavedCatalog catalog;
    catalog.ReadAt = QDateTime::currentDateTimeUtc();
    for (const QStringList& row : Rows()) {
        vorlo::TCatalogEntry entry;
        entry.Fid = row[0].toUtf8();
        entry.Disk = catalog.Entries.size() % 7 == 0 ? 0 : 1;
        entry.Path = "/drive" + QByteArray::number(entry.Disk) + "/fids/" + entry.Fid;
        entry.Size = 3'000'000 + qint64(catalog.Entries.size()) * 101;
        for (qsizetype k = 1; k < row.size() && k <= qsizetype(std::size(Keys)); ++k)
            entry.Tags.append({ QByteArray(Keys[k - 1]), row[k].toUtf8() });
        catalog.Entries.push_back(entry);
    }
    return catalog;
}

void BM_PageFilterTyping(benchmark::State& state)
{
    const QString word = Typed[int(state.range(0))];
    state.SetLabel(word.toStdString());
    TLibraryModel model;
    model.SetCatalog(SavedCatalogue(), false);
    QTableView view;
    view.setModel(&model);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.setShowGrid(false);
    view.setSortingEnabled(true);
    view.sortByColumn(1, Qt::AscendingOrder);
    view.resize(1000, 600);
    view.show();
    QCoreApplication::processEvents();
    QStringList keystrokes;
    for (qsizetype n = 1; n <= word.size(); ++n)
        keystrokes.append(word.left(n));
    for (qsizetype n = word.size() - 1; n >= 0; --n)
        keystrokes.append(word.left(n));
    qint64 worstNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        qint64 iterationWorst = 0;
        for (const QString& text : keystrokes) {
            timer.start();
            model.SetFilter(text);
            if (state.range(1))
                view.viewport()->repaint();
            iterationWorst = std::max(iterationWorst, timer.nsecsElapsed());
        }
        worstNs = std::max(worstNs, iterationWorst);
        state.SetIterationTime(double(iterationWorst) / 1e9);
    }
    // The plain way's worst keystroke of the same word, in the same run.
    qint64 plainNs = 0;
    for (qsizetype n = 1; n <= word.size(); ++n) {
        timer.start();
        benchmark::DoNotOptimize(PlainFilter(word.left(n)));
        plainNs = std::max(plainNs, timer.nsecsElapsed());
    }
    state.counters["worst_ms"] = double(worstNs) / 1e6;
    state.counters["plain_worst_ms"] = double(plainNs) / 1e6;
    state.counters["vs_plain"] = double(worstNs) / double(std::max<qint64>(plainNs, 1));
}

const QStringList Patterns = { "{artist}/{album}/{title} [{fid}].{ext}", "{genre}/{title}.{ext}" };

void BM_NamesForRun(benchmark::State& state)
{
    const QString patternText = Patterns[int(state.range(0))];
    state.SetLabel(patternText.toStdString());
    QString error;
    const std::optional<vorlo::TNamePattern> pattern = vorlo::ParseNamePattern(patternText, error);
    if (!pattern) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    static const char* const Keys[] = { "title", "artist", "album", "genre", "year", "tracknr" };
    QList<vorlo::TNameSource> items;
    for (const QStringList& row : Rows()) {
        vorlo::TNameSource item { row[0], items.size() % 7 == 0 ? 0 : 1, {} };
        for (int k = 0; k < 6; ++k)
            item.Tags.append({ QLatin1String(Keys[k]), row[k + 1] });
        items.append(item);
    }
    qsizetype changed = 0;
    for (auto _ : state) {
        const QList<vorlo::TLocalName> names = vorlo::NamesForRun(*pattern, items);
        state.PauseTiming();
        changed = 0;
        for (qsizetype i = 0; i < names.size(); ++i)
            changed += names[i] != vorlo::NameFromPattern(*pattern, items[i]) ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["items"] = double(items.size());
    state.counters["told_apart"] = double(changed);
}

} // namespace

BENCHMARK(BM_NamesForRun)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterTyping)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_PageFilterTyping)->ArgsProduct({ { 0, 1, 2, 3, 4, 5, 6 }, { 0, 1 } })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
