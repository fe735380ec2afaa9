// Standard input, output and error of one run; see terminal.h.

#include "cli/terminal.h"

#include <QEventLoop>

#include <cerrno>
#include <cstring>

#include <unistd.h>

using vorlo::cli::PrepareStandardStreams;
using vorlo::cli::ReadAnswerLine;
using vorlo::cli::StreamIsTerminal;

namespace {

const QByteArray kPrefix = "vorlo-frim-cli: ";

// Writes every byte, also after a partial write or an interrupted one.
bool WriteAll(int fd, const QByteArray& Bytes)
{
    const char* data = Bytes.constData();
    qsizetype left = Bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

TCliTerminal::TCliTerminal()
    : FInputIsTerminal(StreamIsTerminal(STDIN_FILENO))
    , FErrorIsTerminal(StreamIsTerminal(STDERR_FILENO))
{
    PrepareStandardStreams();
}

void TCliTerminal::Out(const QByteArray& Bytes)
{
    if (FOutputClosed || WriteAll(STDOUT_FILENO, Bytes))
        return;
    const int error = errno;
    FOutputClosed = true;
    // Nobody reads any more (search | head): the rest is not wanted.
    if (error == EPIPE)
        return;
    FOutputFailed = true;
    Error(QStringLiteral("cannot write to standard output: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
}

void TCliTerminal::WriteError(const QByteArray& Bytes)
{
    (void)WriteAll(STDERR_FILENO, Bytes);
}

void TCliTerminal::Error(const QString& Text)
{
    EndProgress();
    WriteError(kPrefix + Text.toLocal8Bit() + '\n');
}

void TCliTerminal::Progress(const QString& Text)
{
    if (!FErrorIsTerminal)
        return;
    // Back to the start of the line and cleared to its end.
    WriteError("\r\033[K" + Text.toLocal8Bit());
    FProgressShown = true;
}

void TCliTerminal::EndProgress()
{
    if (!FProgressShown)
        return;
    FProgressShown = false;
    WriteError("\r\033[K");
}

bool TCliTerminal::Ask(const QString& Question)
{
    if (!FInputIsTerminal || FQuestion)
        return false;
    EndProgress();
    WriteError(Question.toLocal8Bit() + " [y/N] ");
    QByteArray answer;
    QEventLoop loop;
    FQuestion = &loop;
    const bool answered = ReadAnswerLine(loop, answer);
    FQuestion = nullptr;
    // Abandoned or ended before a whole line came: no.
    if (!answered)
        WriteError("\n");
    const QByteArray word = answer.left(answer.indexOf('\n')).trimmed().toLower();
    return answered && (word == "y" || word == "yes");
}

void TCliTerminal::Abandon()
{
    if (FQuestion) {
        FQuestion->quit();
        FQuestion = nullptr;
    }
}
