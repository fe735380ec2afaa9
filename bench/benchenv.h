#pragma once
// What every bench program sets up before its application object: the
// offscreen platform unless another one is asked for, and throwaway folders
// for the settings and the runtime files, so that a bench never reads or
// writes the user's own.

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// scripts/run-bench.sh --quick sets VORLO_BENCH_QUICK: every program then
// runs once with its shortest setting that still goes through all it
// measures, a check that it works rather than figures to read.
inline bool BenchQuick()
{
    return qEnvironmentVariableIntValue("VORLO_BENCH_QUICK") != 0;
}
// A size, count or repetition: Full for figures, Quick for the check.
template <class T>
T BenchSize(T Full, T Quick)
{
    return BenchQuick() ? Quick : Full;
}

class TBenchEnvironment {
public:
    TBenchEnvironment()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("VORLO_FRIM_REGISTRY_DIR", QFile::encodeName(FRegistryDir.path()));
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntimeDir.path()));
    }
    QString RegistryPath() const { return FRegistryDir.path(); }

private:
    QTemporaryDir FRegistryDir;
    QTemporaryDir FRuntimeDir;
};

// The main of a program made of Google Benchmark benchmarks on a window.
inline int RunWindowBenchmarks(int argc, char** argv)
{
    TBenchEnvironment environment;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
