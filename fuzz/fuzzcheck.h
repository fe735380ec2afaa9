#pragma once
// The fuzz targets' check: a broken property aborts with what was compared, so
// libFuzzer keeps the input as a crash and the stack says which property broke.

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace vorlo::fuzz {

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line, const QByteArray& detail)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toPercentEncoding(" !\"#$&'()*+,/:;<=>?@[\\]^`{|}~").constData());
    std::abort();
}

inline QByteArray Detail() { return {}; }
inline QByteArray Detail(const QByteArray& text) { return text; }
inline QByteArray Detail(const QString& text) { return text.toUtf8(); }
inline QByteArray Detail(const char* text) { return QByteArray(text); }

} // namespace vorlo::fuzz

// FUZZ_CHECK(condition) or FUZZ_CHECK(condition, detail): detail is a
// QByteArray, QString or C string printed (percent-encoded) on failure.
#define FUZZ_CHECK(condition, ...)                                                                    \
    do {                                                                                              \
        if (!(condition))                                                                             \
            ::vorlo::fuzz::CheckFailed(#condition, __FILE__, __LINE__, ::vorlo::fuzz::Detail(__VA_ARGS__)); \
    } while (false)
