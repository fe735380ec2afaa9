// The session's parts, how the components' events reach them, the port
// settings it keeps in the registry store, and the front ends' calls that are
// no operation of operations/.

#include "session/session.h"

#include "console/serialtext.h"
#include "platform/comport.h"
#include "session/filelistmodel.h"
#include "session/operation.h"
#include "usb/comVorloUSB.h"

#include <QCoreApplication>
#include <QThread>

namespace {

const QString kPortKeyText = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol");
// What the close sequence gives the events already queued once both links are closed.
constexpr int ClosePauseMs = 100;

} // namespace

TVorloSession::TVorloSession(TSessionView& View, QObject* parent)
    : QObject(parent)
    , VorloUSB(new TVorloUSB(this))
    , FileList(new TFileListModel(this))
    , FView(View)
    , FGate(View, [this] { return FConnection.UsbLinkLost(); })
    , FWaits(View, FGate, FConsole, [this] { return FConnection.UsbUp(); })
    , FSteps(FConsole, FWaits, FGate, View)
    , FConnection(*VorloUSB, FConsole, FWaits, FGate, View)
{
    VorloUSB->setObjectName(QStringLiteral("VorloUSB"));
    ComPort = FConsole.Port();

    // Batches arrive inside the reader's hand-over; an error raised while
    // handling one goes back to the reader.
    VorloUSB->OnDataReceived = [this](const QByteArray& data) { VorloUSBDataReceived(data); };
    connect(VorloUSB, &TVorloUSB::OnLinkLost, this, [this] { FConnection.VorloUSBLinkLost(); });
    connect(&FConsole, &TConsoleChannel::OnText, this, [this](const QByteArray& chunk) {
        FView.ShowConsoleText(chunk);
        FWaits.Wake();
    });
    connect(&FConsole, &TConsoleChannel::OnLineErrors, this,
            [this](unsigned errors) { FView.ShowMessage(vorlo::LineErrorMessage(errors)); });
    connect(&FConsole, &TConsoleChannel::OnPortLost, this,
            [this](const QString& message) { FConnection.SerialPortLost(message); });
}

TVorloSession::~TVorloSession()
{
    // Never from inside a hand-over: the front ends destroy the session from
    // their own event handling.
    VorloUSB->Disconnect();
}

bool TVorloSession::RunOperation(int Flags, const std::function<void(const TOperation&)>& Body)
{
    const TOperationGate::TScope operation(FGate, Flags);
    if (operation.Refused())
        return false;
    Body(TOperation { FGate, FConsole, FSteps, FWaits, FDispatch, FConnection, FView, *FileList });
    return true;
}

bool TVorloSession::ConnectUSB()
{
    return RunOperation(0, [this](const TOperation&) { FConnection.ConnectUSB(); });
}

bool TVorloSession::ConnectSerial()
{
    return RunOperation(0, [this](const TOperation&) { FConnection.ConnectSerial(); });
}

bool TVorloSession::SetCommandMode(bool On)
{
    return RunOperation(0, [this, On](const TOperation&) { FConnection.SetCommandMode(On); });
}

bool TVorloSession::SimpleConnect()
{
    return RunOperation(0, [this](const TOperation&) { FConnection.SimpleConnect(); });
}

bool TVorloSession::SimpleDisconnect()
{
    return RunOperation(0, [this](const TOperation&) { FConnection.SimpleDisconnect(); });
}

void TVorloSession::Cancel()
{
    if (FGate.Cancel())
        FWaits.Wake();
}

void TVorloSession::BeginClose()
{
    if (!FGate.BeginClose())
        return;
    FDispatch.Close();
    FWaits.Wake();
}

void TVorloSession::FinishClose()
{
    if (FGate.Closed() || FGate.Busy())
        return;
    RunOperation(TOperationGate::ofWhileClosing, [this](const TOperation&) {
        FConnection.Close();
        FGate.SetClosed();
    });
    // Events already queued (a last batch, console text) meet tmClosing and change nothing.
    QCoreApplication::processEvents();
    QThread::msleep(ClosePauseMs);
}

void TVorloSession::LoadPortSettings()
{
    ComPort->LoadSettings(kPortKeyText);
}

void TVorloSession::StorePortSettings()
{
    ComPort->StoreSettings(kPortKeyText);
}

void TVorloSession::VorloUSBDataReceived(const QByteArray& TheData)
{
    FDispatch.VorloUSBDataReceived(TheData);
    // A wait for a reply looks again; it ends only when the reply is complete.
    FWaits.UsbBatch();
}

void TVorloSession::SendSerialCommand(const QByteArray& Command)
{
    FConsole.SendSerialCommand(Command);
}

TWaitResult TVorloSession::WaitForSerialText(const QByteArray& Text, int Factor)
{
    return FWaits.WaitForSerialText(Text, Factor);
}

TWaitResult TVorloSession::Wait(const TAwait& What)
{
    return FWaits.Wait(What);
}
