#pragma once
// Replies framed by markers. An operation echoes an opening marker to
// /dev/usb (where it has one), types its working commands with their output
// redirected there, and echoes a closing marker; each command is typed only
// once the one before has prompted, so the player sends it all back over USB
// in that order, and the closing marker last. The title search, the size
// query, the tag file of one item and config.ini (and its read-back) run this
// one sequence, each with a collector of its reply.

#include "session/dispatch.h"
#include "session/transfermode.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct TOperation;

// Collects a reply over USB up to its closing marker. The marker is looked for
// anywhere in all that came, so one split between two batches is found once
// its second part is in; a reply whose end has a stricter form (the marker on
// a line of its own) gives the collector its own way to find it. The batch
// that completes the reply tells the dispatch (the mode changes before the
// next batch) and OnComplete, which takes the reply apart; the operation asks
// Complete.
class TMarkerCollector : public TReplyHandler {
public:
    enum TForm {
        rfLines,      // text lines: line feeds become CR LF; the batch that brings the end is kept whole
        rfBytes,      // bytes as they came; the reply ends before the marker
        rfBytesWhole, // bytes as they came; the batch that brings the end is kept whole
    };
    // Where the reply's end begins in Reply, the bytes before Searched
    // having been searched already without a match; -1 while it has not come.
    using TEndFinder = std::function<qsizetype(const QByteArray& Reply, qsizetype Searched)>;

    TMarkerCollector(QByteArray Marker, TForm Form, std::function<void(const QByteArray& Reply)> OnComplete = {},
                     TEndFinder FindEnd = {});

    bool Take(const QByteArray& Data) override;
    const QByteArray& Marker() const { return FMarker; }
    bool Complete() const { return FComplete; }
    // What came so far; once complete, the whole reply.
    const QByteArray& Reply() const { return FReply; }

private:
    QByteArray FMarker;
    TForm FForm;
    std::function<void(const QByteArray&)> FOnComplete;
    TEndFinder FFindEnd;
    QByteArray FReply;
    bool FComplete = false;
};

// One working command of a marker sequence.
struct TReplyCommand {
    QByteArray Line;
    QString Detail;  // the status detail while it runs; a null text leaves the status as it is
    int Factor = 1;  // 2 for commands known to take long
    bool Cat = false; // a cat to /dev/usb: its prompt is still awaited after a Cancel
};

// A marker sequence: the status action of all its steps, the mode its reply
// comes in and the mode once it is complete, the opening marker (empty: none)
// and the working commands. The closing echo is the collector's marker.
struct TMarkerReply {
    QString Action;
    TTransferMode Mode = tmIdle;
    TTransferMode Then = tmIdle;
    QByteArray Start;
    QString StartDetail = QStringLiteral("Init");
    QList<TReplyCommand> Commands;
    QString FinishDetail = QStringLiteral("Finishing"); // null: the status stays
    // Told the index of each working command before it is typed (a reply's
    // progress names the command whose output it counts).
    std::function<void(qsizetype Index)> OnCommand;
};

namespace vorlo {

// Installs Collector for the sequence's mode before anything is typed, types
// the opening echo, the working commands and the closing echo, each awaited,
// and waits for the closing echo's prompt and the closing marker in one wait:
// the prompt travels on the console, the reply over USB, and either can come
// first. False when the operation stopped on the way (a wait the user gave up
// goes on); whether the reply is complete, Collector says. A reply that comes
// after the operation has ended still reaches Collector, until another
// operation installs its own.
bool RunMarkerReply(const TOperation& Op, const TMarkerReply& Sequence,
                    const std::shared_ptr<TMarkerCollector>& Collector);

} // namespace vorlo
