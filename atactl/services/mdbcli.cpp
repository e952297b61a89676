#include "services/mdbcli.h"

#include <poll.h>

#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace atactl {
namespace {

constexpr size_t longest_answer = 512;
constexpr milliseconds patience = 3s;

unique_fd mdb_connect() {
    unique_fd service = open_socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK);
    if (!service || !connect_path(service.get(), ata_path("/tmp/mdb.str"))) {
        ATA_SYS_ERROR();
        service.reset();
    }
    return service;
}

// Everything until the service closes the connection, or `limit` bytes have come.
std::optional<bytes> receive_data(int service, size_t limit) {
    const time_point deadline = monotonic_now() + patience;
    bytes answer(limit);
    size_t size = 0;
    while (size < limit) {
        pollfd watched{service, POLLIN, 0};
        errno = ETIMEDOUT;
        const ssize_t got = ::poll(&watched, 1, poll_timeout(time_until(deadline))) > 0
                                ? ::read(service, &answer[size], limit - size)
                                : -1;
        if (got == 0)
            break;
        if (got > 0) {
            size += got;
        } else if (errno != EAGAIN && errno != EINTR) {
            ATA_SYS_ERROR();
            return std::nullopt;
        }
    }
    answer.resize(size);
    return answer;
}

std::optional<bytes> ask(const std::string& request, size_t limit = longest_answer) {
    const unique_fd service = mdb_connect();
    if (!service || !write_all(service.get(), request)) {
        ATA_FAILED();
        return std::nullopt;
    }
    return receive_data(service.get(), limit);
}

bool receive_ack(const std::optional<bytes>& answer) {
    if (!answer)
        return false;
    if (*answer == bytes{'0'})
        return true;
    if (answer->empty()) {
        errno = ECONNRESET;
        ATA_SYS_ERROR();
    } else {
        ATA_FAILED();
    }
    return false;
}

bool ask_for_ack(const std::string& request) {
    return receive_ack(ask(request, 1));
}

std::optional<int> ask_for_number(const std::string& request) {
    const auto answer = ask(request);
    if (!answer || answer->empty())
        return std::nullopt;
    return to_int(as_text(*answer));
}

} // namespace

bool mdb_create(const std::string& db, const std::string& text) {
    return ask_for_ack(strfmt("%s c %s\n", db.c_str(), text.c_str()));
}

bool mdb_add(const std::string& db, byte_view record) {
    return ask_for_ack(strfmt("%s a ", db.c_str()).append(as_text(record)).append("\n"));
}

bool mdb_delete(const std::string& db, int record_number) {
    return ask_for_ack(strfmt("%s d %d\n", db.c_str(), record_number));
}

bool mdb_update(const std::string& db, int record_number, byte_view record) {
    return ask_for_ack(strfmt("%s u %d ", db.c_str(), record_number).append(as_text(record)));
}

std::optional<int> mdb_search(const std::string& db, const std::string& field,
                              const std::string& text) {
    return ask_for_number(strfmt("%s s %s %s\n", db.c_str(), field.c_str(), text.c_str()));
}

std::optional<int> mdb_getRecordNo(const std::string& db) {
    return ask_for_number(strfmt("%s n \n", db.c_str()));
}

std::optional<int> mdb_getRecordNoByIndex(const std::string& db, const std::string& text,
                                          int index) {
    return ask_for_number(strfmt("%s c %s %d\n", db.c_str(), text.c_str(), index));
}

std::optional<bytes> mdb_getRecordByIndex(const std::string& db, const std::string& text,
                                          int index) {
    return ask(strfmt("%s g %s %d\n", db.c_str(), text.c_str(), index));
}

std::optional<bytes> mdb_getRecord(const std::string& db, int index) {
    return ask(strfmt("%s r %d\n", db.c_str(), index));
}

std::optional<std::vector<std::string>> parse_mdb_record(byte_view record, size_t most_fields) {
    std::vector<std::string> fields;
    byte_reader in(record.first(record.empty() ? 0 : record.size() - 1)); // less its end mark
    while (in.remaining() > 0 && fields.size() < most_fields) {
        const size_t size = in.le16();
        fields.push_back(in.text(size));
    }
    if (!in.ok())
        return std::nullopt;
    return fields;
}

} // namespace atactl
