// A pseudo-terminal pair under Wine: one of the socat pairs the test run's
// fixture (scripts/windows/wine-ptys.sh) keeps on the Linux side; see support.h.
//
// The fixture names its folder in VORLO_WINE_PTYS (a Windows path) and
// writes "COUNT FIRSTCOM" into its file "slots". Slot K is the pair K.a
// (mapped as the COM port FIRSTCOM + K, which the code under test opens) and
// K.b (the test's end, opened by its Z: path); K.up exists while the pair
// runs, and creating K.cut makes the fixture cut it (and make it again). A
// slot belongs to the process that holds its file K.lock open without
// sharing, so concurrent test programs take different slots, and a slot is
// free again the moment its holder ends, however it ends.

#include "support/support.h"

#include "platform/win32util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>

namespace vorlo::test {

namespace {

std::wstring Wide(const QString& text)
{
    return text.toStdWString();
}

bool Exists(const QString& path)
{
    return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits until pred() holds, up to the timeout.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        ::Sleep(10);
    }
    return true;
}

} // namespace

struct PtyPair::TImpl {
    QString Folder;
    int Slot = -1;
    QString SlavePath;
    HANDLE Lock = INVALID_HANDLE_VALUE;
    HANDLE Peer = INVALID_HANDLE_VALUE;
    HANDLE StopEvent = nullptr;
    std::thread Reader;

    std::mutex Mutex; // guards the four below
    std::condition_variable Changed;
    QByteArray Input;
    bool Ended = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> Watchers;

    QString SlotFile(const char* suffix) const
    {
        return Folder + QLatin1Char('/') + QString::number(Slot) + QLatin1Char('.') + QLatin1String(suffix);
    }
    bool Claim(int count, int firstCom);
    bool OpenPeer();
    void Read();
    void Notify();
    void StopReader();
};

bool PtyPair::TImpl::Claim(int count, int firstCom)
{
    // Any free slot, waiting while other test programs hold them all.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        for (int slot = 0; slot < count; ++slot) {
            const QString lock = Folder + QLatin1Char('/') + QString::number(slot) + QStringLiteral(".lock");
            Lock = ::CreateFileW(Wide(lock).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            if (Lock == INVALID_HANDLE_VALUE)
                continue;
            Slot = slot;
            SlavePath = QStringLiteral("\\\\.\\COM%1").arg(firstCom + slot);
            return true;
        }
        ::Sleep(50);
    }
    return false;
}

bool PtyPair::TImpl::OpenPeer()
{
    // The fixture may still be making the pair again after the last cut.
    // (Wine gives no attributes for a pty: trying to open it is the test.)
    const bool opened = WaitFor([this] {
        if (!Exists(SlotFile("up")))
            return false;
        Peer = ::CreateFileW(Wide(SlotFile("b")).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
        return Peer != INVALID_HANDLE_VALUE;
    }, 20000);
    if (!opened)
        return false;
    // A read completes once bytes have come; what an earlier test left unread
    // in the pair is not this test's.
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = 1;
    ::SetCommTimeouts(Peer, &timeouts);
    ::PurgeComm(Peer, PURGE_RXCLEAR | PURGE_TXCLEAR);
    StopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Reader = std::thread([this] { Read(); });
    return true;
}

void PtyPair::TImpl::Read()
{
    OVERLAPPED record {};
    record.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[8192];
    for (;;) {
        ::ResetEvent(record.hEvent);
        DWORD count = 0;
        if (!::ReadFile(Peer, buffer, sizeof buffer, nullptr, &record) && ::GetLastError() != ERROR_IO_PENDING)
            break;
        const HANDLE waits[] = { StopEvent, record.hEvent };
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
            ::CancelIoEx(Peer, &record);
            ::GetOverlappedResult(Peer, &record, &count, TRUE);
            break;
        }
        // Wine ends a read its interval timeout completes with ERROR_TIMEOUT.
        if (!::GetOverlappedResult(Peer, &record, &count, FALSE) && ::GetLastError() != ERROR_TIMEOUT)
            break;
        if (count > 0) {
            {
                std::lock_guard lock(Mutex);
                Input.append(buffer, qsizetype(count));
            }
            Changed.notify_all();
            Notify();
        }
    }
    ::CloseHandle(record.hEvent);
    {
        std::lock_guard lock(Mutex);
        Ended = true;
    }
    Changed.notify_all();
}

void PtyPair::TImpl::Notify()
{
    std::lock_guard lock(Mutex);
    for (const auto& [context, readable] : Watchers) {
        if (context)
            QMetaObject::invokeMethod(context.data(), readable, Qt::QueuedConnection);
    }
}

void PtyPair::TImpl::StopReader()
{
    if (Reader.joinable()) {
        ::SetEvent(StopEvent);
        Reader.join();
    }
    {
        std::lock_guard lock(Mutex);
        Watchers.clear();
    }
    if (Peer != INVALID_HANDLE_VALUE) {
        ::CloseHandle(Peer);
        Peer = INVALID_HANDLE_VALUE;
    }
}

