// The program's own words when no display can be reached; see nodisplay.h.

#include "app/nodisplay.h"

#include <QList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Holds back Qt's messages while the application object is being built, and ends the program with
// its own words if Qt meets a fatal error there. The guard's constructor installs HoldQtMessage,
// which queues formatted texts in a list shared across the file. Release puts the earlier handler
// back and writes the queue to stderr, while a fatal message turns the queued warnings into
// NoDisplayText and exits.
struct TWaitingMessage {
    QtMsgType Type;
    QString Text; // formatted as Qt's own handler formats it
};

// Filled by the guard's constructor and given back by Release; null makes Qt use its default
// handler again.
QtMessageHandler gPreviousHandler = nullptr;
QList<TWaitingMessage>& WaitingMessages()
{
    static QList<TWaitingMessage> messages;
    return messages;
}

void HoldQtMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    if (Type != QtFatalMsg) {
        // Formatted at once, because the context belongs to this call and is not kept with the
        // text.
        WaitingMessages().append({ Type, qFormatLogMessage(Type, Context, Message) });
        return;
    }
    QStringList warnings;
    // Debug and info messages stay out of the final text; only warnings and critical ones can
    // explain the failure.
    for (const TWaitingMessage& waiting : WaitingMessages())
        if (waiting.Type == QtWarningMsg || waiting.Type == QtCriticalMsg)
            warnings.append(waiting.Text);
    const QString text = NoDisplayText(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"),
                                       qEnvironmentVariable("QT_QPA_PLATFORM"), warnings);
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Qt would abort once this returns; the half-made application object
    // must not be torn down either.
    std::_Exit(1);
}

} // namespace

TNoDisplayGuard::TNoDisplayGuard()
    : FActive(true)
{
    WaitingMessages().clear();
    gPreviousHandler = qInstallMessageHandler(HoldQtMessage);
}

TNoDisplayGuard::~TNoDisplayGuard()
{
    Release();
}

void TNoDisplayGuard::Release()
{
    if (!FActive)
        return;
    // Cleared first, so the destructor does nothing after an explicit Release.
    FActive = false;
    qInstallMessageHandler(gPreviousHandler);
    // The exchange empties the shared list while the loop walks the old contents, so no text is
    // written twice.
    for (const TWaitingMessage& waiting : std::exchange(WaitingMessages(), {}))
        std::fprintf(stderr, "%s\n", waiting.Text.toLocal8Bit().constData());
}

QString NoDisplayText(const QString& Display, const QString& WaylandDisplay, const QString& Platform,
                      const QStringList& QtWarnings)
{
    QString text;
    // Only when all three are empty is nothing named; the warnings are then left out.
    if (Display.isEmpty() && WaylandDisplay.isEmpty() && Platform.isEmpty()) {
        text = QStringLiteral("vorlo-frim: no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY "
                              "is set.\n");
    } else {
        QStringList named;
        // Empty variables are skipped: with only DISPLAY set to :0, the brackets hold just
        // DISPLAY=:0.
        for (const auto& [name, value] : { std::pair { "DISPLAY", Display }, std::pair { "WAYLAND_DISPLAY", WaylandDisplay },
                                           std::pair { "QT_QPA_PLATFORM", Platform } })
            if (!value.isEmpty())
                named.append(QLatin1String(name) + QLatin1Char('=') + value);
        text = QStringLiteral("vorlo-frim: the window could not be opened (%1).\n").arg(named.join(QStringLiteral(", ")));
        for (const QString& warning : QtWarnings)
            text += QStringLiteral("  ") + warning + QLatin1Char('\n');
    }
    return text
        + QStringLiteral("vorlo-frim needs a display: start it in a desktop session. vorlo-frim-cli does the same "
                         "work from a terminal and needs none (vorlo-frim-cli --help).\n");
}
