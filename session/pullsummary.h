#pragma once
// What a run of many downloads did: the end box of the window and the
// summary of the command line.

#include "platform/localfile.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TPullFailure {
    QString Name;   // the local file's name
    QString Reason; // why it did not arrive, in a few words
};

struct TPullSummary {
    QString Folder;           // where the run put its files
    int Downloaded = 0;
    int Skipped = 0;          // present already with the announced size
    QList<TPullFailure> Failed; // a file that failed, also the one a full disk cut (no NAME.part stays)
    QList<TPullFailure> Stopped; // cut short by a Cancel or a lost link, not at fault: NAME.part stays
    QStringList SizeUnknown;  // still "TBA": not tried
    bool Cancelled = false;   // the user's Cancel ended the run
    bool LinkLost = false;    // a lost link ended the run
    int NotStarted = 0;       // files the run did not reach because it ended early
    // The local disk or folder ended the run (full, read-only, failing,
    // gone): why, and in DiskStopText the words for a person, naming the
    // folder. The file it cut is in Failed. Kind feNone otherwise.
    TFileError DiskStop;
    QString DiskStopText;
};
