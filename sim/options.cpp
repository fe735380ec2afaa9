/*
 * Turns an argument list into option letters with their values and the remaining operands, guided
 * by the caller's specification. Long options are reduced to their short letters, so callers ask
 * Has about one letter whichever form was typed. Parsing stops at the first mistake with Error
 * set, so callers check Error before using the rest.
 */
#include "sim/options.h"

#include <cstring>

namespace vorlo::sim {

bool TSimOptions::Has(char letter) const
{
    for (const auto& [given, value] : Given) {
        if (given == letter)
            return true;
    }
    return false;
}

TSimOptions ParseSimOptions(const std::vector<QByteArray>& args, const TSimOptionSpec& spec)
{
    TSimOptions result;
    bool optionsEnded = false;
    // args[0] is the command's own name.
    for (size_t i = 1; i < args.size(); ++i) {
        const QByteArray& arg = args[i];
        // A lone "-" is shorter than two characters and so becomes an operand.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            result.Operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg.startsWith("--")) {
            const qsizetype eq = arg.indexOf('=');
            // For "--almost=x" the '=' is at 8, so six characters from 2 on give "almost".
            const QByteArray name = arg.mid(2, eq < 0 ? -1 : eq - 2);
            char letter = 0;
            int candidates = 0;
            for (const auto& [longName, shortLetter] : spec.Long) {
                // An exact name wins over longer ones: with "all" and "almost-all", "--all" is
                // accepted while "--al" counts two candidates and is ambiguous.
                if (longName == name) {
                    letter = shortLetter;
                    candidates = 1;
                    break;
                }
                if (longName.startsWith(name)) {
                    letter = shortLetter;
                    ++candidates;
                }
            }
            if (candidates != 1) {
                result.Error = (candidates == 0 ? "unrecognized option '" : "option '") + arg
                    + (candidates == 0 ? "'" : "' is ambiguous");
                return result;
            }
            QByteArray value;
            if (std::strchr(spec.WithValue, letter)) {
                if (eq >= 0) {
                    value = arg.mid(eq + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    result.Error = "option '" + arg + "' requires an argument";
                    return result;
                }
            }
            result.Given.emplace_back(letter, value);
            continue;
        }
        for (qsizetype k = 1; k < arg.size(); ++k) {
            const char letter = arg[k];
            // strchr also finds the terminating null, so a null letter must be ruled out
            // separately.
            if (std::strchr(spec.Flags, letter) && letter != '\0') {
                result.Given.emplace_back(letter, QByteArray());
            } else if (std::strchr(spec.WithValue, letter) && letter != '\0') {
                QByteArray value;
                // The rest of the argument is the value, whatever letters it holds.
                if (k + 1 < arg.size()) {
                    value = arg.mid(k + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    result.Error = QByteArray("option requires an argument -- '") + letter + "'";
                    return result;
                }
                result.Given.emplace_back(letter, value);
                break;
            } else {
                result.Error = QByteArray("invalid option -- '") + letter + "'";
                return result;
            }
        }
    }
    return result;
}

} // namespace vorlo::sim
