// The registry store survives a writer killed at any point: after each SIGKILL
// the .reg files parse, every value is in its old or its new state, and the
// next writer is neither blocked by the dead one's lock nor tripped by its
// half-written temporary file.

#include "platform/regfile.h"
#include "platform/registry.h"

#include "support/support.h"
#include "tools/registry_writer_values.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using vorlo::test::CrashValues;
using vorlo::test::TCrashValue;

enum class TState { stOld, stNew, stOther };

// Parses the root's file as it is on disk; a failure names the file and line.
std::optional<TRegFile> ReadRoot(const vorlo::test::ScopedRegistryDir& dir, TRootKey root)
{
    const QString name = RootKeyName(root);
    TRegParseResult parsed = ParseRegFile(dir.readFile(name), name);
    EXPECT_TRUE(parsed.Ok) << name.toStdString() << ".reg, line " << parsed.ErrorLine << ": "
                           << parsed.Error.toStdString() << "\n" << dir.readFile(name).toStdString();
    if (!parsed.Ok)
        return std::nullopt;
    return std::move(parsed.File);
}

TState StateOf(const TRegFile& file, const TCrashValue& value)
{
    const TRegFileEntry* entry = file.FindValue(NormalizeRegPath(value.Key), value.Name);
    if (!entry)
        return TState::stOther;
    if (value.IsString) {
        if (entry->Kind != TRegistryBackend::TValueKind::vkString)
            return TState::stOther;
        return entry->Text == value.OldText ? TState::stOld : entry->Text == value.NewText ? TState::stNew : TState::stOther;
    }
    if (entry->Kind != TRegistryBackend::TValueKind::vkInteger)
        return TState::stOther;
    return entry->Number == quint32(value.OldNumber) ? TState::stOld
        : entry->Number == quint32(value.NewNumber)  ? TState::stNew
                                                     : TState::stOther;
}

void WriteAllValues(bool useNew)
{
    for (const TCrashValue& value : CrashValues()) {
        TRegistry registry(value.Root);
        ASSERT_TRUE(registry.OpenKey(value.Key, true));
        if (value.IsString)
            registry.WriteString(value.Name, useNew ? value.NewText : value.OldText);
        else
            registry.WriteInteger(value.Name, useNew ? value.NewNumber : value.OldNumber);
    }
}

// Counts, per value, how often it was found old and new; fails on anything else.
struct TTally {
    int Old = 0;
    int New = 0;
};

void CheckValues(const vorlo::test::ScopedRegistryDir& dir, std::vector<TTally>& tally, const std::string& when)
{
    const std::optional<TRegFile> user = ReadRoot(dir, TRootKey::HKEY_CURRENT_USER);
    const std::optional<TRegFile> machine = ReadRoot(dir, TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(user && machine) << when;
    const std::vector<TCrashValue> values = CrashValues();
    for (size_t i = 0; i < values.size(); ++i) {
        const TRegFile& file = values[i].Root == TRootKey::HKEY_CURRENT_USER ? *user : *machine;
        const TState state = StateOf(file, values[i]);
        ASSERT_NE(state, TState::stOther) << when << ": " << values[i].Name.toStdString() << " is neither old nor new";
        ++(state == TState::stOld ? tally[i].Old : tally[i].New);
    }
}

int StaleTemporaryFiles(const vorlo::test::ScopedRegistryDir& dir)
{
    return int(QDir(dir.path()).entryList({ QStringLiteral("*.tmp") }, QDir::Files | QDir::Hidden).size());
}

TEST(CrashSafeRegistry, WriterProgramWritesBothValueSets)
{
    const vorlo::test::ScopedRegistryDir dir;
    std::vector<TTally> tally(CrashValues().size());
    for (const int rounds : { 1, 2 }) {
        QProcess writer;
        writer.start(QStringLiteral(VORLO_REGISTRY_WRITER_PATH), { QString::number(rounds) });
        ASSERT_TRUE(writer.waitForFinished(60000));
        ASSERT_EQ(writer.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        CheckValues(dir, tally, "after " + std::to_string(rounds) + " rounds");
    }
    // One round leaves every value new, two rounds every value old again.
    for (const TTally& t : tally) {
        EXPECT_EQ(t.New, 1);
        EXPECT_EQ(t.Old, 1);
    }
    EXPECT_EQ(StaleTemporaryFiles(dir), 0);
}

TEST(CrashSafeRegistry, KilledWriterLeavesEveryValueOldOrNew)
{
    const vorlo::test::ScopedRegistryDir dir;
    WriteAllValues(false);
    ASSERT_FALSE(HasFailure());

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 30);
    std::vector<TTally> tally(CrashValues().size());
    constexpr int Kills = 50;

    for (int kill = 0; kill < Kills; ++kill) {
        const std::string when = "after kill " + std::to_string(kill + 1);
        QProcess writer;
        writer.start(QStringLiteral(VORLO_REGISTRY_WRITER_PATH));
        ASSERT_TRUE(writer.waitForStarted(20000)) << writer.errorString().toStdString();
        // Its first value is written; the loop goes on until the kill.
        while (!writer.canReadLine()) {
            ASSERT_EQ(writer.state(), QProcess::Running) << writer.readAllStandardError().toStdString();
            ASSERT_TRUE(writer.waitForReadyRead(20000)) << "the writer never wrote its first value";
        }
        QThread::msleep(delayMs(random));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(20000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "the writer ended by itself: "
                                                            << writer.readAllStandardError().toStdString();

        CheckValues(dir, tally, when);
        if (HasFatalFailure())
            return;

        // The next writer gets the lock at once (a dead writer's flock is gone)
        // and its change lands despite any temporary file left behind.
        TRegistry probe;
        ASSERT_TRUE(probe.OpenKey(QStringLiteral("Software\\Marvolen\\vorloFrim\\CrashProbe"), true)) << when;
        ASSERT_NO_THROW(probe.WriteInteger(QStringLiteral("Kill"), kill)) << when;
        EXPECT_EQ(probe.ReadInteger(QStringLiteral("Kill")), kill) << when;
    }
    // Leftover temporary files are allowed (they are never read); report how many.
    RecordProperty("stale_temporary_files", StaleTemporaryFiles(dir));
    CheckValues(dir, tally, "at the end");

    // The kills landed at different points of the loop: values were seen in both states.
    int seenOld = 0;
    int seenNew = 0;
    for (const TTally& t : tally) {
        seenOld += t.Old;
        seenNew += t.New;
    }
    EXPECT_GT(seenOld, 0);
    EXPECT_GT(seenNew, 0);
}

} // namespace
