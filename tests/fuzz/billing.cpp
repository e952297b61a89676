// A datagram from the billing server's host, into a running client of each protocol version.
#include "check.h"
#include "platform/syscfg.h"
#include "services/bill.h"
#include "support/temp_root.h"

using namespace atactl;

namespace {

constexpr uint32_t loopback = 0x7F000001;

std::vector<std::unique_ptr<bill>> clients;
unique_fd server;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const temp_root root;
    root.write("/etc/syscfg", "BILLING_SUPPORT=1\nBILLING_SVR=127.0.0.1\n");
    for (const int version : {1, 2}) {
        setsyscfg("BILLING_VERSION", std::to_string(version));
        clients.push_back(
            bill_create({version, [](const char*) {}, [] { return true; }, [] { return "200"; }}));
        check(clients.back() != nullptr);
    }
    server = open_socket(AF_INET, SOCK_DGRAM);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& client : clients) {
        const endpoint port{loopback, local_endpoint(client->socket.get()).value().port};
        check(send_datagram(server.get(), {data, size}, port));
    }
    app_run_once(0ms);
    return 0;
}
