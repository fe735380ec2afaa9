/*
 * Types a sequence of console commands and gathers what they send over USB until a closing marker
 * arrives. RunMarkerReply registers the collector first, then types; incoming batches go to Take,
 * while the last step polls Complete. The closing echo is built from the collector's own marker,
 * so the text typed and the text searched for cannot differ.
 */
#include "operations/markerreply.h"

#include "platform/bytes.h"
#include "session/operation.h"
#include "session/steps.h"

TMarkerCollector::TMarkerCollector(QByteArray Marker, TForm Form, std::function<void(const QByteArray&)> OnComplete,
                                   TEndFinder FindEnd)
    : FMarker(std::move(Marker))
    , FForm(Form)
    , FOnComplete(std::move(OnComplete))
    , FFindEnd(std::move(FindEnd))
{
}

bool TMarkerCollector::Take(const QByteArray& Data)
{
    // Later batches neither grow the finished reply nor run OnComplete again.
    if (FComplete)
        return true;
    // Taken before the append and from FReply, since converted line feeds make it longer than the
    // raw data.
    const qsizetype searched = FReply.size();
    FReply.append(FForm == rfLines ? vorlo::LineFeedsToCrLf(Data) : Data);
    const qsizetype at = FFindEnd ? FFindEnd(FReply, searched) : vorlo::FindInNewBytes(FReply, searched, FMarker);
    if (at < 0)
        return false;
    // With marker "END", "abcEND" is cut at 3 to "abc".
    if (FForm == rfBytes)
        FReply.truncate(at);
    // Set before the callback, which may ask Complete.
    FComplete = true;
    if (FOnComplete)
        FOnComplete(FReply);
    return true;
}

namespace {

// echo "<Marker>" > /dev/usb
QByteArray MarkerEcho(const QByteArray& Marker)
{
    return "echo \"" + Marker + "\" > /dev/usb";
}

} // namespace

namespace vorlo {

bool RunMarkerReply(const TOperation& Op, const TMarkerReply& Sequence,
                    const std::shared_ptr<TMarkerCollector>& Collector)
{
    Op.Replies.Expect(Sequence.Mode, Collector, Sequence.Then);
    TConsoleSteps& steps = Op.Steps;
    bool going = Sequence.Start.isEmpty()
        || steps.Step(MarkerEcho(Sequence.Start), Sequence.Action, Sequence.StartDetail, 1);
    for (qsizetype index = 0; index < Sequence.Commands.size(); ++index) {
        const TReplyCommand& command = Sequence.Commands[index];
        if (!going)
            break;
        if (Sequence.OnCommand)
            Sequence.OnCommand(index);
        // A cat ignores Factor.
        if (command.Cat)
            going = steps.CatStep(command.Line, Sequence.Action, command.Detail);
        else if (command.Detail.isNull())
            going = steps.Command(command.Line, command.Factor);
        else
            going = steps.Step(command.Line, Sequence.Action, command.Detail, command.Factor);
    }
    // The lambda's copy of the pointer keeps the collector alive while the step can still ask it.
    return going
        && steps.ReplyStep(MarkerEcho(Collector->Marker()), Sequence.Action, Sequence.FinishDetail,
                           Collector->Marker(), [Collector] { return Collector->Complete(); });
}

} // namespace vorlo
