#pragma once
// The PC end of the player's USB link: finds the device through the registry
// store, opens it, and runs the reader and writer threads. Every received batch
// reaches OnDataReceived on the main thread.

#include "platform/devicefile.h"
#include "usb/VorloReadAndWriteThreadsUnit.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TVorloUSB : public QObject {
    Q_OBJECT
public:
    // The player driver's device interface class and its registry key below
    // HKEY_LOCAL_MACHINE.
    static const QString InterfaceClassKey;
    // The two driver control requests, without data.
    static constexpr std::uint32_t ReadAccessCode = 0x00224000;
    static constexpr std::uint32_t WriteAccessCode = 0x00228000;
    // Longest device path the registry may supply; a longer one counts as not found.
    static constexpr int MaxDevicePath = 1024;

    explicit TVorloUSB(QObject* owner = nullptr);
    // Disconnects. Must not run inside one of this component's own hand-overs.
    ~TVorloUSB() override;

    // Locates and opens the device, probes it unless Win2000, starts both threads.
    // Called only while not Connected. Registry errors propagate.
    bool Connect();
    // Stops both threads and closes the device; safe in any state, and safe
    // inside a hand-over (the wait for the reader is then put off until the
    // hand-over has returned).
    void Disconnect();
    // Queues Data (at most 8192 bytes) for the writer; ignored while not Connected.
    void SendData(const QByteArray& Data);
    // Called with each batch on the main thread; calls OnDataReceived.
    void DoDataReceived(const QByteArray& TheData);
    bool ProbeReadAccess();
    bool ProbeWriteAccess();

    bool Connected() const { return FConnected; }
    // Skip the two driver probes in Connect. Starts true on the Windows NT
    // family and on Linux (SkipDriverProbesByDefault).
    bool Win2000 = true;
    // A device path Connect opens instead of asking the registry for the
    // player's (the command line's --usb, for one run); empty: the registry.
    QString GivenDevicePath;
    TVorloDataReceived OnDataReceived;

    // Why the last Connect failed, in words for the user (empty after success):
    // no device registered, the path that does not exist, a permission problem
    // and its fix, a failed probe.
    QString LastError() const { return FLastError; }
    // The device path found by the last Connect.
    QString DevicePath() const { return FDevicePath; }
    // The last Connect failed for want of a usable registered player: none is
    // registered and linked, or its device path does not exist. Registering
    // the right device node can mend that; a busy or forbidden device cannot.
    bool PlayerNotFound() const { return FPlayerNotFound; }

    // How Connect opens the device path (OpenDeviceFile unless replaced).
    void SetDeviceOpener(TDeviceOpener Opener);

signals:
    // The device went away (end of file or a failed read). Emitted once per
    // connection on the main thread; Connected stays true until Disconnect.
    void OnLinkLost();

private:
    // A reader stopped from inside its own hand-over, with the device it
    // used (closed already), kept until that hand-over has returned.
    struct TRetiredReader {
        std::unique_ptr<TVorloReceiveThread> Reader;
        std::unique_ptr<TDeviceFile> Device;
    };

    // The path of the first linked instance, or empty with FLastError set.
    QString FindDevicePath();
    QString OpenErrorText(const QString& path, const TDeviceOpenResult& result) const;
    QString ProbeErrorText(const QString& request, std::uint32_t code) const;
    void StartThreads();
    // Disconnect from inside the current reader's hand-over.
    void RetireFromHandOver();
    // Ends the retired readers whose hand-overs have returned.
    void ReapRetired();
    void LinkLostFrom(const TVorloThread* thread);

    bool FConnected = false;
    bool FLinkLostReported = false;
    bool FPlayerNotFound = false;
    QString FLastError;
    QString FDevicePath;
    TDeviceOpener FDeviceOpener;
    std::unique_ptr<TDeviceFile> FDeviceHandle; // held from the Connect that opened it until Disconnect
    std::unique_ptr<TVorloReceiveThread> FReadThread;
    std::unique_ptr<TVorloWriteThread> FWriteThread;
    std::vector<TRetiredReader> FRetired;
};
