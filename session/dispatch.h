#pragma once
// The reply dispatch: what arriving USB bytes currently mean (the transfer
// mode FMode) and who takes them (the handler the running operation installed
// for its mode). The bytes carry no framing of their own, so each batch goes
// to the handler of the mode at that moment, and to it alone. The only writer
// of FMode: operations and handlers ask it to change.

#include "session/transfermode.h"

#include <QByteArray>

#include <memory>

// What an operation installs to take the batches of its mode: a collector of
// a reply up to its closing marker, a download's sink. It says itself when its
// reply is complete, to its operation and to the dispatch.
class TReplyHandler {
public:
    virtual ~TReplyHandler() = default;
    // One batch; true when it completes the reply (the mode then changes
    // before the next batch).
    virtual bool Take(const QByteArray& Data) = 0;
};

class TReplyDispatch {
public:
    TTransferMode Mode() const { return FMode; }
    // The handler that takes the batches now; null while they are dropped.
    const std::shared_ptr<TReplyHandler>& Handler() const { return FHandler; }

    // Routes one batch to the handler of the current mode. A handler that
    // completes its reply changes the mode for the next batch only; the rest
    // of its batch is not routed again.
    void VorloUSBDataReceived(const QByteArray& TheData);

    // From now on every batch goes to Handler, in Mode, until it completes
    // its reply; the mode is then Then. Set before the command whose output
    // the reply is, so no reply can come first. It takes over from whatever
    // an earlier operation left behind.
    void Expect(TTransferMode Mode, std::shared_ptr<TReplyHandler> Handler, TTransferMode Then = tmIdle);
    // Every batch is dropped, in Mode.
    void Drop(TTransferMode Mode);
    // Handler is done before its reply is complete (a stopped download):
    // when it takes the batches, they are dropped from now on, in tmIdle.
    void Withdraw(const TReplyHandler& Handler);
    // The window closes: every later batch is dropped, for good.
    void Close();

private:
    TTransferMode FMode { tmIdle };
    std::shared_ptr<TReplyHandler> FHandler;
    TTransferMode FThen = tmIdle;
};
