/*
 * Rewrites a page's HTML so each nonce placeholder gets its own random value, and builds the
 * content security policy that admits exactly those nonces. prepare_page walks the text one
 * placeholder at a time and asks inside_script_tag whether the enclosing start tag is a script. It
 * files each fresh nonce under scripts or styles, then hands both lists to
 * content_security_policy.
 */
#include "shell/csp.h"

#include <array>
#include <cstddef>
#include <stdexcept>

#include "platform/system.h"
#include "support/case_fold.h"
#include "support/text_encoding.h"

namespace kinst::shell {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Whether the placeholder at `pos` sits inside a <script ...> start tag.
bool inside_script_tag(std::string_view html, std::size_t pos) {
  // Looks back for the nearest '<' at or before the placeholder; a '>' between that '<' and the
  // placeholder means the placeholder sits in text after a closed tag, so `<p>__KINST_NONCE__` is
  // not treated as a script.
  auto open = html.rfind('<', pos);
  if (open == std::string_view::npos) return false;
  auto close = html.find('>', open);
  if (close != std::string_view::npos && close < pos) return false;  // in text, not in a tag
  std::size_t i = open + 1;
  std::string name;
  // Reads the tag name in ASCII lower case, so `<SCRIPT nonce=...>` counts as a script; `</script`
  // gives an empty name, because '/' is not a name character, and so counts as a style.
  while (i < html.size() && is_name_char(html[i])) {
    name += ascii_lower(html[i++]);
  }
  return name == "script";
}

void append_nonces(std::string& out, const std::vector<std::string>& nonces) {
  for (const auto& n : nonces) out += " 'nonce-" + n + "'";
}

}  // namespace

std::string content_security_policy(const std::vector<std::string>& style_nonces,
                                    const std::vector<std::string>& script_nonces) {
  std::string csp =
      "default-src 'self' customprotocol: asset:; "
      "connect-src ipc: http://ipc.localhost; "
      "font-src 'self'; "
      "img-src 'self' asset: http://asset.localhost data:; "
      "style-src 'self' 'unsafe-inline'";
  append_nonces(csp, style_nonces);
  // A script-src directive is written only when some placeholder sat in a script tag; otherwise
  // scripts fall under default-src.
  if (!script_nonces.empty()) {
    csp += "; script-src 'self'";
    append_nonces(csp, script_nonces);
  }
  return csp;
}

PreparedPage prepare_page(std::string_view html, const std::function<std::string()>& new_nonce) {
  PreparedPage page;
  std::vector<std::string> styles;
  std::vector<std::string> scripts;
  std::size_t from = 0;
  for (;;) {
    auto pos = html.find(kNoncePlaceholder, from);
    // Copies the text before the placeholder, or everything left once no placeholder remains; npos
    // as a count means to the end.
    page.html.append(html.substr(from, pos == std::string_view::npos ? std::string_view::npos : pos - from));
    if (pos == std::string_view::npos) break;
    std::string nonce = new_nonce();
    (inside_script_tag(html, pos) ? scripts : styles).push_back(nonce);
    page.html += nonce;
    // Resumes after the placeholder in the input, so the inserted nonce is never scanned.
    from = pos + kNoncePlaceholder.size();
  }
  page.content_security_policy = content_security_policy(styles, scripts);
  return page;
}

std::string fresh_nonce() {
  std::array<std::byte, 16> bytes{};
  // Without secure random bytes a nonce would be guessable; refusing the page
  // is better than serving it under a policy anyone can satisfy.
  if (!os::random_bytes(bytes)) throw std::runtime_error("no secure random bytes for the page nonce");
  // The 16 random bytes are viewed as chars only so they can be encoded; the page and the policy
  // carry the base64 text.
  return base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace kinst::shell
