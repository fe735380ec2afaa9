#pragma once
// Standard input, output and error of one run of vorlo-frim-cli: whether a
// person sits at them, results on standard output, errors and the progress
// line on standard error, and questions answered on the terminal.

#include <QByteArray>
#include <QString>

class QEventLoop;

namespace vorlo::cli {

// The platform's part (terminal_posix.cpp, terminal_win.cpp).
// Makes standard output and error carry bytes unchanged (Windows would turn a
// line feed into a carriage return and line feed) and lets a console show the
// progress line's control sequences.
void PrepareStandardStreams();
// Whether the stream (0 input, 2 error) is a terminal or a console.
bool StreamIsTerminal(int Stream);
// Runs Loop while standard input is read, until a whole line is in Answer
// (true), the input ends (false), or someone quits Loop (false).
bool ReadAnswerLine(QEventLoop& Loop, QByteArray& Answer);

} // namespace vorlo::cli

class TCliTerminal {
public:
    TCliTerminal();

    // A person may answer: standard input is a terminal.
    bool InputIsTerminal() const { return FInputIsTerminal; }
    // Progress is shown: standard error is a terminal.
    bool ErrorIsTerminal() const { return FErrorIsTerminal; }

    // Results, unchanged bytes. A reader that has gone away (a closed pipe)
    // is not an error; any other failure is, once (OutputFailed).
    void Out(const QByteArray& Bytes);
    bool OutputFailed() const { return FOutputFailed; }

    // "vorlo-frim-cli: Text" on a line of its own on standard error.
    void Error(const QString& Text);
    // The progress line, replaced by every call; shown on a terminal only.
    void Progress(const QString& Text);
    // Ends the progress line, so what follows starts on a clean line.
    void EndProgress();

    // Asks Question on standard error and reads the answer from standard
    // input inside an event loop, so stop signals still come through; true
    // for "y" or "yes". False without a terminal, on end of input, or when
    // the question is abandoned.
    bool Ask(const QString& Question);
    // Ends an open question with no (a stop signal came).
    void Abandon();

private:
    void WriteError(const QByteArray& Bytes);

    bool FInputIsTerminal = false;
    bool FErrorIsTerminal = false;
    bool FOutputFailed = false;
    bool FOutputClosed = false; // nothing more is written to standard output
    bool FProgressShown = false;
    QEventLoop* FQuestion = nullptr;
};
