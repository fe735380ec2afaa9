#pragma once
// What an operation is made of, as the session hands it over while the
// operation runs: the gate that says whether it goes on, the console channel
// and the steps on it, the wait, the reply dispatch, the links' state, the
// view and the file list. An operation reaches nothing else of the session.

#include <QString>

class TConnection;
class TConsoleChannel;
class TConsoleSteps;
class TFileListModel;
class TOperationGate;
class TReplyDispatch;
class TSessionView;
class TWaiter;

struct TOperation {
    TOperationGate& Gate;
    TConsoleChannel& Console;
    TConsoleSteps& Steps;
    TWaiter& Waits;
    TReplyDispatch& Replies;
    const TConnection& Links;
    TSessionView& View;
    TFileListModel& FileList;

    void SetStatus(const QString& Action, const QString& Detail) const;
    // An operation that stopped early: whatever the player still sends for
    // it goes nowhere, and the status bar says why it stopped.
    void EndStopped(const QString& Action) const;
};
