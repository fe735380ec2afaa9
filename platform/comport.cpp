// The serial port component's shared part: the settings' words and their
// store, the events' delivery, and the loss of a port; see comport.h.

#include "platform/comport.h"

#include "platform/registry.h"

#include <QPointer>

#include <array>
#include <climits>
#include <exception>
#include <utility>

EComPort::EComPort(const QString& message, TPortSettingsProblem problem)
    : std::runtime_error(message.toStdString())
    , Problem(std::move(problem))
{
}

// ---------------------------------------------------------------------------
// Setting words

namespace {

template <typename T, std::size_t N>
std::optional<T> FindWord(const std::array<const char*, N>& words, const QString& text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text.compare(QLatin1String(words[i]), Qt::CaseInsensitive) == 0)
            return static_cast<T>(i);
    }
    return std::nullopt;
}

// In the order of the enumerations.
constexpr std::array<const char*, 16> BaudRateWords {
    "Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400",
    "19200", "38400", "56000", "57600", "115200", "128000", "256000"
};
constexpr std::array<const char*, 4> DataBitsWords { "5", "6", "7", "8" };
constexpr std::array<const char*, 3> StopBitsWords { "1", "1.5", "2" };
constexpr std::array<const char*, 5> ParityWords { "None", "Odd", "Even", "Mark", "Space" };
constexpr std::array<const char*, 4> FlowControlWords { "Hardware", "Software", "None", "Custom" };

} // namespace

QString BaudRateToStr(TBaudRate value) { return QLatin1String(BaudRateWords.at(std::size_t(value))); }
QString DataBitsToStr(TDataBits value) { return QLatin1String(DataBitsWords.at(std::size_t(value))); }
QString StopBitsToStr(TStopBits value) { return QLatin1String(StopBitsWords.at(std::size_t(value))); }
QString ParityToStr(TParityBits value) { return QLatin1String(ParityWords.at(std::size_t(value))); }
QString FlowControlToStr(TFlowControl value) { return QLatin1String(FlowControlWords.at(std::size_t(value))); }

std::optional<TBaudRate> StrToBaudRate(const QString& text) { return FindWord<TBaudRate>(BaudRateWords, text); }
std::optional<TDataBits> StrToDataBits(const QString& text) { return FindWord<TDataBits>(DataBitsWords, text); }
std::optional<TStopBits> StrToStopBits(const QString& text) { return FindWord<TStopBits>(StopBitsWords, text); }
std::optional<TParityBits> StrToParity(const QString& text) { return FindWord<TParityBits>(ParityWords, text); }
std::optional<TFlowControl> StrToFlowControl(const QString& text) { return FindWord<TFlowControl>(FlowControlWords, text); }

QStringList SettingWords(const QString& ValueName)
{
    const auto list = [](const auto& words) {
        QStringList result;
        for (const char* word : words)
            result.append(QLatin1String(word));
        return result;
    };
    if (ValueName == QLatin1String("BaudRate"))
        return list(BaudRateWords);
    if (ValueName == QLatin1String("StopBits"))
        return list(StopBitsWords);
    if (ValueName == QLatin1String("DataBits"))
        return list(DataBitsWords);
    if (ValueName == QLatin1String("Parity"))
        return list(ParityWords);
    if (ValueName == QLatin1String("FlowControl"))
        return list(FlowControlWords);
    return {};
}

QString QuotedPortName(const QString& PortName, const QString& DevicePath)
{
    if (PortName == DevicePath || DevicePath.isEmpty())
        return QStringLiteral("\"%1\"").arg(PortName);
    return QStringLiteral("\"%1\" (%2)").arg(PortName, DevicePath);
}

// ---------------------------------------------------------------------------
// The open port's state and its events

QStringList TComPort::AvailablePorts()
{
    QStringList ports;
    for (const TSerialPortInfo& info : ListSerialPorts())
        ports << info.Name;
    return ports;
}

QString TComPort::PortDisplayName() const
{
    if (LineOpen() || FLostPending)
        return QuotedPortName(FOpenPort, FOpenPath);
    return QuotedPortName(Port, DevicePath(Port));
}

bool TComPort::Connected() const
{
    return LineOpen() && !FLost;
}

