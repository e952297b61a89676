// One telephone line as atamedia sees it: the socket it is served on, its sessions with their
// channels, and the way sound flows between those channels and the telephone.
#pragma once

#include <list>
#include <map>

#include "media/mgproto.h"
#include "sim/atamedia/receiver.h"
#include "sim/atamedia/sender.h"
#include "sim/atamedia/telephone.h"

namespace sim {

struct media_channel {
    sipua::channel_info info; // as the replies describe it
    sipua::channel_enable enable = sipua::channel_enable::off;
    std::optional<audio_format> format;
    std::optional<uint8_t> event_payload_type; // of the key events that the peer sends
    unique_fd rtp;
    unique_fd rtcp; // only holds the port: no reports are sent or read
    rtp_sender sender;
    rtp_receiver receiver;
};

// Every connection is a session. The liveness and control connections just never open a channel.
struct media_session {
    unique_fd connection;
    bytes unread{}; // the beginning of a request
    std::map<uint32_t, media_channel> channels{};
};

struct media_line {
    std::string path;
    telephone handset;
    unique_fd listener{};
    std::list<media_session> sessions{};
};

// Takes an even port and the one above it, and describes them by the address of ours that faces the
// SIP server. False, with errno, when there are none.
bool channel_bind(media_channel& channel, std::optional<endpoint> sip_server);

void channel_switch(media_channel& channel, sipua::channel_enable enable);

// Whether any channel is on.
bool line_is_active(const media_line& line);

// Moves 10 ms of sound. The telephone hears every channel that is on, and they hear the telephone;
// those in conference also hear each other.
void line_advance(media_line& line);

} // namespace sim
