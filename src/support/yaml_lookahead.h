// What libfyaml's scanner will hold before it hands out a token, found by a
// scanner of our own before libfyaml sees the text.  libfyaml gives out no
// token while a node read so far may still turn out to be an implicit key
// ("a: ", "[a]: ", "&x a: "), and keeps every token it scans in the
// meantime, some 200 bytes each.  YAML keeps an implicit key on one line and
// within 1024 characters; libfyaml applies neither bound, so it waits for the
// end of the line, of the flow collection, or of the text: 4 MiB of "[" cost
// it 1.4 GB before the first event, and a long line of "&a " or a line-long
// flow sequence after "- " cost hundreds of megabytes.  The limits of the
// tree (depth, nodes) hold only on events, which come too late for that.
#pragma once

#include <cstddef>
#include <string_view>

namespace kinst {

struct YamlLookaheadLimits {
  // Collections nested in one another, flow and block alike: past it the
  // tree refuses the text anyway.
  std::size_t max_depth;
  // Tokens held at once while a possible key waits to be settled.  No
  // configuration file comes near it (a key settles within its line); a
  // line-long flow sequence of tens of thousands of entries at the start of
  // a block entry does, and is refused although YAML allows it.
  std::size_t max_held_tokens;
  // Directives ("%YAML", "%TAG", reserved ones): libfyaml compares each
  // %TAG handle with every earlier one, and looks the handle of every tag
  // up through them.
  std::size_t max_directives;
};

enum class YamlLookahead {
  Within,      // libfyaml can read it within the limits
  PastLimits,  // nested too deep, too many tokens held, or too many directives
  // A "%" at the start of a line where libfyaml's scanner takes a directive,
  // outside a document's prologue (the lines before its "---"): YAML has no
  // directive there, and libfyaml drops an unknown one with its whole line.
  // Or a LS or PS under "%YAML 1.1", where they break lines: libfyaml folds
  // a scalar's lines at them unlike YAML 1.1.  Or a literal or folded scalar
  // whose content is spaces only, past its indentation ("|2" over a line of
  // four spaces): libfyaml reads it as empty.
  Invalid,
};

// Whether libfyaml can read the text within the limits: no collection nested
// deeper than `max_depth`, never more than `max_held_tokens` tokens held, and
// no more than `max_directives` directives; and whether every directive
// stands in a prologue that a "---" ends, no LS or PS stands under
// "%YAML 1.1", and no block scalar holds spaces only past its indentation.
// libfyaml's scanner takes a "%" at the start of a line, where a token may
// start, for a directive wherever it stands, and so does this scan.
// The scanner follows libfyaml's own rules for tokens, indentation and
// possible keys (where they differ from YAML's, libfyaml's count), so it
// counts what libfyaml will do, never what YAML would; brackets inside
// quoted, plain and block scalars and comments are text.  The text need not
// be valid YAML: where libfyaml would stop at an error, the scanner goes on,
// so it may refuse an invalid text that libfyaml would have refused too.
YamlLookahead yaml_lookahead(std::string_view text, const YamlLookaheadLimits& limits);

}  // namespace kinst
