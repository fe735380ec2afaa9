// How long the window takes to handle a title search's replies and a size
// query's replies for libraries of 2,000 and 20,000 items: the batches as the
// USB reader hands them over (8192 bytes), the parse, and the one update and
// redraw of the list.

#include "app/dialogs.h"
#include "session/filelistmodel.h"
#include "app/frmVorloUSBTestUnit.h"
#include "session/session.h"
#include "benchenv.h"
#include "support/windowaccess.h"
#include "operations/filesizes.h"
#include "operations/listing.h"
#include "operations/search.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using A = TfrmVorloUSBTestAccess;

namespace {

// Every box is answered at once: the window is shown without stored settings.
class TQuietDialogs : public TDialogs {
public:
    // The answer is the last button offered, or OK when the list of buttons is empty, so no box
    // waits for a user during a timed run.
    TMsgButton MessageBox(QWidget*, const QString&, const QString&, TMsgIcon, const QList<TMsgButton>& buttons) override
    {
        return buttons.isEmpty() ? TMsgButton::OK : buttons.last();
    }
    bool SaveFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
    bool OpenFile(QWidget*, QString&) override { return false; }
    bool ComSetup(QWidget*, TComPort&) override { return false; }
};

// Builds the window on the first call and hands the same one to later callers, so list contents
// carry over from one benchmark to the next and each must set up its own start state. The first
// call has to come after the QApplication exists.
TfrmVorloUSBTest& Window()
{
    static TQuietDialogs dialogs;
    static TfrmVorloUSBTest* window = [] {
        // Must come before the window is built and shown, since a box may already come up then.
        SetDialogs(&dialogs);
        auto* w = new TfrmVorloUSBTest;
        w->resize(800, 600);
        w->show();
        // Lets the first show be handled here, outside the timed loops.
        QCoreApplication::processEvents();
        return w;
    }();
    return *window;
}

// Cuts a reply into pieces of 8192 bytes with the rest in the last one: 20000 bytes give 8192,
// 8192 and 3616. An empty reply gives no batches.
QList<QByteArray> Batches(const QByteArray& reply)
{
    QList<QByteArray> batches;
    for (qsizetype at = 0; at < reply.size(); at += 8192)
        batches.append(reply.mid(at, 8192));
    return batches;
}

// Steps of ten keep the numbers distinct and six digits long for the sizes used here: item 3 gives
// 100030, item 19999 gives 299990. Callers append one more digit, 1 in the search reply and 0 in
// the size reply.
QByteArray Fid(int i)
{
    return QByteArray::number(100000 + i * 10);
}

// One grep line per item, half of them from each disk.
QByteArray SearchReply(int items)
{
    QByteArray reply = "File List Start\n";
    for (int i = 0; i < items; ++i)
        reply += QByteArray(i % 2 ? "/drive1" : "/drive0") + "/fids/" + Fid(i) + "1:title=Some Artist - Track title "
            + QByteArray::number(i) + "\n";
    reply += "File List Finished\n";
    return reply;
}

// One listing line per item, a tenth of them on the other disk.
QByteArray SizeReply(int items)
{
    QByteArray reply = "File Size Start\n";
    for (int i = 0; i < items; ++i)
        reply += "-rw-r--r--    1 root     root      " + QByteArray::number(3000000 + i) + " Jan  1  1970 \""
            + QByteArray(i % 10 ? "/drive0" : "/drive1") + "/fids/" + Fid(i) + "0\"\n";
    reply += "File Size Finished\n";
    return reply;
}

void BM_FileListReply(benchmark::State& state)
{
    TfrmVorloUSBTest& w = Window();
    const int items = int(state.range(0));
    const QList<QByteArray> batches = Batches(SearchReply(items));
    for (auto _ : state) {
        state.PauseTiming();
        w.FileList->Clear();
        A::dispatch(*w.Session).Expect(tmFileList, vorlo::FileListReply(*w.FileList));
        // Handles what clearing the list has queued while the clock is stopped, so that the timed
        // part holds only the filling and its redraw.
        QCoreApplication::processEvents();
        state.ResumeTiming();

        for (const QByteArray& batch : batches)
            w.Session->VorloUSBDataReceived(batch);
        QCoreApplication::processEvents(); // the list's redraw
    }
    if (w.FileList->Count() != items || A::mode(w) != tmIdle)
        state.SkipWithError("the list was not filled");
    state.counters["items"] = items;
}

// The list is filled once before the loop, so the timed part covers the size reply alone. From the
// second pass on, the entries have already been through an earlier one.
void BM_FileSizeReply(benchmark::State& state)
{
    TfrmVorloUSBTest& w = Window();
    const int items = int(state.range(0));
    const QList<QByteArray> batches = Batches(SizeReply(items));
    w.FileList->Clear();
    A::dispatch(*w.Session).Expect(tmFileList, vorlo::FileListReply(*w.FileList));
    for (const QByteArray& batch : Batches(SearchReply(items)))
        w.Session->VorloUSBDataReceived(batch);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        A::dispatch(*w.Session).Expect(tmFileSizes, vorlo::FileSizeReply(*w.FileList));
        state.ResumeTiming();

        for (const QByteArray& batch : batches)
            w.Session->VorloUSBDataReceived(batch);
        QCoreApplication::processEvents();
    }
    // The count is tested first, so the last entry is read only when the list has the expected
    // length.
    if (w.FileList->Count() != items || w.FileList->Entry(items - 1).Size == "TBA" || A::mode(w) != tmIdle)
        state.SkipWithError("the sizes were not filled");
    state.counters["items"] = items;
}

void BM_BuildSizeCommands(benchmark::State& state)
{
    const int items = int(state.range(0));
    QList<QByteArray> paths;
    for (int i = 0; i < items; ++i)
        paths.append("/drive0/fids/" + Fid(i) + "0");
    qsizetype lines = 0;
    for (auto _ : state) {
        const vorlo::TSizeCommands commands = vorlo::BuildSizeCommands(paths);
        lines = commands.Drive0.size() + commands.Drive1.size();
        // Keeps the compiler from dropping the result as unused.
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
}

} // namespace

BENCHMARK(BM_FileListReply)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileSizeReply)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSizeCommands)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The window is first built inside a benchmark, by which time this call has set up the environment
// and the application.
int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
