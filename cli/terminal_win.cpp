// Standard streams on Windows: binary standard output, a console that reads
// the progress line's control sequences, and standard input read on a thread
// of its own (a console or a pipe cannot wake Qt's event loop); see terminal.h.

#include "cli/terminal.h"

#include <QEventLoop>
#include <QMetaObject>

#include <mutex>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace vorlo::cli {

namespace {

// What the reader thread has read and not yet handed to a question.
struct TInput {
    std::mutex Lock;
    QByteArray Bytes;
    bool Ended = false;
    QEventLoop* Waiting = nullptr; // the question's loop, while one waits
};

TInput& Input()
{
    static TInput input;
    return input;
}

// Reads standard input for the rest of the process's life; a read blocks
// until a line is typed, so the thread is left to end with the process.
void StartReader()
{
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
            char buffer[256];
            for (;;) {
                DWORD got = 0;
                const bool ok = ::ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0;
                TInput& input = Input();
                std::lock_guard lock(input.Lock);
                if (ok)
                    input.Bytes.append(buffer, qsizetype(got));
                else
                    input.Ended = true;
                if (input.Waiting && (input.Ended || input.Bytes.contains('\n')))
                    QMetaObject::invokeMethod(input.Waiting, "quit", Qt::QueuedConnection);
                if (!ok)
                    return;
            }
        }).detach();
    });
}

} // namespace

void PrepareStandardStreams()
{
    // Bytes leave as they are: "config get > file" is the file byte for byte,
    // and a line ends in a line feed on both streams, as on Linux.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(error, &mode))
        ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool StreamIsTerminal(int Stream)
{
    return ::_isatty(Stream) != 0;
}

bool ReadAnswerLine(QEventLoop& Loop, QByteArray& Answer)
{
    TInput& input = Input();
    {
        std::lock_guard lock(input.Lock);
        // Typed before the question was asked: not its answer.
        input.Bytes.clear();
        input.Waiting = &Loop;
    }
    StartReader();
    bool ended = false;
    bool complete = false;
    {
        std::lock_guard lock(input.Lock);
        ended = input.Ended;
    }
    if (!ended)
        Loop.exec();
    std::lock_guard lock(input.Lock);
    input.Waiting = nullptr;
    complete = input.Bytes.contains('\n');
    Answer = input.Bytes;
    input.Bytes.clear();
    return complete;
}

} // namespace vorlo::cli
