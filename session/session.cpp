// The session's components and how their events reach it, and the port
// settings it keeps in the registry store.

#include "session/session.h"

#include "platform/comport.h"
#include "session/filelistmodel.h"
#include "usb/comVorloUSB.h"

namespace {

const QString kPortKeyText = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol");

} // namespace

TVorloSession::TVorloSession(TSessionView& View, QObject* parent)
    : QObject(parent)
    , FView(View)
{
    VorloUSB = new TVorloUSB(this);
    VorloUSB->setObjectName(QStringLiteral("VorloUSB"));
    ComPort = new TComPort(this);
    ComPort->setObjectName(QStringLiteral("ComPort"));
    FileList = new TFileListModel(this);

    // Batches arrive inside the reader's hand-over; an error raised while
    // handling one goes back to the reader.
    VorloUSB->OnDataReceived = [this](const QByteArray& data) { VorloUSBDataReceived(data); };
    connect(VorloUSB, &TVorloUSB::OnLinkLost, this, [this] { VorloUSBLinkLost(); });
    connect(ComPort, &TComPort::OnRxChar, this, [this](int count) { ComPortRxChar(count); });
    // Boxes never open from inside the port's own signal: both are queued.
    connect(ComPort, &TComPort::OnError, this, [this](TComErrors errors) { ComPortError(errors); },
            Qt::QueuedConnection);
    connect(ComPort, &TComPort::OnPortLost, this, [this](const QString& message) { SerialPortLost(message); },
            Qt::QueuedConnection);
}

TVorloSession::~TVorloSession()
{
    // Never from inside a hand-over: the front ends destroy the session from
    // their own event handling.
    VorloUSB->Disconnect();
}

void TVorloSession::LoadPortSettings()
{
    ComPort->LoadSettings(kPortKeyText);
}

void TVorloSession::StorePortSettings()
{
    ComPort->StoreSettings(kPortKeyText);
}
