// One run of vorlo-frim-cli on the session; see clirun.h.

#include "cli/clirun.h"

#include "cli/cliview.h"
#include "cli/output.h"
#include "cli/stopsignals.h"
#include "cli/terminal.h"
#include "operations/catalogstore.h"
#include "operations/libraryrun.h"
#include "operations/localdisk.h"
#include "operations/playertext.h"
#include "operations/transfer.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "platform/registry.h"
#include "platform/usbdevices.h"
#include "session/filelistmodel.h"
#include "session/session.h"
#include "session/settings.h"
#include "usb/comVorloUSB.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using namespace vorlo::cli;

// Where the window keeps the port settings (below HKEY_LOCAL_MACHINE).
const QString kPortKey = QStringLiteral("Software\\Marvolen\\vorlocontrol\\ComPort");

class TCliRun {
public:
    explicit TCliRun(const TCliCommand& Command)
        : FCommand(Command)
    {
    }
    int Exec();

private:
    int UsbList();
    int UsbRegister();
    // What the command needs before the player is touched: the folder of a
    // pull, the file of a config set. An exit status when it cannot run.
    std::optional<int> Prepare();
    bool LoadSettings();
    bool Connect();
    void RunCommand();
    // Leaves command mode and closes both links, whatever happened before.
    void Leave();

    void Search();
    // The search's TEXT as the person typed it: its bytes read as UTF-8
    // when they are, else as Windows-1252 (a terminal in that encoding).
    QString SearchText() const { return vorlo::PlayerText(FCommand.Text); }
    void Catalog();
    // catalog --cached: the saved catalogue, without the player.
    int CachedCatalog();
    void PrintCatalog(const std::vector<vorlo::TCatalogEntry>& Entries);
    void Get();
    void Pull();
    // pull without TEXT, or with --name: catalogue entries by path, named
    // from their tags.
    void PullCatalogue();
    // The summary on standard output and, when anything is missing, why the
    // run counts as failed. Items: how many the run was to bring.
    void ReportPull(const TPullSummary& Summary, qsizetype Items);
    void ConfigGet();
    void ConfigSet();

    // The one entry of a player file, found by FindFile; nothing (and said
    // why) when it is on neither disk or the operation failed.
    std::optional<TFileEntry> Find(const QByteArray& Path);
    // One player file into Target through the download path; false when it
    // failed, and said why.
    bool Download(const TFileEntry& Entry, const QString& Target);
    // Whether the operation that just returned went well; a lost link is
    // told once, errors of the session were told when they came.
    bool WentWell();
    void OnStop(int Signal);

    const TCliCommand& FCommand;
    TCliTerminal FTerminal;
    TCliView FView { FTerminal };
    std::unique_ptr<TVorloSession> FSession;
    int FSignal = 0;
    bool FLinkLossTold = false;
    // The local disk or folder stopped a download: the run ends with its own status.
    bool FDiskStopped = false;
    QByteArray FConfigBytes;
};

int TCliRun::Exec()
{
    if (FCommand.Action == TCliAction::caUsbList)
        return UsbList();
    if (FCommand.Action == TCliAction::caUsbRegister)
        return UsbRegister();
    if (FCommand.Action == TCliAction::caCatalog && FCommand.Cached)
        return CachedCatalog();
    if (const std::optional<int> refused = Prepare())
        return *refused;

    // From here on a signal stops the run, which then still leaves the player sound.
    TStopSignals stopSignals;
    stopSignals.OnStop = [this](int Signal) { OnStop(Signal); };
    FSession = std::make_unique<TVorloSession>(FView);
    FView.SetSession(FSession.get());
    try {
        if (LoadSettings() && Connect())
            RunCommand();
    } catch (const EOperationAborted&) {
        // The serial port went away under the operation: WentWell says so.
        WentWell();
    } catch (const std::exception& e) {
        FView.Fail(OneLine(QString::fromLocal8Bit(e.what())));
    }
    Leave();
    FTerminal.EndProgress();
    FView.SetSession(nullptr);
    FSession.reset();
    if (FSignal != 0)
        return ExitStatusForSignal(FSignal);
    if (FDiskStopped)
        return kExitDiskStopped;
    return FView.Failed() || FTerminal.OutputFailed() ? kExitFailed : kExitOk;
}

