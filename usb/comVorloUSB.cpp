#include "usb/comVorloUSB.h"

#include "platform/registry.h"
#include "platform/usbdevices.h"

#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>

const QString TVorloUSB::InterfaceClassKey = PlayerInterfaceClassKey();

namespace {

// The Windows CTL_CODE layout: device type, access, function, transfer method.
constexpr std::uint32_t CtlCode(std::uint32_t deviceType, std::uint32_t function, std::uint32_t method, std::uint32_t access)
{
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
constexpr std::uint32_t FileDeviceUnknown = 0x22;
constexpr std::uint32_t MethodBuffered = 0;
constexpr std::uint32_t FileReadAccess = 1;
constexpr std::uint32_t FileWriteAccess = 2;
static_assert(CtlCode(FileDeviceUnknown, 0, MethodBuffered, FileReadAccess) == TVorloUSB::ReadAccessCode);
static_assert(CtlCode(FileDeviceUnknown, 0, MethodBuffered, FileWriteAccess) == TVorloUSB::WriteAccessCode);

QString Hex(std::uint32_t code)
{
    return QStringLiteral("0x%1").arg(code, 8, 16, QLatin1Char('0'));
}

} // namespace

TVorloUSB::TVorloUSB(QObject* owner)
    : QObject(owner)
    , Win2000(SkipDriverProbesByDefault())
    , FDeviceOpener(OpenDeviceFile)
{
}

TVorloUSB::~TVorloUSB()
{
    Disconnect();
    ReapRetired();
    // Only a reader whose hand-over is still on the stack is left (the
    // component was destroyed from inside its own handler). Waiting for it
    // would never end; it stops by itself once that hand-over returns, and its
    // object is left behind rather than freed under the running call.
    for (TRetiredReader& retired : FRetired) {
        (void)retired.Reader.release();
        (void)retired.Device.release();
    }
}

void TVorloUSB::SetDeviceOpener(TDeviceOpener Opener)
{
    FDeviceOpener = Opener ? std::move(Opener) : TDeviceOpener(OpenDeviceFile);
}

QString TVorloUSB::FindDevicePath()
{
    TRegistry Reg(TRootKey::HKEY_LOCAL_MACHINE);
    if (!Reg.OpenKeyReadOnly(InterfaceClassKey)) {
        FLastError = tr("No vorlo player is registered on this computer: the registry has no device of "
                        "the player's USB interface class.");
        return {};
    }
    const QStringList instances = Reg.GetKeyNames();
    Reg.CloseKey();

    for (const QString& instance : instances) {
        const QString instanceKey = InterfaceClassKey + QLatin1Char('\\') + instance;
        if (!Reg.OpenKeyReadOnly(instanceKey + QStringLiteral("\\#\\Control")))
            continue;
        // An absent or mistyped value raises the store's error, which ends Connect.
        const qint32 linked = Reg.ReadInteger(QStringLiteral("linked"));
        Reg.CloseKey();
        if (linked != 1)
            continue;

        Reg.OpenKeyReadOnly(instanceKey + QStringLiteral("\\#"));
        const QString link = Reg.ReadString(QStringLiteral("SymbolicLink"));
        Reg.CloseKey();
        if (link.isEmpty()) {
            FLastError = tr("The linked vorlo player has no device path (its \"SymbolicLink\" is empty).");
            return {};
        }
        if (link.size() > MaxDevicePath) {
            FLastError = tr("The device path of the linked vorlo player is longer than %1 characters.")
                             .arg(MaxDevicePath);
            return {};
        }
        return link;
    }
    FLastError = tr("There is no linked player: no registered vorlo player is attached.");
    return {};
}

QString TVorloUSB::OpenErrorText(const QString& path, const TDeviceOpenResult& result) const
{
    switch (result.Error) {
    case TDeviceOpenError::doeNotFound:
        return tr("The vorlo player's USB device %1 does not exist.").arg(path);
    case TDeviceOpenError::doeAccessDenied:
        return tr("Permission denied opening the vorlo player's USB device %1. %2")
            .arg(path, DeviceAccessAdvice(result.OwnerGroup));
    case TDeviceOpenError::doeBusy:
        return tr("The vorlo player's USB device %1 is busy: another program, or another copy of this "
                  "tool, has it open.")
            .arg(path);
    case TDeviceOpenError::doeNone:
    case TDeviceOpenError::doeOther:
        break;
    }
    return tr("Could not open the vorlo player's USB device %1: %2").arg(path, result.SystemMessage);
}

QString TVorloUSB::ProbeErrorText(const QString& request, std::uint32_t code) const
{
    return tr("The vorlo player's USB device %1 did not complete the %2 request (%3). Tick \"Win 2000\" "
              "to connect without these checks.")
        .arg(FDevicePath, request, Hex(code));
}

bool TVorloUSB::Connect()
{
    if (FConnected)
        return true;
    ReapRetired();
    FLastError.clear();
    FDevicePath.clear();
    FPlayerNotFound = false;

    const bool given = !GivenDevicePath.isEmpty();
    const QString path = given ? GivenDevicePath : FindDevicePath();
    if (path.isEmpty()) {
        FPlayerNotFound = true;
        return false;
    }
    FDevicePath = path;

    // A device still held by an attempt whose probes failed is let go first:
    // it is open exclusively, so a second open would find it busy.
    FDeviceHandle.reset();
    TDeviceOpenResult opened = FDeviceOpener(path);
    if (!opened.Device) {
        // Registering another node cannot mend a path given for the run.
        FPlayerNotFound = !given && opened.Error == TDeviceOpenError::doeNotFound;
        FLastError = OpenErrorText(path, opened);
        return false;
    }
    FDeviceHandle = std::move(opened.Device);

    // A failed probe leaves the device open until Disconnect.
    if (!Win2000) {
        if (!ProbeReadAccess()) {
            FLastError = ProbeErrorText(tr("read access"), ReadAccessCode);
            return false;
        }
        if (!ProbeWriteAccess()) {
            FLastError = ProbeErrorText(tr("write access"), WriteAccessCode);
            return false;
        }
    }

    StartThreads();
    FConnected = true;
    FLinkLostReported = false;
    return true;
}

void TVorloUSB::StartThreads()
{
    FReadThread = std::make_unique<TVorloReceiveThread>();
    FReadThread->SetDeviceHandle(FDeviceHandle.get());
    FReadThread->OnReceived = [this](const QByteArray& TheData) {
        // A reader retired from inside a hand-over can be waited for once its
        // hand-over has returned. The component may be gone by then if it was
        // destroyed inside the handler.
        const auto reap = qScopeGuard([self = QPointer<TVorloUSB>(this)] {
            if (self && !self->FRetired.empty())
                QMetaObject::invokeMethod(self.data(), &TVorloUSB::ReapRetired, Qt::QueuedConnection);
        });
        DoDataReceived(TheData);
    };
    FReadThread->OnLinkLost = [this, thread = FReadThread.get()] { LinkLostFrom(thread); };
    FReadThread->Start();

    FWriteThread = std::make_unique<TVorloWriteThread>();
    FWriteThread->SetDeviceHandle(FDeviceHandle.get());
    FWriteThread->OnLinkLost = [this, thread = FWriteThread.get()] { LinkLostFrom(thread); };
    FWriteThread->Start();
}

void TVorloUSB::Disconnect()
{
    FConnected = false;
    if (FReadThread && FReadThread->HandingOver()) {
        RetireFromHandOver();
        return;
    }
    ReapRetired();
    // The cancel ends a pending read or write at once instead of after its step.
    if (FReadThread) {
        FReadThread->Terminate();
        if (FDeviceHandle)
            FDeviceHandle->Cancel();
        FReadThread.reset();
    }
    if (FWriteThread) {
        FWriteThread->Terminate();
        if (FDeviceHandle)
            FDeviceHandle->Cancel();
        FWriteThread.reset();
    }
    FDeviceHandle.reset();
}

void TVorloUSB::RetireFromHandOver()
{
    // This call runs inside the reader's own hand-over, which the reader waits
    // for: waiting for the reader here would never end. It is told to stop and
    // will not read again once the hand-over returns; the wait for its end is
    // done by ReapRetired afterwards. The writer never waits for this thread
    // and is ended now, and the device is closed now so that a Connect made
    // before the hand-over returns can open it again.
    FReadThread->Terminate();
    if (FDeviceHandle)
        FDeviceHandle->Cancel();
    if (FWriteThread) {
        FWriteThread->Terminate();
        FWriteThread.reset();
    }
    if (FDeviceHandle)
        FDeviceHandle->Close();
    FRetired.push_back({ std::move(FReadThread), std::move(FDeviceHandle) });
}

void TVorloUSB::ReapRetired()
{
    for (auto it = FRetired.begin(); it != FRetired.end();) {
        if (it->Reader && it->Reader->HandingOver()) {
            ++it;
            continue;
        }
        // Told to stop and no longer in a hand-over: it ends at once.
        it->Reader.reset();
        it->Device.reset();
        it = FRetired.erase(it);
    }
}

void TVorloUSB::LinkLostFrom(const TVorloThread* thread)
{
    const bool current = thread == FReadThread.get() || thread == FWriteThread.get();
    if (!FConnected || !current || FLinkLostReported)
        return;
    FLinkLostReported = true;
    emit OnLinkLost();
}

void TVorloUSB::SendData(const QByteArray& Data)
{
    if (FConnected && FWriteThread)
        FWriteThread->AddData(Data);
}

void TVorloUSB::DoDataReceived(const QByteArray& TheData)
{
    if (OnDataReceived)
        OnDataReceived(TheData);
}

bool TVorloUSB::ProbeReadAccess()
{
    return FDeviceHandle && FDeviceHandle->Control(ReadAccessCode);
}

bool TVorloUSB::ProbeWriteAccess()
{
    return FDeviceHandle && FDeviceHandle->Control(WriteAccessCode);
}
