// The page's content security policy and the nonces the shell fills in.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kinst::shell {

// What the page writes where the shell must put a fresh nonce, e.g.
// <style nonce="__KINST_NONCE__">.
inline constexpr std::string_view kNoncePlaceholder = "__KINST_NONCE__";

struct PreparedPage {
  std::string html;
  std::string content_security_policy;
};

// The policy with the nonces listed under the directive of their kind.
std::string content_security_policy(const std::vector<std::string>& style_nonces,
                                    const std::vector<std::string>& script_nonces);

// Replaces every placeholder with its own nonce (one call of new_nonce each)
// and writes the policy that admits exactly those.
PreparedPage prepare_page(std::string_view html, const std::function<std::string()>& new_nonce);

// 128 bits from the system's secure random source, base64.
std::string fresh_nonce();

}  // namespace kinst::shell
