// The Serial Debug page's log of everything the console prints.

#include "app/frmVorloUSBTestUnit.h"

#include "console/serialtext.h"
#include "platform/bytes.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <utility>

namespace {

// Console text reaches the log in bursts: a chatty console would otherwise
// re-layout the log for every few bytes.
constexpr int LogFlushMs = 50;
constexpr int LogMaxLines = 10000;
// Text waiting for the log beyond this is cut to its last LogPendingKeep bytes:
// that much is more than the log could show anyway.
constexpr qsizetype LogPendingLimit = 1 << 20;
constexpr qsizetype LogPendingKeep = 1 << 19;

} // namespace

void TfrmVorloUSBTest::ShowConsoleText(const QByteArray& Chunk)
{
    if (!FLogTimer) {
        memSerialDebug->setMaximumBlockCount(LogMaxLines);
        memSerialDebug->setUndoRedoEnabled(false);
        FLogTimer = new QTimer(this);
        FLogTimer->setSingleShot(true);
        FLogTimer->setInterval(LogFlushMs);
        connect(FLogTimer, &QTimer::timeout, this, [this] { FlushSerialLog(); });
    }
    // Each arrival is one or more lines of its own; every line pending for the
    // log ends with '\n'.
    FLogPending += vorlo::LogDisplayLines(Chunk);
    FLogPending += '\n';
    if (FLogPending.size() > LogPendingLimit) {
        qsizetype cut = FLogPending.size() - LogPendingKeep;
        const qsizetype lineStart = FLogPending.indexOf('\n', cut);
        if (lineStart >= 0 && lineStart + 1 < FLogPending.size())
            cut = lineStart + 1;
        FLogPending.remove(0, cut);
    }
    if (!FLogTimer->isActive())
        FLogTimer->start();
}

void TfrmVorloUSBTest::FlushSerialLog()
{
    if (FLogTimer)
        FLogTimer->stop();
    if (FLogPending.isEmpty())
        return;
    QByteArray lines = std::exchange(FLogPending, QByteArray());
    lines.chop(1);
    // Follow the end only while the user has not scrolled up to read; the
    // user's selection is left alone.
    QScrollBar* bar = memSerialDebug->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    memSerialDebug->appendPlainText(vorlo::BytesToText(lines));
    if (atEnd)
        bar->setValue(bar->maximum());
}
