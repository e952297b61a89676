// An agent whose settings come from a store that holds these lines. No socket is open, so what it
// sends has nowhere to go.
#pragma once

#include <gtest/gtest.h>

#include "phone_config.h"
#include "signalling/callback.h"
#include "support/temp_root.h"

namespace sipua {

inline std::unique_ptr<app> configured_app(const temp_root& root, std::string_view syscfg) {
    root.write("/etc/syscfg", syscfg);
    const settings_source source = std::exchange(gi_syscfg_type, settings_source::store);
    auto adapter = std::make_unique<app>();
    EXPECT_TRUE(phone_init(adapter->phone));
    EXPECT_TRUE(phone_set_config_from_syscfg(adapter->phone));
    gi_syscfg_type = source;
    return adapter;
}

} // namespace sipua
