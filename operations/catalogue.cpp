// The catalogue: every audio file of both disks with its size and every tag
// line of its tag file, from a handful of commands whatever the library's
// size. The reply is kept whole and taken apart once its closing marker line
// has come; a complete catalogue replaces the one kept between runs, and a
// stopped one leaves that as it was.

#include "operations/catalog.h"
#include "operations/catalogstore.h"
#include "operations/markerreply.h"
#include "operations/pullplan.h"
#include "session/operation.h"
#include "session/session.h"
#include "session/sessionview.h"

namespace {

const QString kAction = QStringLiteral("Reading Catalogue");

// The catalogue's reply, which says in the status bar how much of it has
// come: the command whose output arrives and the bytes so far ("Drive0 tags,
// 1.2 MB so far"), told again only when the figure changes.
class TCatalogueReply : public TMarkerCollector {
public:
    explicit TCatalogueReply(TSessionView& View)
        : TMarkerCollector(vorlo::kCatalogFinished, TMarkerCollector::rfBytesWhole, {}, vorlo::FindCatalogEnd)
        , FView(View)
    {
    }
    // The command whose output comes now ("Drive0 tags").
    QString Step;

    bool Take(const QByteArray& Data) override
    {
        const bool complete = TMarkerCollector::Take(Data);
        const QString shown = vorlo::ByteCountText(Reply().size());
        if (!complete && !Step.isEmpty() && shown != FShown) {
            FShown = shown;
            FView.ShowStatus(kAction, QStringLiteral("%1, %2 so far").arg(Step, shown));
        }
        return complete;
    }

private:
    TSessionView& FView;
    QString FShown;
};

TMarkerReply CatalogSequence(const std::shared_ptr<TCatalogueReply>& Reply)
{
    TMarkerReply sequence;
    sequence.Action = kAction;
    sequence.Mode = tmCatalog;
    sequence.Start = vorlo::kCatalogStart;
    // The marker echoes come from the sequence itself: the first and the
    // last of the catalogue's commands are left to it.
    const QList<vorlo::TCatalogStep> steps = vorlo::CatalogSteps();
    for (qsizetype i = 1; i + 1 < steps.size(); ++i)
        sequence.Commands.append({ steps[i].Command, steps[i].Detail, steps[i].WaitFactor });
    // "Drive0 tags (Could take a while)" names its output "Drive0 tags".
    sequence.OnCommand = [Reply, steps](qsizetype Index) {
        Reply->Step = steps[Index + 1].Detail.section(QStringLiteral(" ("), 0, 0);
    };
    return sequence;
}

void RunReadCatalog(const TOperation& Op, std::optional<vorlo::TSavedCatalog>& Catalog)
{
    vorlo::TSavedCatalog read;
    read.ReadAt = QDateTime::currentDateTimeUtc();
    const auto reply = std::make_shared<TCatalogueReply>(Op.View);
    if (!vorlo::RunMarkerReply(Op, CatalogSequence(reply), reply)) {
        Op.EndStopped(kAction);
        return;
    }
    // A complete reply has both marker lines: the closing one ended it, and
    // the opening one was echoed before any command ran.
    const std::optional<QByteArrayView> body = vorlo::CatalogReplyBody(reply->Reply());
    if (!body) {
        Op.SetStatus(kAction, QStringLiteral("No opening marker in the reply"));
        return;
    }
    read.Entries = vorlo::ParseCatalog(*body);
    QString error;
    if (!vorlo::SaveCatalog(read, vorlo::CatalogFilePath(), &error))
        Op.View.ShowError(QStringLiteral("The catalogue was read, but could not be kept for the next start:\n%1")
                              .arg(error));
    Catalog = std::move(read);
    Op.SetStatus(QStringLiteral("Waiting for Command"), QString());
}

} // namespace

bool TVorloSession::ReadCatalog(std::optional<vorlo::TSavedCatalog>& Catalog)
{
    Catalog.reset();
    if (Busy())
        return false;
    if (!CommandMode()) {
        FView.ShowMessage(QStringLiteral("Must be in command mode first..."));
        return true;
    }
    return RunOperation(TOperationGate::ofDeviceOperation, [&Catalog](const TOperation& Op) {
        RunReadCatalog(Op, Catalog);
    });
}
