// syscfg: the configuration store from a shell.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/files.h"
#include "platform/syscfg.h"

namespace {

constexpr int exit_usage = 2;
constexpr const char* usage =
    "usage: syscfg get KEY\n"
    "       syscfg set KEY VALUE   (- reads the value from standard input)\n"
    "       syscfg list | save | reset\n";

bool get(std::string_view key) {
    const auto value = getsyscfg(key);
    return value && write_all(fileno(stdout), *value + "\n");
}

bool set(std::string_view key, std::string_view value) {
    if (value != "-")
        return setsyscfg(key, value);
    std::string typed;
    for (int c; (c = std::getchar()) != EOF;)
        typed += static_cast<char>(c);
    if (typed.ends_with('\n'))
        typed.pop_back();
    return !std::ferror(stdin) && setsyscfg(key, typed);
}

bool list() {
    const auto table = syscfg_list();
    if (!table)
        return false;
    for (const auto& [key, value] : *table) {
        const bool masked = syscfg_is_secret(key) && !value.empty();
        std::printf("%s=%s\n", key.c_str(), masked ? "********" : value.c_str());
    }
    return std::fflush(stdout) == 0;
}

int status(bool done) {
    return done ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    const auto is = [&](std::string_view command, size_t arguments) {
        return words.size() == arguments + 1 && words[0] == command;
    };
    if (is("get", 1))
        return status(get(words[1]));
    if (is("set", 2))
        return status(set(words[1], words[2]));
    if (is("list", 0))
        return status(list());
    if (is("save", 0))
        return status(syscfg_save());
    if (is("reset", 0))
        return status(syscfg_reset());
    std::fputs(usage, stderr);
    return exit_usage;
}
