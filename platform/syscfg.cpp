#include "platform/syscfg.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace {

constexpr std::string_view factory_file = "/etc/syscfg.default";
constexpr std::string_view saved_file = "/etc/syscfg";
constexpr std::string_view live_file = "/var/run/syscfg";
constexpr std::string_view lock_file = "/var/run/syscfg.lock";
constexpr std::string_view apply_program = "/usr/bin/syscfg-apply";
constexpr mode_t owner_only = 0600;

bool failed(const char* action, const std::string& path) {
    std::fprintf(stderr, "syscfg: cannot %s %s: %s\n", action, path.c_str(), std::strerror(errno));
    return false;
}

// The first of the files that exists. One that exists and cannot be read is a failure: falling
// back would let the next writer replace the user's settings by older ones.
std::optional<std::string> read_first(std::initializer_list<std::string_view> files) {
    for (const std::string_view file : files) {
        const std::string path = ata_path(file);
        if (auto content = read_file(path))
            return content;
        if (errno != ENOENT) {
            failed("read", path);
            return std::nullopt;
        }
    }
    return "";
}

std::optional<std::string> read_live() {
    return read_first({live_file, saved_file, factory_file});
}

template <typename Visit>
void for_each_setting(std::string_view content, Visit visit) {
    for (; !content.empty(); content = after(content, '\n')) {
        const std::string_view row = before(before(content, '\n'), '\r');
        if (contains(row, "="))
            visit(before(row, '='), after(row, '='));
    }
}

std::optional<syscfg_table> parse(const std::optional<std::string>& content) {
    if (!content)
        return std::nullopt;
    syscfg_table table;
    for_each_setting(*content, [&](auto key, auto value) { table[std::string(key)] = value; });
    return table;
}

bool store(std::string_view file, const syscfg_table& table) {
    std::string content;
    for (const auto& [key, value] : table)
        content.append(key).append("=").append(value).append("\n");
    const std::string path = ata_path(file);
    // The live settings end with the power anyway, and a port should not wait for the disk.
    const outlasts mishap = file == live_file ? outlasts::crash : outlasts::power_cut;
    return (make_parent_folders(path) && replace_file(path, content, owner_only, mishap)) ||
           failed("write", path);
}

// Runs `change` on the live settings while no other writer can.
template <typename Change>
bool with_lock(Change change) {
    const std::string path = ata_path(lock_file);
    make_parent_folders(path);
    const unique_fd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, owner_only));
    if (!lock || retry_interrupted([&] { return ::flock(lock.get(), LOCK_EX); }) != 0)
        return failed("lock", path);
    auto live = syscfg_list();
    return live && change(*live);
}

bool is_published(const syscfg_table::value_type& setting) {
    return setting.first.starts_with('@');
}

} // namespace

std::optional<syscfg_table> syscfg_list() {
    return parse(read_live());
}

std::optional<std::string> getsyscfg(std::string_view key) {
    std::optional<std::string> found;
    for_each_setting(read_live().value_or(""), [&](auto name, auto value) {
        if (name == key)
            found = value;
    });
    return found;
}

bool setsyscfg(std::string_view key, std::string_view value) {
    if (key.empty() || key.find_first_of("=\r\n") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos) {
        std::fprintf(stderr, "syscfg: refused \"%s\": empty key, '=' in the key, or a line break\n",
                     blank_controls(before(key, '=')).c_str());
        return false;
    }
    return with_lock([&](syscfg_table& live) {
        live[std::string(key)] = value;
        return store(live_file, live);
    });
}

bool syscfg_apply() {
    const std::string path = ata_path(apply_program);
    return ::access(path.c_str(), F_OK) != 0 || start_program(path, {"syscfg-apply"}) ||
           failed("start", path);
}

bool syscfg_save() {
    return with_lock([](syscfg_table& live) {
        std::erase_if(live, is_published);
        return store(saved_file, live);
    });
}

bool syscfg_reset() {
    return with_lock([](const syscfg_table& live) {
        auto factory = parse(read_first({factory_file}));
        if (!factory)
            return false;
        for (const auto& setting : live) {
            if (is_published(setting))
                (*factory)[setting.first] = setting.second;
        }
        const std::string saved = ata_path(saved_file);
        return (remove_file(saved) || failed("remove", saved)) && store(live_file, *factory);
    });
}

bool syscfg_is_secret(std::string_view key) {
    // Not every key that ends in _KEY is a secret: FUNC_KEY names the function key.
    return contains(key, "PASSW") || contains(key, "SECRET") || key == "SIP_FAST_KEY";
}
