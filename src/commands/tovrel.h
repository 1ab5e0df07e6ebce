// Sign-in to the Kairn account service: the login_tovrel command, the two
// requests it sends, and how the service's answers become the account record
// (with its quota figures) or one of the sign-in errors the page shows.
// Nothing outlives a call: the client, its cookies, the access token and the
// password are dropped when it returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app.h"
#include "commands/registry.h"
#include "support/json.h"
#include "support/http_client.h"

namespace kinst {

struct TovrelAccount {
  std::string accountName;
  std::optional<std::string> userId;
  // Either all three or none.
  std::optional<std::uint64_t> quota;
  std::optional<std::uint64_t> usedQuota;
  std::optional<std::uint64_t> remainingQuota;
  bool operator==(const TovrelAccount&) const = default;
};

// Every key is written; an absent value as null.
Json to_json(const TovrelAccount& account);

enum class TovrelLoginErrorCode { InvalidInput, AuthInvalid, TwoFactorRequired, NetworkError, AuthResponseInvalid };
std::string_view to_text(TovrelLoginErrorCode code);

struct TovrelLoginError {
  TovrelLoginErrorCode code;
  std::string message;
  bool operator==(const TovrelLoginError&) const = default;
};

// {"code", "message"} in this order.
Json to_json(const TovrelLoginError& error);

struct TovrelLoginRequest {
  std::string username;
  std::string password;
};

// Reads the page's `request` (object or two-element array).  The error is the
// reader's message for the registry's argument rejection; it never repeats
// the password's value.
std::expected<TovrelLoginRequest, std::string> read_login_request(const Json& value);

// Readers of one user record from the service; a record that is none or not
// an object gives none for every key.
std::optional<std::uint64_t> read_quota_number(const Json* record, std::string_view key);
TovrelAccount read_account_fields(std::string account_name, const Json* record);

// The two answers, each from its HTTP status and its body text.
std::expected<TovrelAccount, TovrelLoginError> parse_login_answer(std::uint16_t status, std::string_view body);
std::expected<TovrelAccount, TovrelLoginError> parse_user_record_answer(std::uint16_t status, std::string_view body);

// Bounds of one sign-in.  The service is outside our control: a server that
// accepts and stays silent must not hold the page's button forever, and an
// answer of any size must not exhaust memory (an account answer is a few
// hundred bytes; a larger body than the bound counts as unreadable).
struct SignInLimits {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
  std::chrono::milliseconds request_timeout = std::chrono::seconds(60);
  std::size_t max_body_bytes = std::size_t{1} << 20;
};

// One sign-in against the service at `base_url` (its https address without a
// closing "/").
std::expected<TovrelAccount, TovrelLoginError> sign_in_to_tovrel(const TovrelLoginRequest& request,
                                                                 std::string_view base_url,
                                                                 const http::TransportSettings& transport,
                                                                 const SignInLimits& limits = {});

// The page command: reads `request`, signs in against the product's account
// service and answers with the account or rejects with the sign-in error.
CommandOutcome login_tovrel(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
