#pragma once
// The tests' and benchmarks' way to the session's parts (the session
// befriends this struct): the reply dispatch, the console channel, the
// connection; and through them the state a test sets up or looks at. Header
// only, the same in every program that uses it.

#include "operations/filetransfer.h"
#include "operations/markerreply.h"
#include "session/operation.h"
#include "session/session.h"

#include <memory>

struct TVorloSessionAccess {
    static TReplyDispatch& dispatch(TVorloSession& s) { return s.FDispatch; }
    static TConsoleChannel& console(TVorloSession& s) { return s.FConsole; }
    static TTransferMode mode(TVorloSession& s) { return s.Mode(); }
    // The console text the next wait looks through.
    static const QByteArray& serialBuffer(TVorloSession& s) { return s.FConsole.SerialText(); }
    static void setSerialBuffer(TVorloSession& s, const QByteArray& Text) { s.FConsole.FSerialBuffer = Text; }
    // Command mode as the player's shell has it; nothing is typed for it.
    static bool& commandMode(TVorloSession& s) { return s.FConnection.FCommandMode; }
    static bool closed(TVorloSession& s) { return s.Closed(); }

    // The collector of a reply over USB the dispatch hands the batches to
    // now; null when none does.
    static std::shared_ptr<TMarkerCollector> collector(TVorloSession& s)
    {
        return std::dynamic_pointer_cast<TMarkerCollector>(s.FDispatch.Handler());
    }
    // The file transfer the dispatch hands the batches to now; null when none does.
    static std::shared_ptr<TFileTransfer> transfer(TVorloSession& s)
    {
        return std::dynamic_pointer_cast<TFileTransfer>(s.FDispatch.Handler());
    }
    static bool downloadOpen(TVorloSession& s)
    {
        const std::shared_ptr<TFileTransfer> t = transfer(s);
        return t && t->Open();
    }
    static bool downloadAwaitingMarker(TVorloSession& s)
    {
        const std::shared_ptr<TFileTransfer> t = transfer(s);
        return t && t->AwaitingMarker();
    }
    // Opens a download's local file (the Save dialog chooses it), as a
    // download does once its size marker has come back announcing Size bytes.
    static void openDownload(TVorloSession& s, qint32 Size)
    {
        auto t = std::make_shared<TFileTransfer>(s.FView, SingleFileReporter(s.FView), QString(), false);
        t->AwaitSizeMarker();
        t->Take("vorlofrim" + QByteArray::number(Size) + ';');
        QString fileName;
        if (t->ChooseTarget(fileName) && t->OpenTarget(fileName))
            s.FDispatch.Expect(tmDownload, t);
    }
    // Runs Body as an operation of the session would: busy, with Cancel when
    // Cancellable, ended at its waits by closing.
    template <typename F>
    static void runAsOperation(TVorloSession& s, bool Cancellable, F Body)
    {
        s.RunOperation(Cancellable ? TOperationGate::ofCancellable : 0, [&](const TOperation&) { Body(); });
    }
};
