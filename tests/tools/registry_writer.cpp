// The crash test's writer: rewrites the crash test's settings through TRegistry
// in the current registry folder, all new, then all old, and so on, until it is
// killed (or for the number of rounds given). Prints "writing" once the first
// value is written, so the test knows the loop is running.

#include "tools/registry_writer_values.h"

#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : -1;
    const std::vector<vorlo::test::TCrashValue> values = vorlo::test::CrashValues();
    bool announced = false;
    try {
        for (long round = 0; rounds < 0 || round < rounds; ++round) {
            const bool useNew = round % 2 == 0;
            for (const vorlo::test::TCrashValue& value : values) {
                TRegistry registry(value.Root);
                if (!registry.OpenKey(value.Key, true)) {
                    std::fprintf(stderr, "cannot open %s\n", qPrintable(value.Key));
                    return 2;
                }
                if (value.IsString)
                    registry.WriteString(value.Name, useNew ? value.NewText : value.OldText);
                else
                    registry.WriteInteger(value.Name, useNew ? value.NewNumber : value.OldNumber);
                if (!announced) {
                    std::fputs("writing\n", stdout);
                    std::fflush(stdout);
                    announced = true;
                }
            }
        }
    } catch (const ERegistryException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}
