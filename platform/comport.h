#pragma once
// Serial port component: owns one serial port, reports arrivals, line errors
// and the port's loss as events on the main thread, and keeps its settings in
// the registry store. It knows nothing about the window.
//
// The line itself is the platform's: Qt SerialPort on Linux
// (comport_posix.cpp), the Win32 comm API watched on a thread of the
// component's own on Windows (comport_win.cpp). The settings, the event
// delivery and the loss of a port are shared (comport.cpp).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

class TRegistryBackend;

enum class TBaudRate {
    brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400,
    br19200, br38400, br56000, br57600, br115200, br128000, br256000
};
enum class TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum class TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum class TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum class TFlowControl { fcHardware, fcSoftware, fcNone, fcCustom };

// Line errors, one bit each in this order (bit 0 first).
enum TComError : unsigned {
    ceFrame = 1u << 0,
    ceRxParity = 1u << 1,
    ceOverrun = 1u << 2,
    ceBreak = 1u << 3,
    ceIO = 1u << 4,
    ceMode = 1u << 5,
    ceRxOver = 1u << 6,
    ceTxFull = 1u << 7,
};
using TComErrors = unsigned;

// Why the port settings could not be loaded, as far as the store tells.
struct TPortSettingsProblem {
    enum class TKind {
        None,
        NotSetUp,     // the key holds none of the values: no port was ever set up
        MissingValue, // Value is absent
        WrongWord,    // Value holds Stored, which is none of its words
        WrongType,    // Value is not a string (CustomBaudRate: not an integer)
        BadRate,      // CustomBaudRate holds Stored, which is no rate above 0
        Unreadable,   // the store cannot be read; StoreError names the file (and line)
        NotWritable,  // the key cannot be created there
        BadKeyText,   // the key text names no root
    };
    TKind Kind = TKind::None;
    QString Key;        // the key in full: "HKEY_LOCAL_MACHINE\Software\...\ComPort"
    QString File;       // the file that holds the key; empty when the store is no file
    QString Value;      // the value's name
    QString Stored;     // what the value holds
    QString StoreError; // the store's own text
};

// The component's errors: open and write failures, "Failed to load settings"
// (with the problem that caused it), "Failed to store settings".
class EComPort : public std::runtime_error {
public:
    explicit EComPort(const QString& message, TPortSettingsProblem problem = {});
    TPortSettingsProblem Problem;
};

// The words of the settings as they are stored and shown: "Custom", "110" ...
// "256000"; "5" ... "8"; "1", "1.5", "2"; "None", "Odd", "Even", "Mark", "Space";
// "Hardware", "Software", "None", "Custom". Reading compares without regard to
// case and gives nothing for a word outside the list.
QString BaudRateToStr(TBaudRate value);
QString DataBitsToStr(TDataBits value);
QString StopBitsToStr(TStopBits value);
QString ParityToStr(TParityBits value);
QString FlowControlToStr(TFlowControl value);
std::optional<TBaudRate> StrToBaudRate(const QString& text);
std::optional<TDataBits> StrToDataBits(const QString& text);
std::optional<TStopBits> StrToStopBits(const QString& text);
std::optional<TParityBits> StrToParity(const QString& text);
std::optional<TFlowControl> StrToFlowControl(const QString& text);
// The words a stored value may hold ("BaudRate", "StopBits", "DataBits",
// "Parity", "FlowControl"), in their order; empty for any other name.
QStringList SettingWords(const QString& ValueName);

// One serial port of the machine, for the settings dialog: the name to give
// as the port, and what the system says of it.
struct TSerialPortInfo {
    QString Name;
    QString Description;
};
// The machine's serial ports, sorted (pseudo-terminals are never listed on
// Linux; Windows lists what HARDWARE\DEVICEMAP\SERIALCOMM holds).
QList<TSerialPortInfo> ListSerialPorts();

// "\"COM3\"" or, when the port name stands for another device path,
// "\"COM3\" (/dev/ttyS2)": how messages name a port.
QString QuotedPortName(const QString& PortName, const QString& DevicePath);

class TComPort : public QObject {
    Q_OBJECT
public:
    explicit TComPort(QObject* owner = nullptr);
    ~TComPort() override;

