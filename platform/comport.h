#pragma once
// Serial port component: owns one serial port, reports arrivals and line errors
// as events on the main thread, and keeps its settings in the registry store.
// Built on QSerialPort; it knows nothing about the window.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

class QTimer;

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

// The driver's cumulative line error counters (Linux serial_icounter_struct).
struct TLineCounters {
    quint32 Frame = 0;
    quint32 Parity = 0;
    quint32 Overrun = 0;
    quint32 Break = 0;
    quint32 BufOverrun = 0;
};

// The errors that happened between two readings of the counters. The counters
// only ever grow (and wrap), so any change counts.
TComErrors LineErrorsBetween(const TLineCounters& Before, const TLineCounters& After);

// What is known about a failed open: the port's error and text, and the errno
// of access(path, R_OK | W_OK) checked right after (0 when access is granted).
struct TOpenFailure {
    QSerialPort::SerialPortError Error = QSerialPort::UnknownError;
    QString ErrorText;
    int AccessError = 0;
};

// The text of the error raised when a port cannot be opened: the port as the
// user wrote it, its device path, the reason and, where it helps, the fix or
// the serial ports that do exist (AvailablePorts; "none found" when empty).
QString OpenFailureMessage(const QString& PortName, const QString& DevicePath,
                           const TOpenFailure& Failure, const QStringList& AvailablePorts);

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
    void StoreSettings(const QString& KeyText);
    // Creates the key when it is missing, but writes no value. A failure
    // raises "Failed to load settings" with its Problem; the values read
    // before the failing one stay applied.
    void LoadSettings(const QString& KeyText);

    // The device path the port name stands for: "COM3" is "/dev/ttyS2", a bare
    // name such as "ttyUSB0" is a node in /dev (as QSerialPort reads it), and
    // anything else is taken as a path.
    static QString DevicePath(const QString& portName);

    // The machine's serial ports as device paths (pseudo-terminals are never listed).
    static QStringList AvailablePorts();

signals:
    // Characters have arrived; Count is the number waiting (at least 1).
    void OnRxChar(int Count);
    // The line reported errors (never an empty set). The driver's counters give
    // ceFrame, ceRxParity, ceOverrun, ceBreak and ceRxOver; a pseudo-terminal
    // has no line and reports none.
    void OnError(TComErrors Errors);
    // The port went away while open (adapter unplugged, far end closed). The
    // port has been closed already; emitted once.
    void OnPortLost(const QString& Message);

private:
    void PortReadyRead();
    void PortErrorOccurred(QSerialPort::SerialPortError error);
    void PollLineErrors();
    bool LineHungUp() const;
    void LosePort(const QString& reason);
    void CompleteLoss();
    void ClosePort();
    void ScheduleDelivery();
    void DeliverEvents();
    QString PortDisplayName() const;

    QSerialPort* FPort = nullptr;
    QTimer* FLineErrorTimer = nullptr;
    // Arrived bytes not yet taken by ReadStr; kept across a lost port so the
    // last words of the far end can still be read.
    QByteArray FInput;
    QString FOpenPort;
    QString FOpenPath;
    bool FLineCountersAvailable = false;
    TLineCounters FLineCounters;
    int FReadErrors = 0;
    // The port has gone away; it is closed from a queued call.
    bool FLost = false;
    bool FDeliveryQueued = false;
    bool FDelivering = false;
    bool FRxPending = false;
    TComErrors FPendingErrors = 0;
    bool FLostPending = false;
    QString FLostMessage;
};