void TComPort::SetConnected(bool value)
{
    if (value == Connected())
        return;
    if (!value) {
        ClosePort();
        FInput.clear();
        FRxPending = false;
        FPendingErrors = 0;
        FLostPending = false;
        return;
    }
    if (LineOpen())
        ClosePort();
    OpenLine();
    FInput.clear();
    FRxPending = false;
    FPendingErrors = 0;
    FLostPending = false;
    FLost = false;
}

void TComPort::ClosePort()
{
    CloseLine();
    FLost = false;
}

qint64 TComPort::InputCount() const
{
    return FInput.size() + LineInputCount();
}

QByteArray TComPort::ReadStr(qint64 Count)
{
    TakeInput();
    if (Count <= 0)
        return {};
    const qsizetype n = qsizetype(qMin<qint64>(Count, FInput.size()));
    QByteArray chunk = FInput.left(n);
    FInput.remove(0, n);
    return chunk;
}

void TComPort::MarkLost(const QString& Why)
{
    if (FLost || !LineOpen())
        return;
    FLost = true;
    FLostMessage = QStringLiteral("Serial port %1 was lost: %2. The port has been closed.")
                       .arg(QuotedPortName(FOpenPort, FOpenPath), Why);
    // Closing from inside the line's own notification would pull the ground
    // from under it; the close is queued instead, and until then the port
    // already counts as closed.
    QMetaObject::invokeMethod(this, [this] { CompleteLoss(); }, Qt::QueuedConnection);
}

void TComPort::CompleteLoss()
{
    if (!FLost)
        return;
    TakeInput();
    ClosePort();
    FLostPending = true;
    if (!FInput.isEmpty())
        FRxPending = true;
    ScheduleDelivery();
}

void TComPort::ScheduleDelivery()
{
    if (FDeliveryQueued)
        return;
    FDeliveryQueued = true;
    QMetaObject::invokeMethod(this, [this] { DeliverEvents(); }, Qt::QueuedConnection);
}

