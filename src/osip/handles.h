// Owning handles for the objects of the SIP library, and safe ways to read its texts and lists.
#pragma once

#include <sys/time.h>

#include <osip2/osip.h>
#include <osip2/osip_dialog.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sipua {

template <auto Free>
struct freed_by {
    template <typename T>
    void operator()(T* object) const {
        Free(object);
    }
};

template <typename T, auto Free>
using handle = std::unique_ptr<T, freed_by<Free>>;

inline void free_text(char* text) {
    osip_free(text);
}

using sip_text = handle<char, free_text>;
using sip_uri = handle<osip_uri_t, osip_uri_free>;
using sip_address = handle<osip_from_t, osip_from_free>; // From, To, Contact and Route alike
using sip_message = handle<osip_message_t, osip_message_free>;
using sip_event = handle<osip_event_t, osip_event_free>;
using sip_dialog = handle<osip_dialog_t, osip_dialog_free>;
using sip_challenge = handle<osip_www_authenticate_t, osip_www_authenticate_free>;
using sip_credentials = handle<osip_authorization_t, osip_authorization_free>;

// Calls one of the library's init or clone functions, whose last argument takes the new object.
template <typename Handle, typename Function, typename... Arguments>
Handle make_with(Function function, Arguments... arguments) {
    typename Handle::pointer made = nullptr;
    return Handle(function(arguments..., &made) == OSIP_SUCCESS ? made : nullptr);
}

// The library leaves any text null that a message lacks.
inline std::string text_of(const char* text) {
    return text ? text : "";
}

// A copy for the library to own.
inline char* library_text(std::string_view text) {
    return osip_strdup(std::string(text).c_str());
}

// Replaces a text that the library owns.
inline void replace_text(char*& field, std::string_view text) {
    const sip_text old(field);
    field = library_text(text);
}

template <typename T>
T* item_at(const osip_list_t& list, int position) {
    return static_cast<T*>(osip_list_get(&list, position));
}

template <typename T>
std::vector<T*> items_of(const osip_list_t& list) {
    std::vector<T*> items;
    osip_list_iterator_t at;
    for (void* item = osip_list_get_first(&list, &at); item; item = osip_list_get_next(&at))
        items.push_back(static_cast<T*>(item));
    return items;
}

// Whether any item satisfies the test; walks the list without copying it.
template <typename T, typename Test>
bool any_item(const osip_list_t& list, Test test) {
    osip_list_iterator_t at;
    for (void* item = osip_list_get_first(&list, &at); item; item = osip_list_get_next(&at)) {
        if (test(*static_cast<T*>(item)))
            return true;
    }
    return false;
}

enum list_end : int { at_front = 0, at_back = -1 };

// Hands the object over to the library's list.
template <typename Handle>
void add_item(osip_list_t& list, Handle item, list_end end = at_back) {
    if (item)
        osip_list_add(&list, item.release(), end);
}

} // namespace sipua
