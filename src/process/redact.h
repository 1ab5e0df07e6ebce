// Masking and cutting of captured command output.  Every output of a child
// passes through both, masking first, before anything else sees it.
//
// Both are linear scanners rather than regular expressions: tool output has
// no size bound, and a backtracking matcher can recurse per character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kinst {

inline constexpr std::string_view kRedactedMark = "[REDACTED]";
inline constexpr std::size_t kCommandOutputLimit = 8192;

// Masks, in this order, each pass working on the result of the one before
// (letter case ignored, the kept part keeps its letters):
//  1. "bearer" + white space, then a value;
//  2. "key", "apikey", "api_key" or "api-key" + optional white space + "=" or
//     ":" + optional white space, then a value (inside longer words too);
//  3. "_authToken" at the very start of the text or after "/" or ":", optional
//     white space, "=", optional white space, then a value;
//  4. in an http(s) address, "user:password@" becomes "[REDACTED]@";
//  5. what the first four pass over, in one walk:
//     - "user:password@" in an address of any scheme (ssh, wss, socks5,
//       git+https, ...), and a user name alone before "@" in an http(s)
//       address (tokens are passed that way);
//     - a name in double or single quotes (the quotes escaped with
//       backslashes any number of times, as JSON inside JSON strings has
//       them) that ends in "key" or in one of the secret names below, then
//       optional white space, ":" or "=", optional white space and a value
//       in JSON or Python style: a string keeps its quotes and loses its
//       content (up to the closing quote no backslash escapes, or the end of
//       the line), an array or object keeps its brackets and loses its
//       inside, another scalar is masked up to white space, ",", ";", "}" or
//       "]"; null, true and false stay;
//     - a secret name bare (inside longer words too), then a sign and a value
//       as in pattern 2: "access_token", "refresh_token", "password",
//       "secret" and "authorization" before ":" or "="; "token", "passwd",
//       "credentials" and "_auth" (npm's) before "=" only; "sig" only as a
//       query parameter.  After "?" or "&" the value also ends at "&" or
//       "#".  After "authorization" (and "Proxy-Authorization") a scheme
//       word of letters stays and the credentials after it on its line are
//       masked;
//  6. "--api-key", "--token" or "--password", white space, then a value.
// A value is a run of characters other than Unicode white space, "," and ";".
// The values of 5 and 6 that stand inside a double-quoted string (a JSON
// line whose text holds the name) also end before the quote that closes the
// string, so the line still reads as JSON; a backslash and the character it
// escapes stay part of the value.
std::string redact_command_output(std::string_view text);

// The same masking for the head of an output whose rest was not kept.  A
// web address whose user name or password runs on to the end of the head is
// masked as well: the "@" that would mark it as credentials may lie in the
// part that was dropped.  (The values of the other patterns need no such
// care: a value cut at the end is still a value and is masked.)
std::string redact_command_output_head(std::string_view text);

// At most kCommandOutputLimit bytes, cut back to a character boundary; no
// marker is appended.
std::string truncate_command_output(std::string_view text);

}  // namespace kinst
