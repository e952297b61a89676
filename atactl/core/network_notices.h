// What the platform says about the network, through the FIFO /etc/ipin.
#pragma once

namespace atactl {

bool ipin_callback_init();

} // namespace atactl
