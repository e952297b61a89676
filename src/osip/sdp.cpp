/*
 * Converts session descriptions between text and the plain sdp struct. parse_sdp tidies the text,
 * lets the osip parser read it and copies the wanted fields out, partly through read_stream, so
 * the result outlives the library's structure. sdp_text works without the library and writes line
 * by line. The two are not mirror images: a stream's own address is read but not written, while
 * the origin and the name are written but not read.
 */
#include "osip/sdp.h"

#include <osipparser2/sdp_message.h>

#include "osip/handles.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace sipua {
namespace {

std::string address_of(const sdp_connection_t* connection) {
    return connection ? std::string(trim(text_of(connection->c_addr))) : "";
}

sdp_stream read_stream(const sdp_media_t& media) {
    sdp_stream stream{text_of(media.m_media), to_port(text_of(media.m_port)),
                      text_of(media.m_proto)};
    for (const char* payload : items_of<char>(media.m_payloads))
        stream.payloads.emplace_back(payload);
    // Further "c=" lines of the stream are ignored. Without one the address stays empty, and the
    // session's is in sdp::address.
    stream.address = address_of(item_at<sdp_connection_t>(media.c_connections, 0));
    // The key itself, if the "k=" line has one, is not kept.
    stream.key_type = media.k_key ? text_of(media.k_key->k_keytype) : "";
    for (const auto* attribute : items_of<sdp_attribute_t>(media.a_attributes))
        stream.attributes.push_back(
            {text_of(attribute->a_att_field), text_of(attribute->a_att_value)});
    return stream;
}

void write_line(std::string& text, const char* type, const std::string& value) {
    // A line break inside a value would start a line of its own, hence blank_controls.
    text.append(type).append("=").append(blank_controls(value)).append("\r\n");
}

void write_stream(std::string& text, const sdp_stream& stream) {
    std::string media =
        strfmt("%s %d %s", stream.kind.c_str(), stream.port, stream.protocol.c_str());
    // Gives, for example, "audio 4000 RTP/AVP 8 101".
    for (const std::string& payload : stream.payloads)
        media.append(" ").append(payload);
    write_line(text, "m", media);
    if (!stream.key_type.empty())
        write_line(text, "k", stream.key_type);
    // A flag such as "sendrecv" has no value and is written without the colon.
    for (const auto& [name, value] : stream.attributes)
        write_line(text, "a", value.empty() ? name : strfmt("%s:%s", name.c_str(), value.c_str()));
}

} // namespace

std::optional<sdp> parse_sdp(std::string_view text) {
    // The library wants every line ended, and reads past the end of a text that ends in a bare LF.
    std::string lines;
    // The library gets a C string, so the text is cut at a NUL here. Blank rows are dropped, and a
    // row ends at its first CR.
    for (const std::string_view row : split(before(text, '\0'), '\n')) {
        if (!trim(row).empty())
            lines.append(trim(before(row, '\r'))).append("\r\n");
    }
    const auto parsed = make_with<handle<sdp_message_t, sdp_message_free>>(sdp_message_init);
    if (sdp_message_parse(parsed.get(), lines.c_str()) != OSIP_SUCCESS)
        return std::nullopt;

    sdp description;
    description.address = address_of(parsed->c_connection);
    // Without a "t=" line the struct's default of "0 0" stays.
    if (const auto* time = item_at<sdp_time_descr_t>(parsed->t_descrs, 0))
        description.time = text_of(time->t_start_time) + " " + text_of(time->t_stop_time);
    for (const auto* media : items_of<sdp_media_t>(parsed->m_medias))
        description.streams.push_back(read_stream(*media));
    return description;
}

std::string sdp_text(const sdp& description) {
    std::string text;
    // SDP fixes the order of these lines, with the media sections last.
    write_line(text, "v", "0");
    write_line(text, "o",
               description.origin_user + " " + std::to_string(description.session_id) + " " +
                   std::to_string(description.version) + " IN IP4 " + description.origin_address);
    write_line(text, "s", description.name);
    write_line(text, "c", "IN IP4 " + description.address);
    write_line(text, "t", description.time);
    for (const sdp_stream& stream : description.streams)
        write_stream(text, stream);
    return text;
}

bool is_kind(const sdp_stream& stream, std::string_view kind) {
    return iequals(stream.kind, kind);
}

std::optional<std::string> find_attribute(const sdp_stream& stream, std::string_view name) {
    for (const sdp_attr& attribute : stream.attributes) {
        if (iequals(attribute.name, name))
            return attribute.value;
    }
    return std::nullopt;
}

std::vector<rtpmap> rtpmaps_of(const sdp_stream& stream) {
    std::vector<rtpmap> maps;
    for (const auto& [name, value] : stream.attributes) {
        // Trimming comes before the cut at the first space, so that a leading space is not taken
        // for the separator: " 8  PCMA/8000" still yields "PCMA/8000".
        if (iequals(name, "rtpmap"))
            maps.push_back({to_int(value), std::string(trim(after(trim(value), ' ')))});
    }
    return maps;
}

} // namespace sipua