// Events are raised from a queued call on the main thread, never from inside
// QSerialPort's notification or a blocking write, and one at a time: while a
// handler runs (an error box, say) nothing further is delivered; what came in
// meanwhile follows once it has returned.
void TComPort::DeliverEvents()
{
    FDeliveryQueued = false;
    if (FDelivering)
        return;
    FDelivering = true;
    QPointer<TComPort> self(this);
    struct TDeliveryGuard {
        QPointer<TComPort>& Self;
        ~TDeliveryGuard()
        {
            if (Self)
                Self->FDelivering = false;
        }
    } guard { self };

    for (;;) {
        if (FRxPending) {
            FRxPending = false;
            if (!FInput.isEmpty()) {
                emit OnRxChar(int(qMin<qint64>(FInput.size(), INT_MAX)));
                if (!self)
                    return;
            }
        } else if (FPendingErrors != 0) {
            const TComErrors errors = std::exchange(FPendingErrors, 0);
            emit OnError(errors);
            if (!self)
                return;
        } else if (FLostPending) {
            FLostPending = false;
            emit OnPortLost(FLostMessage);
            if (!self)
                return;
        } else {
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Settings store

namespace {

struct TSettingsKey {
    TRootKey Root;
    QString Path;
};

// "HKEY_LOCAL_MACHINE\Software\Marvolen\vorlocontrol" -> the machine root and
// "Software\Marvolen\vorlocontrol\ComPort".
std::optional<TSettingsKey> ParseKeyText(const QString& keyText)
{
    const qsizetype slash = keyText.indexOf(QLatin1Char('\\'));
    const QString rootName = slash < 0 ? keyText : keyText.left(slash);
    QString path = slash < 0 ? QString() : keyText.mid(slash + 1);
    TSettingsKey key { TRootKey::HKEY_CURRENT_USER, QString() };
    if (rootName.compare(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) == 0)
        key.Root = TRootKey::HKEY_LOCAL_MACHINE;
    else if (rootName.compare(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive) == 0)
        key.Root = TRootKey::HKEY_CURRENT_USER;
    else
        return std::nullopt;
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    key.Path = path.isEmpty() ? QStringLiteral("ComPort") : path + QStringLiteral("\\ComPort");
    return key;
}

// Where the settings live, for a problem's text: the key in full and the
// file that holds it (the key text as given when it names no root).
TPortSettingsProblem ProblemPlace(const QString& KeyText, const std::optional<TSettingsKey>& Key,
                                  const TRegistryBackend& Backend)
{
    TPortSettingsProblem problem;
    if (!Key) {
        problem.Key = KeyText;
        return problem;
    }
    problem.Key = RootKeyName(Key->Root) + QLatin1Char('\\') + Key->Path;
    problem.File = Backend.Location(Key->Root);
    return problem;
}

// The user's own copy of machine-wide settings: the same path below
// HKEY_CURRENT_USER. Nothing for a key text that names the user's branch.
std::optional<TSettingsKey> UserCopy(const TSettingsKey& Key)
{
    if (Key.Root != TRootKey::HKEY_LOCAL_MACHINE)
        return std::nullopt;
    return TSettingsKey { TRootKey::HKEY_CURRENT_USER, Key.Path };
}

const char* const kSettingNames[] = { "Port", "BaudRate", "CustomBaudRate", "StopBits", "DataBits", "Parity", "FlowControl" };

// The key holds at least one of the settings' values (an empty key is the
// one a first load created, which holds no settings).
bool HoldsSettings(TRegistryBackend& Backend, const TSettingsKey& Key)
{
    for (const char* name : kSettingNames) {
        if (Backend.ValueKind(Key.Root, Key.Path, QLatin1String(name)) != TRegistryBackend::TValueKind::vkNone)
            return true;
    }
    return false;
}

// Whether the key text's user copy holds settings; a copy that cannot be
// read counts as none, so the machine's settings still serve.
bool UserCopyHoldsSettings(TRegistryBackend& Backend, const TSettingsKey& Key)
{
    const auto user = UserCopy(Key);
    try {
        return user && Backend.KeyExists(user->Root, user->Path) && HoldsSettings(Backend, *user);
    } catch (const ERegistryException&) {
        return false;
    }
}

} // namespace

void TComPort::StoreSettings(const QString& KeyText)
{
    StoreSettings(KeyText, DefaultRegistryBackend());
}

void TComPort::LoadSettings(const QString& KeyText)
{
    LoadSettings(KeyText, DefaultRegistryBackend());
}

void TComPort::StoreSettings(const QString& KeyText, std::shared_ptr<TRegistryBackend> Backend)
{
    using TKind = TPortSettingsProblem::TKind;
    TPortSettingsProblem problem;
    const auto failure = [&problem](TKind kind) {
        problem.Kind = kind;
        return EComPort(QStringLiteral("Failed to store settings"), problem);
    };
    const auto key = ParseKeyText(KeyText);
    problem = ProblemPlace(KeyText, key, *Backend);
    if (!key)
        throw failure(TKind::BadKeyText);
    const auto store = [&](const TSettingsKey& target) {
        TRegistry registry(target.Root, Backend);
        // A key that cannot be created makes the first write fail, with the
        // store's reason.
        registry.OpenKey(target.Path, true);
        registry.WriteString(QStringLiteral("Port"), Port);
        registry.WriteString(QStringLiteral("BaudRate"), BaudRateToStr(BaudRate));
        if (BaudRate == TBaudRate::brCustom)
            registry.WriteInteger(QStringLiteral("CustomBaudRate"), CustomBaudRate);
        registry.WriteString(QStringLiteral("StopBits"), StopBitsToStr(StopBits));
        registry.WriteString(QStringLiteral("DataBits"), DataBitsToStr(DataBits));
        registry.WriteString(QStringLiteral("Parity"), ParityToStr(Parity));
        registry.WriteString(QStringLiteral("FlowControl"), FlowControlToStr(FlowControl));
        registry.CloseKey();
    };
    const auto notWritable = [](const ERegistryException& e) {
        return dynamic_cast<const ERegistryWriteFailure*>(&e) != nullptr
            || dynamic_cast<const ERegistrySetFailure*>(&e) != nullptr;
    };
    const auto user = UserCopy(*key);
    try {
        // Loading reads the user's copy first: once there is one, it is the
        // one to change.
        if (UserCopyHoldsSettings(*Backend, *key)) {
            store(*user);
            return;
        }
        try {
            store(*key);
        } catch (const ERegistryException& e) {
            if (!user || !notWritable(e))
                throw;
            // Refused machine-wide: the user's own copy, and the machine's
            // reason if that fails too.
            const std::exception_ptr machine = std::current_exception();
            try {
                store(*user);
            } catch (const ERegistryException&) {
                std::rethrow_exception(machine);
            }
        }
    } catch (const ERegistryException& e) {
        problem.StoreError = QString::fromUtf8(e.what());
        throw failure(notWritable(e) ? TKind::NotWritable : TKind::Unreadable);
    }
}

void TComPort::LoadSettings(const QString& KeyText, std::shared_ptr<TRegistryBackend> Backend)
{
    using TKind = TPortSettingsProblem::TKind;
    TPortSettingsProblem problem;
    const auto failure = [&problem](TKind kind, const QString& value = {}, const QString& stored = {}) {
        problem.Kind = kind;
        problem.Value = value;
        problem.Stored = stored;
        return EComPort(QStringLiteral("Failed to load settings"), problem);
    };
    const auto key = ParseKeyText(KeyText);
    problem = ProblemPlace(KeyText, key, *Backend);
    if (!key)
        throw failure(TKind::BadKeyText);
    try {
        TSettingsKey source = *key;
        if (UserCopyHoldsSettings(*Backend, *key)) {
            source = *UserCopy(*key);
            problem = ProblemPlace(KeyText, source, *Backend);
        }
        TRegistry registry(source.Root, Backend);
        if (!registry.OpenKeyReadOnly(source.Path)) {
            // Missing altogether: created empty, so the user can see where the
            // settings go. A machine-wide key a normal user may not create is
            // made in the user's branch instead; a store that can create
            // neither cannot keep settings at all.
            Port.clear();
            const auto user = UserCopy(source);
            const bool created = registry.OpenKey(source.Path, true)
                || (user && TRegistry(user->Root, Backend).OpenKey(user->Path, true));
            throw failure(created ? TKind::NotSetUp : TKind::NotWritable);
        }
        // Each value is applied as soon as it is read, so a failure leaves the
        // values before it in place.
        const auto readString = [&](const QString& name) {
            if (!registry.ValueExists(name))
                throw failure(TKind::MissingValue, name);
            try {
                return registry.ReadString(name);
            } catch (const ERegistryInvalidDataType&) {
                throw failure(TKind::WrongType, name);
            }
        };
        const auto readWord = [&](const QString& name, auto parse) {
            const QString text = readString(name);
            const auto value = parse(text);
            if (!value)
                throw failure(TKind::WrongWord, name, text);
            return *value;
        };

        Port.clear();
        const QString port = QStringLiteral("Port");
        if (!registry.ValueExists(port)) {
            // A key without any of its values is the one the first load created.
            throw failure(HoldsSettings(*Backend, source) ? TKind::MissingValue : TKind::NotSetUp,
                          HoldsSettings(*Backend, source) ? port : QString());
        }
        Port = readString(port);
        BaudRate = readWord(QStringLiteral("BaudRate"), StrToBaudRate);
        if (BaudRate == TBaudRate::brCustom) {
            const QString custom = QStringLiteral("CustomBaudRate");
            if (!registry.ValueExists(custom))
                throw failure(TKind::MissingValue, custom);
            qint32 rate = 0;
            try {
                rate = registry.ReadInteger(custom);
            } catch (const ERegistryInvalidDataType&) {
                throw failure(TKind::WrongType, custom);
            }
            if (rate <= 0)
                throw failure(TKind::BadRate, custom, QString::number(rate));
            CustomBaudRate = rate;
        }
        StopBits = readWord(QStringLiteral("StopBits"), StrToStopBits);
        DataBits = readWord(QStringLiteral("DataBits"), StrToDataBits);
        Parity = readWord(QStringLiteral("Parity"), StrToParity);
        FlowControl = readWord(QStringLiteral("FlowControl"), StrToFlowControl);
        registry.CloseKey();
    } catch (const ERegistryException& e) {
        problem.StoreError = QString::fromUtf8(e.what());
        throw failure(TKind::Unreadable);
    }
}
