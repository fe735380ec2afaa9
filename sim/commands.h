#pragma once
// The commands of the player's shell. Each gets its arguments after expansion
// (args[0] is the command name) and returns its exit status.

#include "sim/shell.h"
#include "sim/simio.h"

#include <QByteArray>

#include <atomic>
#include <vector>

namespace vorlo::sim {

struct TSimCommandContext {
    TSimShell& Shell;
    TSimOutput& Out;
    TSimOutput& Err;
    int Input = -1; // standard input; -1 is the console, which gives nothing here
    const std::atomic<bool>* Cancel = nullptr;

    bool Cancelled() const { return Cancel && Cancel->load(); }
    // "program: message\n" on standard error.
    void Error(const char* program, const QByteArray& message) const;
};

using TSimCommandFunction = int (*)(TSimCommandContext& context, const std::vector<QByteArray>& args);

// nullptr for a name the player has no command for.
TSimCommandFunction FindSimCommand(const QByteArray& name);

int SimEcho(TSimCommandContext& context, const std::vector<QByteArray>& args);
int SimGrep(TSimCommandContext& context, const std::vector<QByteArray>& args);
int SimLs(TSimCommandContext& context, const std::vector<QByteArray>& args);
int SimCat(TSimCommandContext& context, const std::vector<QByteArray>& args);
int SimRm(TSimCommandContext& context, const std::vector<QByteArray>& args);
int SimMv(TSimCommandContext& context, const std::vector<QByteArray>& args);
int SimCp(TSimCommandContext& context, const std::vector<QByteArray>& args);

// Copies a regular file's bytes, keeping holes as holes (sparse audio files stay
// small). Returns 0 or errno.
int CopyFileData(int from, int to);

} // namespace vorlo::sim
