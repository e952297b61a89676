// What surrounds the agent while it is fuzzed. Nothing that it sends leaves the process, and a
// thread plays the media process.
#pragma once

#include <string>
#include <vector>

struct agent_world {
    agent_world();
    ~agent_world();

    std::vector<std::string> sip_sent;
    std::vector<std::string> link_sent;
};

// Serves that many lines for as long as the program runs.
void start_media_process(int lines);

// The media process answers its next request with these bytes.
void replace_next_media_reply(std::string_view body);
