// Reading JSON from outside: a 1 MiB sign-in answer whose user record has
// 96,000 members, parsed the way answers and status documents are read, and,
// for comparison, by the library's own parser into the insertion-ordered
// type, whose key lookup is a linear search.
// Usage: json_bench
#include <chrono>
#include <cstdio>
#include <string>

#include "commands/tovrel.h"
#include "support/json.h"

using Clock = std::chrono::steady_clock;

namespace {

std::string large_answer() {
  std::string out = R"({"success":true,"data":{"display_name":"alice","quota":100,"used_quota":5)";
  for (int i = 0; i < 96'000; ++i) out += ",\"k" + std::to_string(i) + "\":1";
  out += "}}";
  return out;
}

template <typename Parse>
double seconds_for(const Parse& parse) {
  const auto t0 = Clock::now();
  parse();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  const std::string answer = large_answer();
  bool read = false;
  const double ours = seconds_for([&] { read = kinst::parse_login_answer(200, answer).has_value(); });
  std::printf("sign-in answer %.1f MiB, 96000 members: %.1f ms (%s)\n", answer.size() / 1048576.0, ours * 1e3,
              read ? "read" : "NOT READ");
  const double library = seconds_for([&] { read = kinst::Json::parse(answer).is_object() && read; });
  std::printf("the same through the ordered type's own parser: %.1f ms\n", library * 1e3);
  return read ? 0 : 1;
}
