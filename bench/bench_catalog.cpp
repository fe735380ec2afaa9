// The catalogue of a 20,000-item library at a real player's speeds (a
// 115200-baud console, 11520 bytes a second each way, and a USB link of
// 1 MB/s) against the links' own limit for the same bytes: the bytes typed
// and those the console sent back (echo and prompts) at the console's rate,
// plus the bytes that came over USB at its rate, counted by typing the same
// commands raw on the same links in the same run. Beside it, for the record,
// the search for every item and its size query on the same library at the
// same speeds.

#include "app/frmVorloUSBTestUnit.h"
#include "benchenv.h"
#include "benchlink.h"
#include "e2e/player.h"
#include "operations/catalog.h"
#include "operations/catalogstore.h"
#include "platform/comport.h"
#include "session/filelistmodel.h"
#include "session/session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const int kItems = BenchSize(20000, 300);
constexpr double kConsoleBytesPerSecond = 11520;
constexpr double kUsbBytesPerSecond = 1000000;
const QByteArray kPrompt = "vorlo:/vorlo/bin#";

struct TLinkBytes {
    qint64 Typed = 0;
    qint64 Console = 0; // echo, prompts and anything else the console sent back
    qint64 Usb = 0;
    double Seconds = -1;
    double LimitSeconds() const { return (Typed + Console) / kConsoleBytesPerSecond + Usb / kUsbBytesPerSecond; }
};

// Reads both links until the console shows the prompt and, when UsbEnd is
// given, the USB link has brought it; false after a minute without a byte.
bool ReadBoth(int Console, int Usb, const QByteArray& UsbEnd, TLinkBytes& Bytes)
{
    QByteArray console;
    QByteArray usbTail;
    bool usbDone = UsbEnd.isEmpty();
    QElapsedTimer idle;
    idle.start();
    while ((!console.contains(kPrompt) || !usbDone) && idle.elapsed() < 60000) {
        pollfd p[2] = { { Console, POLLIN, 0 }, { Usb, POLLIN, 0 } };
        if (::poll(p, 2, 100) <= 0)
            continue;
        char buf[65536];
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::read(Console, buf, sizeof buf);
            if (n > 0) {
                console.append(buf, n);
                Bytes.Console += n;
                idle.restart();
            }
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = ::read(Usb, buf, sizeof buf);
            if (n > 0) {
                Bytes.Usb += n;
                usbTail = (usbTail + QByteArray(buf, n)).right(64);
                usbDone = usbDone || usbTail.contains(UsbEnd);
                idle.restart();
            }
        }
    }
    return console.contains(kPrompt) && usbDone;
}

// The catalogue's commands typed raw, each once the one before has
// prompted, as the tool types them: the bytes each link carried, and the time.
TLinkBytes PlainCatalogue(const vorlo::test::Player& Player)
{
    TLinkBytes bytes;
    const int console = OpenRaw(Player.consolePath());
    const int usb = OpenRaw(Player.usbPath());
    if (console < 0 || usb < 0)
        return bytes;
    ::write(console, "q\r", 2);
    ReadUntil(console, kPrompt);
    QElapsedTimer timer;
    timer.start();
    bool complete = true;
    const QList<vorlo::TCatalogStep> steps = vorlo::CatalogSteps();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QByteArray line = steps[i].Command + '\r';
        ::write(console, line.constData(), size_t(line.size()));
        bytes.Typed += line.size();
        complete = ReadBoth(console, usb, i + 1 == steps.size() ? QByteArray(vorlo::kCatalogFinished) : QByteArray(),
                            bytes)
            && complete;
    }
    bytes.Seconds = complete ? timer.nsecsElapsed() / 1e9 : -1;
    ::write(console, "exit\r", 5);
    ReadUntil(console, "starting player");
    ::close(console);
    ::close(usb);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    TBenchEnvironment environment;
    QTemporaryDir cache;
    qputenv("VORLO_FRIM_CACHE_DIR", QFile::encodeName(cache.path()));
    QApplication app(argc, argv);
    TBenchDialogs dialogs;
    SetDialogs(&dialogs);

    vorlo::test::PlayerImage image;
    QProcess generate;
    generate.start(QStringLiteral(VORLO_SIM_PATH), { QStringLiteral("generate"), QString::number(kItems), image.path() });
    if (!generate.waitForFinished(600000) || generate.exitCode() != 0) {
        std::fprintf(stderr, "generate: %s\n", generate.readAllStandardError().constData());
        return 1;
    }
    vorlo::test::Player player(image, environment.RegistryPath(),
                               { QStringLiteral("--console-bytes-per-second"), QString::number(int(kConsoleBytesPerSecond)),
                                 QStringLiteral("--usb-bytes-per-second"), QString::number(int(kUsbBytesPerSecond)) });
    if (!player.started()) {
        std::fprintf(stderr, "player: %s\n", qPrintable(player.error()));
        return 1;
    }

    const TLinkBytes plain = PlainCatalogue(player);

    TfrmVorloUSBTest w;
    w.show();
    w.ComPort->Port = player.consolePath();
    w.btnSimpleConnect->click();
    std::optional<vorlo::TSavedCatalog> catalog;
    QElapsedTimer timer;
    timer.start();
    w.Session->ReadCatalog(catalog);
    const double tool = timer.nsecsElapsed() / 1e9;
    const size_t entries = catalog ? catalog->Entries.size() : 0;

    w.edtSearchFor->setText(QString());
    timer.restart();
    w.btnSearch->click();
    const double search = timer.nsecsElapsed() / 1e9;
    int sized = 0;
    for (const TFileEntry& entry : w.FileList->Entries())
        sized += entry.Size != "TBA";

    const double limit = plain.LimitSeconds();
    std::printf("catalogue of %d items at %d B/s console, %d B/s USB: %zu entries in %.2f s\n", kItems,
                int(kConsoleBytesPerSecond), int(kUsbBytesPerSecond), entries, tool);
    std::printf("  the links' limit for its bytes (%lld typed, %lld back on the console, %lld over USB): %.2f s; "
                "%.2f times the limit (target at most 1.2)%s\n",
                plain.Typed, plain.Console, plain.Usb, limit, tool / limit,
                entries >= size_t(kItems) ? "" : " (INCOMPLETE)");
    std::printf("  the same commands typed raw: %.2f s, %.2f times the limit\n", plain.Seconds,
                plain.Seconds / limit);
    std::printf("search for every item and its size query at the same speeds: %.2f s for %d entries (%d sized), "
                "%.1f times the catalogue\n",
                search, w.FileList->Count(), sized, search / tool);
    w.close();
    player.stop();
    SetDialogs(nullptr);
    return entries >= size_t(kItems) && plain.Seconds > 0 ? 0 : 1;
}
