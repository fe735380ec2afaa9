// Standard streams on Linux; see terminal.h.

#include "cli/terminal.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <cerrno>

#include <unistd.h>

namespace vorlo::cli {

void PrepareStandardStreams()
{
}

bool StreamIsTerminal(int Stream)
{
    return ::isatty(Stream) == 1;
}

bool ReadAnswerLine(QEventLoop& Loop, QByteArray& Answer)
{
    bool ended = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &Loop, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Nothing was read this time; the notifier stays on and the loop keeps waiting.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // End of input and a real read error both end the question without an answer.
        if (got <= 0) {
            ended = true;
            Loop.quit();
            return;
        }
        Answer.append(buffer, got);
        if (Answer.contains('\n'))
            Loop.quit();
    });
    Loop.exec();
    // When Loop is quit from outside, ended is still false; the missing line feed then makes the
    // result false.
    return !ended && Answer.contains('\n');
}

} // namespace vorlo::cli
