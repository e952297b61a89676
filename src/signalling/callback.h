// Joins the phone to its SIP stack: the path by which messages leave, and the handler that each
// received message and each transaction's end goes to.
#pragma once

#include "model/phone.h"

namespace sipua {

// Creates the stack and registers the callbacks.
bool phone_init(phone& ph);

} // namespace sipua
