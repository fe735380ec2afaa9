#include "session/dispatch.h"

void TReplyDispatch::VorloUSBDataReceived(const QByteArray& TheData)
{
    // tmConfigUpload, tmClosing, and tmIdle while no download awaits its size
    // marker: the batch is dropped.
    if (!FHandler)
        return;
    // Kept alive while it takes the batch, whatever it installs meanwhile.
    const std::shared_ptr<TReplyHandler> handler = FHandler;
    if (handler->Take(TheData) && FHandler == handler) {
        FHandler.reset();
        FMode = FThen;
    }
}

void TReplyDispatch::Expect(TTransferMode Mode, std::shared_ptr<TReplyHandler> Handler, TTransferMode Then)
{
    if (FMode == tmClosing)
        return;
    FMode = Mode;
    FHandler = std::move(Handler);
    FThen = Then;
}

void TReplyDispatch::Drop(TTransferMode Mode)
{
    if (FMode == tmClosing)
        return;
    FMode = Mode;
    FHandler.reset();
}

void TReplyDispatch::Withdraw(const TReplyHandler& Handler)
{
    if (FHandler.get() == &Handler)
        Drop(tmIdle);
}

void TReplyDispatch::Close()
{
    FMode = tmClosing;
    FHandler.reset();
}
