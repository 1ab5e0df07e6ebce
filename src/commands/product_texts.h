// Masking by value of what a command that holds a secret sends to the page,
// except the texts the product makes itself.  A key may equal a word the
// product writes ("prerequisites", "unverified") or stand inside an address
// it builds ("127.0.0.1"); masked there, a task id, a status or the gateway's
// address that the page acts on would turn into the mark.  Every other text
// is masked, so a field added later is masked until it is named here; no
// field is named whose text can carry what a child or a service printed.
#pragma once

#include <string_view>

#include "process/secret_mask.h"
#include "support/json.h"

namespace kinst {

// An event's payload on its way to the page.
void mask_event_by_value(const SecretMask& secrets, std::string_view event, Json& payload);

// The answer of the command `command`: the value it resolves with, or (when
// `resolved` is false) the one it rejects with.
void mask_answer_by_value(const SecretMask& secrets, std::string_view command, bool resolved, Json& answer);

}  // namespace kinst
