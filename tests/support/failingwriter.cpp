// A file writer whose disk gives out; see failingwriter.h.

#include "support/failingwriter.h"

namespace vorlo::test {

namespace {

// The platform's writer, which records what it opens and, when Fails, gives out.
class TFailingFile final : public TLocalFile {
public:
    TFailingFile(bool Fails, qint64 FailAfter, long SystemCode, QStringList& Opened, qint64& OfferedAfterFailure)
        : FReal(vorlo::NewPlatformLocalFile())
        , FFails(Fails)
        , FLeft(FailAfter)
        , FSystemCode(SystemCode)
        , FOpened(Opened)
        , FOfferedAfterFailure(OfferedAfterFailure)
    {
    }

    TFileError Open(const QString& Path) override
    {
        FOpened.append(Path);
        return FReal->Open(Path);
    }

    TFileError Write(const char* Data, qint64 Size) override
    {
        if (!FFails)
            return FReal->Write(Data, Size);
        if (FFailed) {
            FOfferedAfterFailure += Size;
            return vorlo::FileErrorOf(FSystemCode);
        }
        if (Size <= FLeft) {
            FLeft -= Size;
            return FReal->Write(Data, Size);
        }
        // The short write: what still fits goes to the file, then the rest fails.
        if (const TFileError error = FReal->Write(Data, FLeft); error.Failed())
            return error;
        FFailed = true;
        return vorlo::FileErrorOf(FSystemCode);
    }

    TFileError Close() override { return FReal->Close(); }

private:
    std::unique_ptr<TLocalFile> FReal;
    bool FFails;
    qint64 FLeft;
    long FSystemCode;
    QStringList& FOpened;
    qint64& FOfferedAfterFailure;
    bool FFailed = false;
};

} // namespace

ScopedFailingWriter::ScopedFailingWriter(int FailingFile, qint64 FailAfter, long SystemCode)
    : FState(std::make_unique<TState>(TState { FailingFile, FailAfter, SystemCode, {} }))
{
    // The writers live no longer than the test's run, and this no shorter.
    TState* state = FState.get();
    vorlo::SetLocalFileFactory([state]() -> std::unique_ptr<TLocalFile> {
        ++state->Made;
        return std::make_unique<TFailingFile>(state->Made == state->FailingFile, state->FailAfter, state->SystemCode,
                                              state->Opened, state->OfferedAfterFailure);
    });
}

ScopedFailingWriter::~ScopedFailingWriter()
{
    vorlo::SetLocalFileFactory({});
}

} // namespace vorlo::test
