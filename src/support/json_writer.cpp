// The pretty writer: nlohmann's own output has exactly the shape we want; all
// that it lacks is refusing the numbers JSON cannot hold, which it would
// quietly write as null, and stopping at a bound.  It writes to a stream
// piece by piece, and the stream's buffer here keeps the pieces only up to
// the bound.
#include "support/json_writer.h"

#include <cmath>
#include <exception>
#include <iomanip>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "support/bounded_text.h"

namespace kinst {
namespace {

// Recursion is as deep as the tree, which the writer below walks the same way.
bool holds_non_finite(const SortedJson& value) {
  switch (value.type()) {
    case SortedJson::value_t::number_float:
      return !std::isfinite(value.get_ref<const SortedJson::number_float_t&>());
    case SortedJson::value_t::object:
      for (const auto& [name, member] : value.get_ref<const SortedJson::object_t&>()) {
        if (holds_non_finite(member)) return true;
      }
      return false;
    case SortedJson::value_t::array:
      for (const SortedJson& item : value.get_ref<const SortedJson::array_t&>()) {
        if (holds_non_finite(item)) return true;
      }
      return false;
    default:
      return false;
  }
}

// Thrown from the buffer at the first piece past the bound; the stream hands
// it on (its exception mask holds badbit), which ends the writing there.
struct PastBound {};

class BoundedBuffer final : public std::streambuf {
 public:
  explicit BoundedBuffer(std::size_t max_bytes) : text_(max_bytes) { setp(chunk_, chunk_ + sizeof chunk_); }

  BoundedText& finish() {
    drain();
    return text_;
  }

 protected:
  int_type overflow(int_type c) override {
    drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

 private:
  void drain() {
    if (!text_.append(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())))) throw PastBound{};
    setp(chunk_, chunk_ + sizeof chunk_);
  }

  BoundedText text_;
  char chunk_[4096];
};

}  // namespace

std::expected<std::string, JsonWriteError> write_pretty_json(const SortedJson& value, std::size_t max_bytes) {
  if (holds_non_finite(value)) return std::unexpected(JsonWriteError::NoJsonForm);
  BoundedBuffer buffer(max_bytes);
  std::ostream stream(&buffer);
  stream.exceptions(std::ios::badbit);
  try {
    // The width is the indentation; the stream's writer is strict about
    // UTF-8 and leaves non-ASCII text as it is.
    stream << std::setw(2) << value;
    return buffer.finish().take();
  } catch (const PastBound&) {
    return std::unexpected(JsonWriteError::TooLarge);
  } catch (const std::exception&) {
    return std::unexpected(JsonWriteError::NoJsonForm);
  }
}

}  // namespace kinst