void TCliRun::OnStop(int Signal)
{
    if (FSignal != 0) {
        FTerminal.Error(QStringLiteral("stopped at once: the player may still be in command mode, and its disks "
                                       "writable after a config set; the next run of vorlo-frim-cli (or the "
                                       "player's restart) leaves command mode"));
        std::_Exit(ExitStatusForSignal(Signal));
    }
    FSignal = Signal;
    FTerminal.Error(QStringLiteral("%1: stopping once the player is left sound (a second signal stops at once)")
                        .arg(Signal == SIGINT ? QStringLiteral("interrupted") : QStringLiteral("terminated")));
    FView.Stop();
    if (FSession)
        FSession->Cancel();
}

std::optional<int> TCliRun::Prepare()
{
    switch (FCommand.Action) {
    case TCliAction::caPull:
        if (!QDir().mkpath(FCommand.Local)) {
            FTerminal.Error(QStringLiteral("cannot create the folder %1: choose a folder you may write to")
                                .arg(FCommand.Local));
            return kExitFailed;
        }
        break;
    case TCliAction::caConfigSet: {
        QFile file(FCommand.Local);
        if (!file.open(QIODevice::ReadOnly)) {
            FTerminal.Error(QStringLiteral("cannot read %1: %2").arg(FCommand.Local, file.errorString()));
            return kExitFailed;
        }
        FConfigBytes = file.readAll();
        if (vorlo::TrimControl(FConfigBytes).isEmpty()) {
            FTerminal.Error(QStringLiteral("%1 holds no text: config.ini is not replaced by an empty file")
                                .arg(FCommand.Local));
            return kExitFailed;
        }
        const TUncarriableLine bad = FindUncarriableLine(FConfigBytes);
        if (bad.Line > 0) {
            FTerminal.Error(QStringLiteral("%1: line %2 holds %3, which the upload cannot carry (each line is typed "
                                           "on the player's console); nothing was sent. Remove it (Windows line "
                                           "ends: sed -i 's/\\r$//' FILE)")
                                .arg(FCommand.Local)
                                .arg(bad.Line)
                                .arg(bad.What));
            return kExitFailed;
        }
        if (!FCommand.Yes && !FTerminal.InputIsTerminal()) {
            FTerminal.Error(QStringLiteral("config set asks before it replaces config.ini, and standard input is "
                                           "no terminal: add --yes to replace it without asking"));
            return kExitUsage;
        }
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

bool TCliRun::LoadSettings()
{
    try {
        FView.Settings = LoadOwnSettings();
    } catch (const std::exception& e) {
        FView.Fail(QStringLiteral("cannot read the settings: %1: correct or delete the file (the defaults are "
                                  "used without it)")
                       .arg(OneLine(QString::fromLocal8Bit(e.what()))));
        return false;
    }
    try {
        // The key is looked for first: loading would create it, and the
        // command line writes no settings.
        if (TRegistry(TRootKey::HKEY_LOCAL_MACHINE).KeyExists(kPortKey)) {
            FSession->LoadPortSettings();
        } else if (FCommand.Port.isEmpty()) {
            TPortSettingsProblem problem;
            problem.Kind = TPortSettingsProblem::TKind::NotSetUp;
            FView.Fail(PortSettingsProblemText(problem));
            return false;
        }
    } catch (const EComPort& e) {
        // A port given for the run needs no stored one.
        if (e.Problem.Kind != TPortSettingsProblem::TKind::NotSetUp || FCommand.Port.isEmpty()) {
            FView.Fail(PortSettingsProblemText(e.Problem));
            return false;
        }
    }
    if (!FCommand.Port.isEmpty())
        FSession->ComPort->Port = FCommand.Port;
    if (!FCommand.Usb.isEmpty())
        FSession->VorloUSB->GivenDevicePath = DevicePathArgument(FCommand.Usb);
    return true;
}

bool TCliRun::Connect()
{
    FTerminal.Progress(QStringLiteral("Connecting"));
    FSession->ConnectUSB();
    if (!FSession->VorloUSB->Connected()) {
        // The session's box has said why, with the remedy for a device that
        // is busy or forbidden; a player not found needs its node registered.
        if (!FCommand.Usb.isEmpty())
            FView.Fail(QStringLiteral("check the device given with --usb (vorlo-frim-cli usb list shows the device "
                                      "nodes that may be the player's)"));
        else if (FSession->VorloUSB->PlayerNotFound() && PlayerDeviceRegisteredByUser())
            FView.Fail(QStringLiteral("register the player's USB link once: vorlo-frim-cli usb list shows the device "
                                      "nodes, vorlo-frim-cli usb register DEVICE registers one (or give --usb DEVICE "
                                      "for one run)"));
        else if (FSession->VorloUSB->PlayerNotFound())
            FView.Fail(QStringLiteral("plug the player in and check that its USB driver is installed: it registers "
                                      "the player's USB link (vorlo-frim-cli usb list shows the registered players)"));
        return false;
    }
    if (FSignal != 0)
        return false;
    // A port that cannot open raises its error, which names the port and the remedy.
    FSession->ConnectSerial();
    if (FSignal != 0 || !FSession->ComPort->Connected())
        return false;
    FSession->SetCommandMode(true);
    return WentWell();
}

void TCliRun::RunCommand()
{
    switch (FCommand.Action) {
    case TCliAction::caSearch: Search(); break;
    case TCliAction::caCatalog: Catalog(); break;
    case TCliAction::caGet: Get(); break;
    case TCliAction::caPull: Pull(); break;
    case TCliAction::caConfigGet: ConfigGet(); break;
    case TCliAction::caConfigSet: ConfigSet(); break;
    default: break;
    }
}

void TCliRun::Leave()
{
    try {
        // "exit" typed and the starting text awaited, while the port is still open.
        if (FSession->ComPort->Connected() && FSession->CommandMode())
            FSession->SetCommandMode(false);
        // Nothing follows on the console: it is closed without the settling
        // pause a click on the window's button gets.
        if (FSession->ComPort->Connected())
            FSession->ComPort->SetConnected(false);
    } catch (const EOperationAborted&) {
    } catch (const std::exception& e) {
        FView.Fail(OneLine(QString::fromLocal8Bit(e.what())));
    }
    if (FSession->VorloUSB->Connected())
        FSession->VorloUSB->Disconnect();
}

bool TCliRun::WentWell()
{
    // A lost serial port is reported through a queued call.
    QCoreApplication::processEvents();
    if (FSignal != 0)
        return false;
    if (!FLinkLossTold && FSession->UsbLinkLost()) {
        FLinkLossTold = true;
        FView.Fail(QStringLiteral("the USB link to the player was lost: check its cable and that it is on, then "
                                  "run the command again (complete files are kept and skipped)"));
    }
    if (!FLinkLossTold && !FSession->ComPort->Connected()) {
        FLinkLossTold = true;
        FView.Fail(QStringLiteral("the serial console %1 was lost: check its cable, then run the command again")
                       .arg(FSession->ComPort->Port));
    }
    return !FView.Failed();
}

void TCliRun::Search()
{
    FSession->Search(SearchText());
    if (!WentWell())
        return;
    QByteArray out;
    for (const TFileEntry& entry : FSession->FileList->Entries())
        out += FCommand.Json ? SearchJsonLine(entry) : FCommand.Raw ? SearchLine(entry) : SearchTextLine(entry);
    FTerminal.EndProgress();
    FTerminal.Out(out);
}

void TCliRun::Catalog()
{
    std::optional<vorlo::TSavedCatalog> catalog;
    FSession->ReadCatalog(catalog);
    const bool wentWell = WentWell();
    // A catalogue read whole is printed even when it could not be kept
    // (that failure has been told); a stopped one prints nothing.
    if (catalog)
        PrintCatalog(catalog->Entries);
    else if (wentWell)
        FView.Fail(QStringLiteral("the catalogue was not read whole: run the command again"));
}

int TCliRun::CachedCatalog()
{
    const QString path = vorlo::CatalogFilePath();
    const vorlo::TCatalogLoad load = vorlo::LoadCatalog(path);
    if (!load.Catalog) {
        FTerminal.Error(CachedCatalogueProblem(load.Reason));
        return kExitFailed;
    }
    FTerminal.Error(QStringLiteral("catalogue read from the player at %1")
                        .arg(load.Catalog->ReadAt.toLocalTime().toString(Qt::ISODate)));
    PrintCatalog(load.Catalog->Entries);
    return FTerminal.OutputFailed() ? kExitFailed : kExitOk;
}

void TCliRun::PrintCatalog(const std::vector<vorlo::TCatalogEntry>& Entries)
{
    // JSON lines are the catalogue's one shape that keeps every tag of
    // every entry apart, so they are also what prints without an option.
    const QByteArray out = FCommand.Tsv ? vorlo::CatalogTsvText(Entries) : vorlo::CatalogJsonText(Entries);
    FTerminal.EndProgress();
    FTerminal.Out(out);
}

std::optional<TFileEntry> TCliRun::Find(const QByteArray& Path)
{
    FSession->FindFile(Path);
    if (!WentWell())
        return std::nullopt;
    if (FSession->FileList->Count() == 0 || FSession->FileList->Entry(0).Size == "TBA") {
        FView.Fail(QStringLiteral("%1 is on neither disk of the player: give a path as search prints it (its "
                                  "last column)")
                       .arg(vorlo::BytesToText(Path)));
        return std::nullopt;
    }
    return FSession->FileList->Entry(0);
}

bool TCliRun::Download(const TFileEntry& Entry, const QString& Target)
{
    // 0 is an empty file, which needs no transfer; a size the listing did not give is no size.
    const qint32 size = vorlo::ListedSize(Entry.Size);
    if (size < 0) {
        FView.Fail(QStringLiteral("the player's listing of %1 gives no usable size (\"%2\")")
                       .arg(vorlo::BytesToText(Entry.Path), vorlo::BytesToText(Entry.Size)));
        return false;
    }
    TPullSummary summary;
    FSession->GetToFile(Entry.Path, size, Target, summary);
    const bool complete = summary.Downloaded == 1;
    if (!WentWell())
        return false;
    if (!complete && summary.DiskStop.EndsRun()) {
        FDiskStopped = true;
        FView.Fail(QStringLiteral("%1 did not arrive: %2 %3, then run the command again")
                       .arg(Target, summary.DiskStopText, vorlo::DiskStopRemedy(summary.DiskStop)));
    } else if (!complete) {
        const QList<TPullFailure> missed = summary.Failed + summary.Stopped;
        const QString reason = missed.isEmpty() ? QStringLiteral("incomplete") : missed[0].Reason;
        FView.Fail(QStringLiteral("%1 did not arrive whole (%2): run the command again").arg(Target, reason));
    }
    return complete;
}

void TCliRun::Get()
{
    const std::optional<TFileEntry> entry = Find(FCommand.PlayerPath);
    if (!entry)
        return;
    // Without -o: the item's own name, in the current folder.
    const QString shown = FCommand.Local.isEmpty() ? vorlo::LocalFileName(entry->WholeTitle, entry->Fid)
                                                   : FCommand.Local;
    if (Download(*entry, QDir::current().absoluteFilePath(shown)))
        FTerminal.Out(QFile::encodeName(shown) + '\n');
}

void TCliRun::Pull()
{
    if (!FCommand.HasText || !FCommand.NamePattern.isEmpty()) {
        PullCatalogue();
        return;
    }
    FSession->Search(SearchText());
    if (!WentWell())
        return;
    // A copy: the list belongs to the session.
    const std::vector<TFileEntry> entries = FSession->FileList->Entries();
    const TPullSpace space = vorlo::PullSpace(entries, FCommand.Local);
    if (!space.Fits() && !FCommand.Force) {
        FView.Fail(PullSpaceRefusal(space, FCommand.Local));
        return;
    }
    TPullSummary summary;
    FSession->Pull(entries, FCommand.Local, summary);
    ReportPull(summary, qsizetype(entries.size()));
}

void TCliRun::PullCatalogue()
{
    // With a TEXT, the copies the search finds; without, every entry of the catalogue.
    QSet<QByteArray> found;
    if (FCommand.HasText) {
        FSession->Search(SearchText());
        if (!WentWell())
            return;
        for (const TFileEntry& entry : FSession->FileList->Entries())
            found.insert(entry.Path);
    }
    std::optional<vorlo::TSavedCatalog> catalog;
    FSession->ReadCatalog(catalog);
    if (!WentWell())
        return;
    if (!catalog) {
        FView.Fail(QStringLiteral("the catalogue was not read whole: run the command again"));
        return;
    }
    QString why;
    const QString patternText = FCommand.NamePattern.isEmpty() ? QString::fromLatin1(vorlo::kDefaultNamePattern)
                                                                : FCommand.NamePattern;
    const std::optional<vorlo::TNamePattern> pattern = vorlo::ParseNamePattern(patternText, why);
    if (!pattern) {
        FView.Fail(QStringLiteral("--name: %1").arg(why));
        return;
    }
    QList<int> selected;
    for (size_t i = 0; i < catalog->Entries.size(); ++i)
        if (!FCommand.HasText || found.contains(catalog->Entries[i].Path))
            selected.append(int(i));
    // A tag no entry of the run has would name every file "unknown".
    if (const QString missing = vorlo::MissingPatternKeys(*pattern, catalog->Entries, selected); !missing.isEmpty()) {
        FView.Fail(QStringLiteral("--name: %1").arg(missing));
        return;
    }
    const std::vector<TLibraryRunFile> files
        = vorlo::PlanLibraryRun(*pattern, catalog->Entries, selected, FCommand.Local);
    const TPullSpace space = vorlo::LibraryRunSpace(files, FCommand.Local);
    if (!space.Fits() && !FCommand.Force) {
        FView.Fail(PullSpaceRefusal(space, FCommand.Local));
        return;
    }
    TPullSummary summary;
    FSession->PullLibrary(files, FCommand.Local, summary);
    // An item the search found that the catalogue does not hold (it came or
    // went between the two reads) is not fetched, and counts as missing.
    if (FCommand.HasText)
        summary.NotStarted += int(found.size()) - int(selected.size());
    ReportPull(summary, FCommand.HasText ? qsizetype(found.size()) : qsizetype(files.size()));
}

void TCliRun::ReportPull(const TPullSummary& Summary, qsizetype Items)
{
    QString text = vorlo::PullSummaryText(Summary);
    if (Summary.NotStarted > 0)
        text += QStringLiteral("\n%1 not started").arg(Summary.NotStarted);
    FTerminal.EndProgress();
    FTerminal.Out((text + QLatin1Char('\n')).toLocal8Bit());
    if (!WentWell())
        return;
    if (Summary.DiskStop.EndsRun()) {
        FDiskStopped = true;
        FView.Fail(Summary.DiskStopText + QLatin1Char(' ') + vorlo::DiskStopAdvice(Summary.DiskStop));
        return;
    }
    const qsizetype missing
        = Summary.Failed.size() + Summary.Stopped.size() + Summary.SizeUnknown.size() + Summary.NotStarted;
    if (missing > 0)
        FView.Fail(QStringLiteral("%1 of %2 items are not in %3: run the same pull again to fetch them; complete "
                                  "files are skipped")
                       .arg(missing)
                       .arg(Items)
                       .arg(FCommand.Local));
    else if (PullFailed(Summary))
        FView.Fail(QStringLiteral("the pull was cut short: run it again to fetch the rest"));
}

void TCliRun::ConfigGet()
{
    const std::optional<TFileEntry> entry = Find(vorlo::kConfigFile);
    if (!entry)
        return;
    if (!FCommand.Local.isEmpty()) {
        Download(*entry, QDir::current().absoluteFilePath(FCommand.Local));
        return;
    }
    // To standard output, once every byte has arrived.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        FView.Fail(QStringLiteral("cannot make a temporary folder: %1").arg(folder.errorString()));
        return;
    }
    const QString target = folder.filePath(QStringLiteral("config.ini"));
    if (!Download(*entry, target))
        return;
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly)) {
        FView.Fail(QStringLiteral("cannot read %1: %2").arg(target, file.errorString()));
        return;
    }
    FTerminal.EndProgress();
    FTerminal.Out(file.readAll());
}