    // Settings; applied when the port opens. The defaults are the first-run ones:
    // "COM1", 115200 baud, 8 data bits, 1 stop bit, no parity, no flow control.
    QString Port = QStringLiteral("COM1");
    TBaudRate BaudRate = TBaudRate::br115200;
    qint32 CustomBaudRate = 115200;
    TDataBits DataBits = TDataBits::dbEight;
    TStopBits StopBits = TStopBits::sbOneStopBit;
    TParityBits Parity = TParityBits::prNone;
    TFlowControl FlowControl = TFlowControl::fcNone;

    // How long a write may make no progress before it counts as failed.
    int WriteTimeoutMs = 5000;

    bool Connected() const;
    // Opening fails with an EComPort whose text names the port and the reason;
    // the port then stays closed. Closing never fails.
    void SetConnected(bool value);

    // Bytes waiting in the input queue.
    qint64 InputCount() const;
    // Takes up to Count waiting bytes.
    QByteArray ReadStr(qint64 Count);
    // Writes all of Data and returns once it has gone out; a failed or
    // timed-out write raises EComPort.
    void WriteStr(const QByteArray& Data);

    // KeyText is "ROOT\path"; the values live in the subkey named "ComPort".
    // Settings that cannot be stored below HKEY_LOCAL_MACHINE (a normal user
    // may not write there on Windows) are stored under the same path below
    // HKEY_CURRENT_USER, and so is every later store once the user has such a
    // copy: the settings are stored where loading looks first. Nothing is said
    // unless both fail.
    void StoreSettings(const QString& KeyText);
    void StoreSettings(const QString& KeyText, std::shared_ptr<TRegistryBackend> Backend);
    // Reads the user's copy when a machine-wide key text has one, else the key
    // itself, opening them for reading only. A key that is missing altogether
    // is created, with no value in it. A failure raises "Failed to load
    // settings" with its Problem; the values read before the failing one stay
    // applied.
    void LoadSettings(const QString& KeyText);
    void LoadSettings(const QString& KeyText, std::shared_ptr<TRegistryBackend> Backend);

    // The device path the port name stands for. Linux: "COM3" is
    // "/dev/ttyS2", a bare name such as "ttyUSB0" is a node in /dev (as
    // QSerialPort reads it), and anything else is taken as a path. Windows:
    // a plain name such as "COM12" is "\\.\COM12"; a path is taken as it is.
    static QString DevicePath(const QString& portName);

    // The names of the machine's serial ports (ListSerialPorts).
    static QStringList AvailablePorts();

signals:
    // Characters have arrived; Count is the number waiting (at least 1).
    void OnRxChar(int Count);
    // The line reported errors (never an empty set). Linux: the driver's
    // counters give ceFrame, ceRxParity, ceOverrun, ceBreak and ceRxOver, and a
    // pseudo-terminal has no line and reports none. Windows: every flag
    // ClearCommError reports.
    void OnError(TComErrors Errors);
    // The port went away while open (adapter unplugged, far end closed). The
    // port has been closed already; emitted once.
    void OnPortLost(const QString& Message);

private:
    // The open port and what watches it: the platform's.
    struct TLine;

    // The platform's part.
    void CreateLine();
    // Opens Port with the settings and starts watching it, or raises EComPort.
    void OpenLine();
    // Stops watching the line and closes it; harmless when it is closed.
    void CloseLine();
    bool LineOpen() const;
    // Bytes the line has taken in that FInput does not hold yet and that
    // count as waiting.
    qint64 LineInputCount() const;
    // Moves them into FInput.
    void TakeInput();

    // Shared, also called by the platform's part on the main thread.
    void ClosePort();
    // The port has gone away (Why: how it went): it counts as closed from
    // now on, is closed from a queued call, and OnPortLost follows once.
    void MarkLost(const QString& Why);
    void CompleteLoss();
    void ScheduleDelivery();
    void DeliverEvents();
    QString PortDisplayName() const;

    std::unique_ptr<TLine> FLine;
    // Arrived bytes not yet taken by ReadStr; kept across a lost port so the
    // last words of the far end can still be read.
    QByteArray FInput;
    QString FOpenPort;
    QString FOpenPath;
    // The port has gone away; it is closed from a queued call.
    bool FLost = false;
    bool FDeliveryQueued = false;
    bool FDelivering = false;
    bool FRxPending = false;
    TComErrors FPendingErrors = 0;
    bool FLostPending = false;
    QString FLostMessage;
};
