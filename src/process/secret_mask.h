// Masking by value.  A command knows the secrets it was handed (the API key,
// the sign-in password); wherever one of them appears in text that leaves
// the command (child output, messages, events, answers) it is replaced by
// kRedactedMark, whatever stands around it.  The output masking's patterns
// catch secrets by the names printed before them; this catches the ones the
// installer holds even where no name stands, and in the spellings tools
// print them in: JSON-escaped (once, or twice for JSON inside a JSON string),
// percent-encoded, and inside the base64 (standard or URL-safe) of a
// "user:password" pair.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/redact.h"
#include "support/json.h"

namespace kinst {

// A secret of fewer characters than this (once trimmed) is not masked by
// value: a short value is too often an ordinary word, number or path part of
// the messages around it, and those would be cut up.  Such a secret is left
// to the output masking's patterns.  The model service's keys are far longer.
// Counted in the secret's own characters, whatever its spelling.
inline constexpr std::size_t kSecretMaskFloor = 8;

namespace detail {

// A secret's text after its plain run as the readings of escaped text
// compare it, with what lets one walk over a text find it from every place
// at once: the fall-backs of the text read backwards (the "next" table of
// Knuth, Morris and Pratt, whose chains stay short even where many places
// of the text read on through one) and the hashes of its fronts (for an end
// of a head that holds the secret cut short).
struct SecretPattern {
  std::string text;
  std::vector<std::int32_t> fallback;
  std::vector<std::uint64_t> front_hash;
  std::array<std::uint64_t, 5> powers{};  // of the hash base: 1, base, ..., base^4
  // Percent-encoded, "+" stands for a space: both are compared as "+".
  bool plus_for_space = false;
};

// A secret holding characters that JSON writers escape or percent-encoders
// encode.  Tools choose differently which of them to escape and how, so its
// escaped spellings are not listed: the text is read with its escapes undone
// and compared with the secret.
struct EscapedSecret {
  // The leading characters that no tool escapes: every spelling starts with
  // them as they are.
  std::size_t plain = 0;
  // The bytes at the front of the secret that hold kSecretMaskFloor
  // characters.
  std::size_t floor = 0;
  SecretPattern json;
  // The percent-encoded readings' own, when the secret holds a space.
  std::optional<SecretPattern> percent;
};

// The base64 text that a secret's bytes alone decide, for one of the three
// places its first byte can take in a three-byte group of an encoded
// "user:secret": what a head cut short inside that encoding ends with.  The
// character before it holds bits of the byte before the secret's too.
struct Base64Front {
  std::string text;
  // The longest proper border of every front of the text, for finding the
  // longest end of a head that begins it.
  std::vector<std::int32_t> border;
  // The characters that may stand before the text: those whose low bits
  // are the secret's first bits.  Empty where the secret starts a group.
  std::string before;
  // The fewest characters of the text that, with the one before, carry
  // kSecretMaskFloor characters of the secret.
  std::size_t floor = 0;
  bool standard_alphabet = false;
  bool url_alphabet = false;
};

}  // namespace detail

class SecretMask {
 public:
  // Adds a secret as given and trimmed of white space, each in its printed
  // spellings.  An empty or too-short secret adds nothing; one longer than a
  // command takes (kLongestSecret) is masked only trimmed, as it stands.
  void add(std::string_view secret);

  bool empty() const noexcept { return spellings_.empty(); }

  // The text with every spelling of every secret replaced by kRedactedMark.
  // One walk over the text for all spellings; a text in which nothing is
  // found comes back as it was handed in, without a copy.
  std::string apply(std::string text) const;

  // The same for the head of a text whose rest was dropped: a secret cut
  // short by the end of the head is masked too, when at least
  // kSecretMaskFloor of its characters are there.
  std::string apply_to_head(std::string text) const;

  // Every string in the value (object member names left as they are).
  void apply(Json& value) const;

 private:
  // A text searched for as it is: a secret as given or trimmed, the part of
  // a base64 text that a secret alone decides, or the start of a secret's
  // escaped spellings.
  struct Spelling {
    enum class Kind : unsigned char { Literal, Base64, Escaped };
    std::string text;
    Kind kind = Kind::Literal;
    // Base64: the alphabets of the word around it.  The masked stretch grows
    // to the whole word, since its edges hold bits of the secret too.
    bool standard_alphabet = false;
    bool url_alphabet = false;
    // Escaped: the secret in escaped_ whose spellings may start here.
    std::size_t secret = 0;
    bool operator==(const Spelling&) const = default;
  };
  void add_spelling(Spelling spelling);
  std::string mask(std::string text, bool head) const;

  std::vector<Spelling> spellings_;
  std::vector<detail::EscapedSecret> escaped_;
  std::vector<detail::Base64Front> base64_fronts_;
};

}  // namespace kinst
