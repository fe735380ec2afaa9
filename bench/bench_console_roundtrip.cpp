// How long one console step takes: a command typed with SendSerialCommand and
// its prompt awaited with WaitForSerialText, against a peer thread on a pty
// that echoes each line and answers with the prompt at once. Also the same
// step when the command prints a lot of console text before the prompt (the
// search must stay linear and the log must not hold the window up).
//
// Prints the median, 90th percentile and maximum wall time of each kind.

#include "benchenv.h"
#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"
#include "session/session.h"
#include "platform/comport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

class TQuietDialogs : public TDialogs {
public:
    int Boxes = 0;
    TMsgButton MessageBox(QWidget*, const QString&, const QString& text, TMsgIcon, const QList<TMsgButton>& buttons) override
    {
        ++Boxes;
        std::fprintf(stderr, "unexpected box: %s\n", qPrintable(text));
        return buttons.isEmpty() ? TMsgButton::OK : buttons.last();
    }
    bool SaveFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
    bool OpenFile(QWidget*, QString&) override { return false; }
    bool ComSetup(QWidget*, TComPort&) override { return false; }
};

void WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p { fd, POLLOUT, 0 };
            ::poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

// The player's side: echoes every line ended by CR, then prints Output and the prompt.
class TPeer {
public:
    TPeer(int master, QByteArray output)
        : FMaster(master)
        , FOutput(std::move(output))
        , FThread([this] { Run(); })
    {
    }
    ~TPeer()
    {
        FStop = true;
        FThread.join();
    }

private:
    void Run()
    {
        QByteArray partial;
        char buffer[4096];
        while (!FStop) {
            pollfd p { FMaster, POLLIN, 0 };
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            partial.append(buffer, n);
            qsizetype end;
            while ((end = partial.indexOf('\r')) >= 0) {
                WriteAll(FMaster, partial.left(end) + "\r\n" + FOutput + "vorlo:/vorlo/bin# ");
                partial.remove(0, end + 1);
            }
        }
    }

    int FMaster;
    QByteArray FOutput;
    std::atomic<bool> FStop { false };
    std::thread FThread;
};

struct TFigures {
    double Median = 0, P90 = 0, Max = 0;
};

TFigures Measure(TfrmVorloUSBTest& w, int rounds)
{
    std::vector<double> ms;
    ms.reserve(size_t(rounds));
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        w.Session->SendSerialCommand("ls -lQ \"/drive0/fids/1234561\" > /dev/usb");
        w.Session->WaitForSerialText("vorlo:/vorlo/bin#", 1);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return { ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back() };
}

void Print(const char* what, const TFigures& f)
{
    std::printf("%-58s median %7.3f ms   p90 %7.3f ms   max %7.3f ms\n", what, f.Median, f.P90, f.Max);
}

} // namespace

int main(int argc, char** argv)
{
    TBenchEnvironment environment;
    QApplication app(argc, argv);
    int rounds = BenchSize(200, 5);
    if (argc > 1)
        rounds = std::max(1, std::atoi(argv[1]));

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("posix_openpt");
        return 1;
    }
    const QString slave = QString::fromLocal8Bit(::ptsname(master));

    TQuietDialogs dialogs;
    SetDialogs(&dialogs);
    int failures = 0;
    {
        TfrmVorloUSBTest w;
        w.ComPort->Port = slave;
        w.ComPort->SetConnected(true);
        termios tio {};
        // The console as a raw line: the bytes pass unchanged both ways.
        const int fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }

        std::printf("%d rounds of SendSerialCommand + WaitForSerialText through a pty\n", rounds);
        {
            TPeer peer(master, QByteArray());
            Measure(w, 10);
            Print("prompt right after the echo", Measure(w, rounds));
        }
        {
            // About 2,000 lines of output before the prompt (~100 kB: nine
            // seconds of a real 115200-baud console, delivered at once).
            QByteArray output;
            for (int i = 0; i < 2000; ++i)
                output += "/drive0/fids/" + QByteArray::number(1000000 + i) + "1:title=Some chatty line\r\n";
            TPeer peer(master, output);
            Print("100 kB of console output before the prompt", Measure(w, std::max(1, rounds / 10)));
        }
        if (fd >= 0)
            ::close(fd);
        failures = dialogs.Boxes;
    }
    SetDialogs(nullptr);
    ::close(master);
    return failures == 0 ? 0 : 1;
}
