#pragma once
// Command options the way GNU getopt reads them: bundled short options
// ("-lQ"), values attached or in the next argument ("-epat", "-e pat"), long
// options and their unambiguous prefixes, options after operands, "--" ending
// the options and "-" as an operand.

#include <QByteArray>

#include <map>
#include <vector>

namespace vorlo::sim {

struct TSimOptionSpec {
    const char* Flags = "";      // short options without a value
    const char* WithValue = "";  // short options that take a value
    std::map<QByteArray, char> Long; // long name -> the short letter it stands for
};

struct TSimOptions {
    std::vector<std::pair<char, QByteArray>> Given; // in order; the value is empty for flags
    std::vector<QByteArray> Operands;
    QByteArray Error; // getopt's message without the program name, e.g. "invalid option -- 'z'"

    bool Has(char letter) const;
};

TSimOptions ParseSimOptions(const std::vector<QByteArray>& args, const TSimOptionSpec& spec);

} // namespace vorlo::sim
