// Masking by value.  A command knows the secrets it was handed (the API key,
// the sign-in password); wherever one of them appears in text that leaves
// the command (child output, messages, events, answers) it is replaced by
// kRedactedMark, whatever stands around it.  The output masking's patterns
// catch secrets by the names printed before them; this catches the ones the
// installer holds even where no name stands, and in the spellings tools
// print them in: JSON-escaped, percent-encoded, and inside the base64 of a
// "user:password" pair.
#pragma once

#include <cstddef>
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
inline constexpr std::size_t kSecretMaskFloor = 8;

class SecretMask {
 public:
  // Adds a secret as given and trimmed of white space, each in its printed
  // spellings.  An empty or too-short secret adds nothing.
  void add(std::string_view secret);

  bool empty() const noexcept { return spellings_.empty(); }

  // The text with every spelling of every secret replaced by kRedactedMark.
  // One linear search per spelling; a text in which nothing is found comes
  // back as it was handed in, without a copy.
  std::string apply(std::string text) const;

  // The same for the head of a text whose rest was dropped: a secret cut
  // short by the end of the head is masked too, when at least
  // kSecretMaskFloor bytes of it are there.
  std::string apply_to_head(std::string text) const;

  // Every string in the value (object member names left as they are).
  void apply(Json& value) const;

 private:
  struct Spelling {
    std::string text;
    // The spelling is the part of a base64 text that the secret alone
    // decides; the masked stretch grows to the whole base64 word around it,
    // since its edges hold bits of the secret too.
    bool inside_base64 = false;
    bool operator==(const Spelling&) const = default;
  };
  void add_spelling(std::string text, bool inside_base64);

  std::vector<Spelling> spellings_;
};

}  // namespace kinst
