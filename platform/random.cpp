#include "platform/random.h"

#include <fcntl.h>
#include <sys/random.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/bytes.h"
#include "platform/unique_fd.h"

void random_fill(std::span<uint8_t> out) {
    const auto size = static_cast<ssize_t>(out.size());
    if (::getrandom(out.data(), out.size(), GRND_NONBLOCK) == size)
        return;
    // Just after power-on a small board may take minutes to fill its pool; calls must not wait.
    const unique_fd device(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!device || ::read(device.get(), out.data(), out.size()) != size) {
        std::perror("no source of random numbers");
        std::abort();
    }
}

uint32_t random_u32() {
    std::array<uint8_t, 4> drawn{};
    random_fill(drawn);
    return byte_reader(drawn).le32();
}
