#pragma once
// The command-line tool: each command lives in its own file and registers itself.

#include <stdexcept>
#include <string>
#include <vector>

namespace tavorn::cli {

// Thrown for a bad command line: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    const char* usage; // one or more lines for --help
    int (*run)(const Args& args); // args exclude the command name; 0 on success
};

struct Registrar {
    explicit Registrar(const Command& c);
};
const std::vector<Command>& commands();

// Option parsing shared by the commands.
// Takes "--name VALUE" out of args; returns false when absent.
bool takeOption(Args& args, const std::string& name, std::string& value);
// Takes "--name" out of args; returns whether it was there.
bool takeFlag(Args& args, const std::string& name);
int parseInt(const std::string& text, int lo, int hi, const std::string& what);
// "WIDTHxHEIGHT", each side 1 to 30,000 and at most 268,435,456 pixels; UsageError otherwise.
void parseSize(const std::string& text, int& w, int& h);
// "de 1 a 30,000 pixels por lado e no máximo 268,435,456 pixels ao todo"
std::string sizeLimitsText();
// "RRGGBB" hex
struct RgbText { int r, g, b; };
RgbText parseColor(const std::string& text);
// Refuses leftover options or arguments.
void expectNoMore(const Args& args);

// The file a command is working on, named by failures that do not name one.
void noteFile(const std::string& path);
// One Portuguese line for any failure: our own messages as they are, running
// out of memory and everything else in words of our own naming the file.
std::string failureText(const std::exception& e);
std::string failureText(const std::exception& e, const std::string& file);

} // namespace tavorn::cli

#define TAVORN_CLI_CONCAT2(a, b) a##b
#define TAVORN_CLI_CONCAT(a, b) TAVORN_CLI_CONCAT2(a, b)
#define TAVORN_CLI_COMMAND(...) \
    static const ::tavorn::cli::Registrar TAVORN_CLI_CONCAT(tavornCliRegistrar, __LINE__)(::tavorn::cli::Command{__VA_ARGS__})
