#pragma once
// What the end-to-end bench programs share: a person who answers as a bench
// needs (the Save dialog and the folder dialog with fixed paths, Yes to the
// replacement of config.ini), the player's links opened raw, and waits.

#include "app/dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class TBenchDialogs : public TDialogs {
public:
    QString SavePath;
    QString FolderPath;
    TMsgButton MessageBox(QWidget*, const QString&, const QString& text, TMsgIcon, const QList<TMsgButton>& buttons) override
    {
        if (text.startsWith(QStringLiteral("Are you sure")))
            return TMsgButton::Yes;
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return buttons.isEmpty() ? TMsgButton::OK : buttons.last();
    }
    bool SaveFile(QWidget*, const QString&, const QString&, QString& FileName) override
    {
        FileName = SavePath;
        return true;
    }
    bool ChooseFolder(QWidget*, QString& Folder) override
    {
        Folder = FolderPath;
        return true;
    }
    bool OpenFile(QWidget*, QString&) override { return false; }
    bool ComSetup(QWidget*, TComPort&) override { return false; }
};

inline int OpenRaw(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio {};
    if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
        ::tcflush(fd, TCIOFLUSH);
    }
    return fd;
}

// Reads until `text` has come by on fd (or 30 s).
inline bool ReadUntil(int fd, const QByteArray& text)
{
    QByteArray seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                seen.append(buf, n);
            if (seen.contains(text))
                return true;
        }
    }
    return false;
}

// Runs the event loop until done() or ms have passed.
inline bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