PtyPair::PtyPair()
    : F(std::make_unique<TImpl>())
{
    F->Folder = qEnvironmentVariable("VORLO_WINE_PTYS");
    QFile slotFile(F->Folder + QStringLiteral("/slots"));
    if (F->Folder.isEmpty() || !slotFile.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> fields = slotFile.readAll().simplified().split(' ');
    if (fields.size() != 2 || !F->Claim(fields[0].toInt(), fields[1].toInt()))
        return;
    if (!F->OpenPeer())
        F->SlavePath.clear();
}

PtyPair::~PtyPair()
{
    F->StopReader();
    if (F->StopEvent)
        ::CloseHandle(F->StopEvent);
    if (F->Lock != INVALID_HANDLE_VALUE)
        ::CloseHandle(F->Lock);
}

bool PtyPair::ok() const
{
    return F->Peer != INVALID_HANDLE_VALUE;
}

int PtyPair::master() const
{
    return -1;
}

QString PtyPair::slavePath() const
{
    return F->SlavePath;
}

void PtyPair::makeRaw()
{
    // The fixture's pairs are raw already.
}

void PtyPair::write(const QByteArray& bytes)
{
    if (F->Peer == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED record {};
    record.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    qsizetype done = 0;
    while (done < bytes.size()) {
        ::ResetEvent(record.hEvent);
        DWORD count = 0;
        const DWORD chunk = DWORD(qMin<qsizetype>(bytes.size() - done, 65536));
        if (!::WriteFile(F->Peer, bytes.constData() + done, chunk, nullptr, &record) && ::GetLastError() != ERROR_IO_PENDING)
            break;
        if (!::GetOverlappedResult(F->Peer, &record, &count, TRUE) || count == 0)
            break;
        done += count;
    }
    ::CloseHandle(record.hEvent);
}

QByteArray PtyPair::read(int atLeast, std::chrono::milliseconds timeout)
{
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (ok() && out.size() < atLeast && timer.elapsed() < timeout.count()) {
        const qint64 left = timeout.count() - timer.elapsed();
        out += readSome(std::chrono::milliseconds(qMax<qint64>(1, qMin<qint64>(left, 50))));
        QCoreApplication::processEvents();
    }
    return out;
}

QByteArray PtyPair::readSome(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(F->Mutex);
    F->Changed.wait_for(lock, timeout, [this] { return !F->Input.isEmpty() || F->Ended; });
    return std::exchange(F->Input, QByteArray());
}

void PtyPair::notifyReadable(QObject* Context, std::function<void()> Readable)
{
    bool waiting = false;
    {
        std::lock_guard lock(F->Mutex);
        F->Watchers.emplace_back(QPointer<QObject>(Context), std::move(Readable));
        waiting = !F->Input.isEmpty();
    }
    if (waiting)
        F->Notify();
}

void PtyPair::closeMaster()
{
    if (F->Peer == INVALID_HANDLE_VALUE)
        return;
    F->StopReader();
    // Cut by the fixture: it ends the pair's socat, so both ptys hang up, and
    // then makes a new pair for the slot's next user.
    QFile cut(F->SlotFile("cut"));
    cut.open(QIODevice::WriteOnly);
    cut.close();
    WaitFor([this] { return !Exists(F->SlotFile("cut")); }, 10000);
}

bool PtyPair::drainSlave(const std::function<bool()>& Done)
{
    const HANDLE slave = ::CreateFileW(Wide(F->SlavePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (slave == INVALID_HANDLE_VALUE)
        return false;
    // Reads return at once with whatever is there.
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    ::SetCommTimeouts(slave, &timeouts);
    char sink[8192];
    while (!Done()) {
        DWORD got = 0;
        if (!::ReadFile(slave, sink, sizeof sink, &got, nullptr) || got == 0)
            ::Sleep(2);
    }
    ::CloseHandle(slave);
    return true;
}

int ProcessThreadCount()
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    const DWORD self = ::GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self)
            ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

QString FolderOpenedAsFileReason()
{
    return vorlo::win32::SystemMessage(ERROR_ACCESS_DENIED);
}

QString DeviceThatIsAlwaysFull()
{
    // A link to one would be a shortcut file, which a program opens as a file.
    return {};
}

long SystemErrorCode(const char* Name)
{
    const QByteArray name(Name);
    if (name == "ENOSPC")
        return ERROR_DISK_FULL;
    if (name == "EDQUOT")
        return 1295; // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
    if (name == "EROFS")
        return ERROR_WRITE_PROTECT;
    if (name == "EIO")
        return ERROR_IO_DEVICE;
    if (name == "EFBIG")
        return ERROR_FILE_TOO_LARGE;
    return 0;
}

bool FolderWithAnOpenFileCanBeRemoved()
{
    return false;
}

SmallDisk::SmallDisk(qint64, bool)
{
    FError = QStringLiteral("Windows has no small disk to mount for a test");
}

SmallDisk::~SmallDisk() = default;

} // namespace vorlo::test
