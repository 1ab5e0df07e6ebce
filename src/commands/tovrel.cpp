// Sign-in to the Kairn account service.  See tovrel.h.
#include "commands/tovrel.h"

#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "install_types.h"
#include "installer/endpoints.h"
#include "support/unicode_space.h"
#include "support/utf8_lossy.h"

namespace kinst {
namespace {

// The command's name as the registry lists it; argument rejections built in login_tovrel carry it
// so the page can tell which call failed.
constexpr std::string_view kCommand = "login_tovrel";

// The texts the page shows for each sign-in failure; the error code beside each one, not the text,
// tells the failures apart, and kIncomplete serves both answer readers.
constexpr std::string_view kInvalidInput = "请输入 Kairn 账号和密码。";
constexpr std::string_view kNoSession = "无法创建 Kairn 网络会话，请稍后重试。";
constexpr std::string_view kNoConnection = "无法连接 Kairn，请检查网络后重试。";
constexpr std::string_view kUnreadable = "无法读取 Kairn 响应，请检查网络后重试。";
constexpr std::string_view kIncomplete = "Kairn 返回的账户信息不完整，请稍后重试。";
constexpr std::string_view kTwoFactor = "该账号启用了二次验证，请先在 Kairn 网页完成验证。";
constexpr std::string_view kRejected = "Kairn 登录失败，请检查账号和密码。";

TovrelLoginError login_error(TovrelLoginErrorCode code, std::string_view message) {
  return TovrelLoginError{code, std::string(message)};
}

// An empty optional becomes JSON null, so to_json writes every key of the account even when its
// value is absent.
Json optional_json(const auto& value) { return value ? Json(*value) : Json(nullptr); }

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

// Null when the object pointer is null, is not an object, or lacks the key, so lookups chain
// through absent parents without checks: member(member(root, "data"), "user") is null when either
// level is missing.
const Json* member(const Json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(std::string(key));
  return it == object->end() ? nullptr : &*it;
}

// Only a JSON boolean true counts; the string "true" or the number 1 do not.
bool is_true(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

// A non-blank text member, trimmed.
std::optional<std::string> trimmed_text(const Json* record, std::string_view key) {
  const Json* value = member(record, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string text = trimmed(value->get_ref<const std::string&>());
  // A value of only spaces counts as missing, so read_account_name falls back from a blank display
  // name to the username.
  if (text.empty()) return std::nullopt;
  return text;
}

// "+"? digits, within 64 bits.
std::optional<std::uint64_t> read_decimal(std::string_view text) {
  // A single leading plus is dropped; "+" alone is then empty and refused, and "-5" fails at the
  // digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // The check comes before the multiply so nothing wraps: with number 1844674407370955161, digit
    // 6 gives (kMax - 6) / 10 = 1844674407370955160, which is smaller, so the text is refused;
    // digit 5 passes and yields exactly kMax.
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

// The body read as JSON, or none.  Bodies arrive as bytes; invalid UTF-8
// is replaced first so that a stray byte alone does not make a body
// unreadable.
std::optional<Json> parse_body(std::string_view body) {
  // A body that still is not JSON after the replacement gives none, which the callers turn into
  // AuthResponseInvalid.
  auto root = parse_json(decode_utf8_lossy(body));
  if (!root) return std::nullopt;
  return std::move(*root);
}

// Only 200 to 299 count as success; the 0 that exchange records for an out-of-range status fails
// here too.
bool success_status(std::uint16_t status) { return status >= 200 && status <= 299; }

// Readers of one user record from the service; a record that is none or not
// an object gives none for every key.
std::optional<std::string> read_account_name(const Json* record) {
  // The display name wins; a blank or absent one falls back to the username, and when neither is
  // usable the result is none.
  if (auto name = trimmed_text(record, "display_name")) return name;
  return trimmed_text(record, "username");
}

std::optional<std::string> read_user_id(const Json* record) {
  // A non-negative whole number is written as decimal text, and a text id is trimmed; a negative
  // or fractional number, or any other type, gives none.
  const Json* id = member(record, "id");
  if (id != nullptr && id->is_number_unsigned()) return std::to_string(id->get<std::uint64_t>());
  return trimmed_text(record, "id");
}

// The sign-in answer as read. The access token stays inside sign_in_to_tovrel for the second
// request; parse_login_answer drops it, so it never reaches the page.
struct LoginAnswer {
  TovrelAccount account;
  std::optional<std::string> access_token;
};

// Checks run in a fixed order: an unparsable body, then the second-factor flag, then the status
// and success flag, and only then the account fields.
std::expected<LoginAnswer, TovrelLoginError> read_login_answer(std::uint16_t status, std::string_view body) {
  auto root = parse_body(body);
  if (!root) return std::unexpected(login_error(TovrelLoginErrorCode::AuthResponseInvalid, kIncomplete));
  const Json* data = member(&*root, "data");
  // Before the status: the service answers a second-factor account with a
  // failure status, and the user must be told why.
  if (is_true(member(data, "require_2fa"))) {
    return std::unexpected(login_error(TovrelLoginErrorCode::TwoFactorRequired, kTwoFactor));
  }
  // Both a 2xx status and "success": true are needed: a 200 carrying success false, or a 401
  // carrying success true, is a rejected sign-in.
  if (!success_status(status) || !is_true(member(&*root, "success"))) {
    return std::unexpected(login_error(TovrelLoginErrorCode::AuthInvalid, kRejected));
  }
  // A "user" key holding null still names the record: then there is none.
  const Json* user = member(data, "user");
  const Json* record = user != nullptr ? user : data;
  LoginAnswer answer;
  // A missing name becomes empty here; sign_in_to_tovrel replaces it with the typed username,
  // while parse_login_answer leaves it empty.
  answer.account = read_account_fields(read_account_name(record).value_or(std::string()), record);
  // The token is read from "data" itself, not from the user record, whichever of the two holds the
  // account.
  answer.access_token = trimmed_text(data, "access_token");
  return answer;
}

// A value that holds a control character is never sent as a header: a line
// break in it would let an answer add headers of its own.
bool safe_header_value(std::string_view value) {
  // Bytes from 0x80 up pass, so UTF-8 text is kept; only the C0 controls and DEL are refused.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

struct HttpAnswer {
  std::uint16_t status = 0;
  std::string body;
};

// NoAnswer when the client reports no response at all; every other failure kind maps to
// Unreadable.
enum class ExchangeFault { NoAnswer, Unreadable };

std::expected<HttpAnswer, ExchangeFault> exchange(const http::Client& client, const std::string& url,
                                                  const std::vector<http::Header>& headers,
                                                  std::optional<std::string_view> post_body, std::size_t max_body) {
  HttpAnswer answer;
  auto status = client.send(url, headers, post_body, [&](std::string_view piece) {
    // The piece is compared with the room left, so the sum cannot overflow: with the 1 MiB bound
    // and 1,048,000 bytes held, a 600-byte piece exceeds the 576 left and is refused by returning
    // false.
    if (piece.size() > max_body - answer.body.size()) return false;
    answer.body.append(piece);
    return true;
  });
  if (!status) {
    return std::unexpected(status.error().kind == http::FailureKind::NoResponse ? ExchangeFault::NoAnswer
                                                                                 : ExchangeFault::Unreadable);
  }
  // A status outside 0 to 65535 is recorded as 0, which success_status then treats as a failure.
  answer.status = *status >= 0 && *status <= 0xFFFF ? static_cast<std::uint16_t>(*status) : 0;
  return answer;
}

// The reader's wrong-type message with the value left out ("integer" rather
// than "integer `1234`"): a password sent as a number stays out of the
// rejection text too.
std::string invalid_type_withheld(const Json& value, std::string_view expected) {
  // The description is cut at its first " `": for a password sent as the number 1234, "integer
  // `1234`" becomes "integer".
  std::string kind = describe_unexpected(value);
  if (auto tick = kind.find(" `"); tick != std::string::npos) kind.resize(tick);
  return "invalid type: " + kind + ", expected " + std::string(expected);
}

}  // namespace

std::string_view to_text(TovrelLoginErrorCode code) {
  switch (code) {
    case TovrelLoginErrorCode::InvalidInput: return "INVALID_INPUT";
    case TovrelLoginErrorCode::AuthInvalid: return "AUTH_INVALID";
    case TovrelLoginErrorCode::TwoFactorRequired: return "TWO_FACTOR_REQUIRED";
    case TovrelLoginErrorCode::NetworkError: return "NETWORK_ERROR";
    case TovrelLoginErrorCode::AuthResponseInvalid: return "AUTH_RESPONSE_INVALID";
  }
  // Reached only by a code value outside the listed enumerators, such as one cast from an integer.
  return "NETWORK_ERROR";
}

Json to_json(const TovrelAccount& account) {
  Json j = Json::object();
  j["accountName"] = account.accountName;
  j["userId"] = optional_json(account.userId);
  j["quota"] = optional_json(account.quota);
  j["usedQuota"] = optional_json(account.usedQuota);
  j["remainingQuota"] = optional_json(account.remainingQuota);
  return j;
}

Json to_json(const TovrelLoginError& error) {
  Json j = Json::object();
  j["code"] = to_text(error.code);
  j["message"] = error.message;
  return j;
}

std::expected<TovrelLoginRequest, std::string> read_login_request(const Json& value) {
  // The keys' order is also the array form's order: element 0 is the username and element 1 the
  // password, the index the registry masks as the secret.
  static constexpr std::array<std::string_view, 2> kKeys = {"username", "password"};
  TovrelLoginRequest request;
  auto error = read_json_record(value, kKeys, "struct TovrelLoginRequest",
                                [&](std::size_t i, const Json& field) -> std::optional<std::string> {
                                  if (!field.is_string()) {
                                    // Only the username's wrong-type message may quote its value;
                                    // the password's goes through invalid_type_withheld.
                                    return i == 0 ? invalid_type_message(field, "a string")
                                                  : invalid_type_withheld(field, "a string");
                                  }
                                  (i == 0 ? request.username : request.password) = field.get<std::string>();
                                  return std::nullopt;
                                });
  if (error) return std::unexpected(std::move(*error));
  return request;
}

std::optional<std::uint64_t> read_quota_number(const Json* record, std::string_view key) {
  const Json* value = member(record, key);
  if (value == nullptr) return std::nullopt;
  // The parser keeps a whole number written without sign, fraction or
  // exponent, within 64 bits, as unsigned; everything else is another type.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // A text figure is trimmed and read by read_decimal, so " 42 " gives 42, while "4.2" or "-1"
  // give none.
  if (value->is_string()) return read_decimal(trim_unicode_space(value->get_ref<const std::string&>()));
  return std::nullopt;
}

TovrelAccount read_account_fields(std::string account_name, const Json* record) {
  TovrelAccount account;
  account.accountName = std::move(account_name);
  account.userId = read_user_id(record);
  auto quota = read_quota_number(record, "quota");
  // The used figure is only read when a quota exists; unless both are present, all three quota
  // fields stay empty.
  auto used = quota ? read_quota_number(record, "used_quota") : std::nullopt;
  if (quota && used) {
    account.quota = quota;
    account.usedQuota = used;
    // The remainder floors at zero: quota 100 with used 130 gives 0 rather than a wrapped value,
    // and 100 with 30 gives 70.
    account.remainingQuota = *quota >= *used ? *quota - *used : 0;
  }
  return account;
}

std::expected<TovrelAccount, TovrelLoginError> parse_login_answer(std::uint16_t status, std::string_view body) {
  auto answer = read_login_answer(status, body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->account);
}

std::expected<TovrelAccount, TovrelLoginError> parse_user_record_answer(std::uint16_t status, std::string_view body) {
  // Every failure of the user-record answer is AuthResponseInvalid with the incomplete-account
  // text, whatever the status.
  const auto incomplete = std::unexpected(login_error(TovrelLoginErrorCode::AuthResponseInvalid, kIncomplete));
  auto root = parse_body(body);
  if (!root || !success_status(status) || !is_true(member(&*root, "success"))) return incomplete;
  const Json* record = member(&*root, "data");
  auto name = read_account_name(record);
  // A record without a name, or lacking either quota figure, is refused, so the caller keeps the
  // sign-in account rather than one with less.
  if (!name) return incomplete;
  TovrelAccount account = read_account_fields(std::move(*name), record);
  if (!account.quota) return incomplete;
  return account;
}

std::expected<TovrelAccount, TovrelLoginError> sign_in_to_tovrel(const TovrelLoginRequest& request,
                                                                 std::string_view base_url,
                                                                 const http::TransportSettings& transport,
                                                                 const SignInLimits& limits) {
  // The username is trimmed before the check, so one made only of spaces counts as empty.
  const std::string username = trimmed(request.username);
  // The password is taken exactly as typed: blanks may be part of it.
  if (username.empty() || request.password.empty()) {
    return std::unexpected(login_error(TovrelLoginErrorCode::InvalidInput, kInvalidInput));
  }
  // An overlong password is refused before any request is sent; the message names the
  // kLongestSecret bound.
  if (longer_than_a_secret(request.password)) {
    const std::string longest = std::to_string(kLongestSecret);
    return std::unexpected(login_error(TovrelLoginErrorCode::InvalidInput,
                                       "Kairn 密码过长（最多 " + longest + " 个字符），请检查后重新输入。"));
  }

  http::ClientOptions options;
  options.total_timeout = limits.request_timeout;
  options.connect_timeout = limits.connect_timeout;
  options.max_redirects = 10;
  // A redirect to a plain address would carry the password and the session
  // cookies in the clear.
  options.https_only = true;
  options.cookies = true;  // in memory only, dropped with the client
  auto client = http::Client::create(options, transport);
  if (!client) return std::unexpected(login_error(TovrelLoginErrorCode::NetworkError, kNoSession));

  Json credentials = Json::object();
  credentials["password"] = request.password;
  credentials["username"] = username;
  // The replace handler turns invalid UTF-8 in the typed fields into replacement characters
  // instead of letting dump throw.
  const std::string body = credentials.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto signed_in = exchange(*client, std::string(base_url) + "/api/user/login",
                            {{"Accept", "application/json"}, {"Content-Type", "application/json"}}, body,
                            limits.max_body_bytes);
  if (!signed_in) {
    return std::unexpected(login_error(TovrelLoginErrorCode::NetworkError, signed_in.error() == ExchangeFault::NoAnswer
                                                                               ? kNoConnection
                                                                               : kUnreadable));
  }
  auto answer = read_login_answer(signed_in->status, signed_in->body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // A sign-in answer without a usable name takes the trimmed username the user typed.
  if (answer->account.accountName.empty()) answer->account.accountName = username;

  std::vector<http::Header> headers = {{"Accept", "application/json"}};
  // Each header is added only when its value is present and free of control characters; without
  // them the second request still goes out on the same client with its session cookies.
  if (answer->access_token && safe_header_value(*answer->access_token)) {
    headers.push_back({"Authorization", "Bearer " + *answer->access_token});
  }
  if (answer->account.userId && safe_header_value(*answer->account.userId)) {
    headers.push_back({"new-api-user", *answer->account.userId});
  }
  // The user record is a refinement: any failure keeps the sign-in account.
  auto record = exchange(*client, std::string(base_url) + "/api/user/self", headers, std::nullopt,
                         limits.max_body_bytes);
  if (record) {
    // Only a record answer that passes parse_user_record_answer replaces the account; a failed
    // exchange or a refused record keeps the sign-in one.
    if (auto account = parse_user_record_answer(record->status, record->body)) return std::move(*account);
  }
  return std::move(answer->account);
}

CommandOutcome login_tovrel(AppHandle&, const Json& args, const CommandSettings& settings) {
  // A missing or malformed request is rejected with argument's own message before anything is
  // sent.
  auto value = argument(args, kCommand, "request");
  if (!value) return std::unexpected(value.error());
  auto request = read_login_request(**value);
  if (!request) return std::unexpected(invalid_argument(kCommand, "request", request.error()));
  // No limits are passed, so the SignInLimits defaults apply: 15 s to connect, 60 s for a request
  // and a 1 MiB body.
  auto account = sign_in_to_tovrel(*request, settings.endpoints.account_base_url, settings.transport);
  // A sign-in error becomes the rejection value, written as {code, message}.
  if (!account) return std::unexpected(to_json(account.error()));
  return to_json(*account);
}

}  // namespace kinst