void TCliRun::ConfigSet()
{
    FView.Editor = vorlo::BytesToText(FConfigBytes);
    FView.AssumeYes = FCommand.Yes;
    FSession->SetConfig();
    if (!WentWell())
        return;
    if (!FView.Confirmed())
        FView.Fail(QStringLiteral("config.ini was not replaced: the replacement was not confirmed"));
}

int TCliRun::UsbList()
{
    QList<TUsbDeviceNode> nodes;
    try {
        nodes = ListPlayerDevices();
    } catch (const std::exception& e) {
        FTerminal.Error(QStringLiteral("cannot read the registered players: %1").arg(OneLine(QString::fromLocal8Bit(e.what()))));
        return kExitFailed;
    }
    QByteArray out;
    for (const TUsbDeviceNode& node : nodes) {
        // A registered instance without a device path is named by its key.
        const QString name = node.Path.isEmpty() ? node.Node : node.Path;
        out += QFile::encodeName(name) + '\t' + UsbDeviceDescription(node).toLocal8Bit() + '\n';
    }
    FTerminal.Out(out);
    if (nodes.isEmpty() && PlayerDeviceRegisteredByUser())
        FTerminal.Error(QStringLiteral("no device node found that may be the player's USB link: plug the player "
                                       "in; a player without a driver of its own needs the udev rule of the "
                                       "README (\"Connecting a real player\")"));
    else if (nodes.isEmpty())
        FTerminal.Error(QStringLiteral("no vorlo player is registered: plug the player in; its USB driver registers "
                                       "it"));
    return FTerminal.OutputFailed() ? kExitFailed : kExitOk;
}

int TCliRun::UsbRegister()
{
    if (!PlayerDeviceRegisteredByUser()) {
        FTerminal.Error(QStringLiteral("the player's USB driver registers the player when it is plugged in: there is "
                                       "nothing to register here (vorlo-frim-cli usb list shows the registered "
                                       "players; --usb DEVICE uses another device for one run)"));
        return kExitUsage;
    }
    const QString device = DevicePathArgument(FCommand.Local);
    try {
        RegisterPlayerDevice(device);
    } catch (const std::exception& e) {
        FTerminal.Error(QStringLiteral("cannot register %1: %2").arg(device, OneLine(QString::fromLocal8Bit(e.what()))));
        return kExitFailed;
    }
    if (!QFileInfo::exists(device))
        FTerminal.Error(QStringLiteral("note: %1 does not exist now; a run can connect once the player's USB link "
                                       "appears there")
                            .arg(device));
    FTerminal.Out(QFile::encodeName(device) + '\n');
    return FTerminal.OutputFailed() ? kExitFailed : kExitOk;
}

} // namespace

int RunCliCommand(const vorlo::cli::TCliCommand& Command)
{
    TCliRun run(Command);
    return run.Exec();
}
