// The base of every record of the domain model: its type's name and the record that owns it.
// Through the parents a call or an account reaches the timers and the sockets.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace sipua {

struct obj_header {
    obj_header(std::string_view type, obj_header* owner) : type_name(type), parent(owner) {}
    obj_header(const obj_header&) = delete;
    obj_header& operator=(const obj_header&) = delete;

    const std::string_view type_name;
    obj_header* const parent;
};

// The object itself or its nearest ancestor with that type name, ignoring case.
inline obj_header* obj_find_parent(obj_header* obj, std::string_view name) {
    while (obj && !iequals(obj->type_name, name))
        obj = obj->parent;
    return obj;
}

// The ancestor of type `Owner`, which the constructors guarantee to exist.
template <typename Owner>
Owner& owner_of(const obj_header& obj) {
    return *static_cast<Owner*>(obj_find_parent(obj.parent, Owner::type));
}

} // namespace sipua
