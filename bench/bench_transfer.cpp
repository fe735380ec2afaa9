// How fast the download's handler takes batches: each one is written and
// flushed to the local file and reported in the status bar before the USB
// reader may hand over the next. The window is real and shown (offscreen);
// the batches come straight to the reply dispatch, as the reader hands them.
//
// Counters: bytes_per_second (file bytes taken), rss_growth_kb (resident
// memory after the run minus before it: the handler holds nothing beyond the
// batch, so this stays flat however big the file).

#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"
#include "session/session.h"
#include "benchenv.h"
#include "support/windowaccess.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>


namespace {

// Answers the Save dialog with one fixed path; no other box is expected.
class TBenchDialogs : public TDialogs {
public:
    QString Target;
    bool Quiet = false; // the first show finds no stored settings and says so
    TMsgButton MessageBox(QWidget*, const QString& caption, const QString& text, TMsgIcon,
                          const QList<TMsgButton>& buttons) override
    {
        if (!Quiet)
            std::fprintf(stderr, "unexpected box: [%s] %s\n", qPrintable(caption), qPrintable(text));
        return buttons.isEmpty() ? TMsgButton::OK : buttons.last();
    }
    bool SaveFile(QWidget*, const QString&, const QString&, QString& FileName) override
    {
        FileName = Target;
        return true;
    }
    bool OpenFile(QWidget*, QString&) override { return false; }
    bool ComSetup(QWidget*, TComPort&) override { return false; }
};

long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// One download of state.range(1) MiB in batches of state.range(0) bytes per iteration.
void BM_HandleDownloadData(benchmark::State& state)
{
    const int batchSize = int(state.range(0));
    const qint64 fileSize = state.range(1) << 20;
    QTemporaryDir dir;
    TBenchDialogs dialogs;
    dialogs.Target = dir.filePath(QStringLiteral("download.bin"));
    SetDialogs(&dialogs);
    TfrmVorloUSBTest w;
    dialogs.Quiet = true;
    w.show();
    QApplication::processEvents();
    dialogs.Quiet = false;

    QByteArray batch(batchSize, '\0');
    for (int i = 0; i < batchSize; ++i)
        batch[i] = char(i * 31 + 7);

    const long rssBefore = ResidentKb();
    for (auto _ : state) {
        TfrmVorloUSBTestAccess::openDownload(*w.Session, qint32(fileSize)); // its size marker is back
        if (w.Session->Mode() != tmDownload) {
            state.SkipWithError("the target did not open");
            break;
        }
        for (qint64 sent = 0; sent < fileSize; sent += batchSize)
            w.Session->VorloUSBDataReceived(fileSize - sent >= batchSize ? batch : batch.left(int(fileSize - sent)));
        if (w.Session->Mode() != tmIdle) {
            state.SkipWithError("the transfer did not finish");
            break;
        }
    }
    state.counters["rss_growth_kb"] = double(ResidentKb() - rssBefore);
    state.SetBytesProcessed(state.iterations() * fileSize);
    if (QFile(dialogs.Target).size() != fileSize)
        state.SkipWithError("the file does not hold the announced size");
    w.hide();
    SetDialogs(nullptr);
}

BENCHMARK(BM_HandleDownloadData)
    ->ArgNames({ "batch", "MiB" })
    ->Args({ 4095, 16 })
    ->Args({ 8192, 16 })
    ->Args({ 8192, 256 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
