// Runs one page command without a window and prints, as JSON lines, every
// event it sends and then its answer:
//   kinst-headless [--endpoints FILE] [--ca-file FILE] [--gateway-ports FIRST-LAST]
//                  [--detection-limits-scale N] [--proxy user] [--resolve HOST:PORT:ADDRESS]...
//                  NAME [ARGS-JSON]
// --endpoints replaces remote addresses (a JSON object keyed by the Endpoints
// field names) and --ca-file the trust anchors, so tests can point commands at
// loopback servers; --ca-file also keeps loopback traffic off any proxy,
// unless --proxy user asks for the product's own choice (the user's proxy)
// anyway.  --resolve gives a test server a name that is not loopback, which
// the product's choice would send through a proxy.
// --gateway-ports moves the Kestrune gateway's port range into ports the test
// reserved.  --detection-limits-scale makes the environment detection's time
// limits N times the product's, for stand-in tools on a loaded machine.
// Lines: {"event":NAME,"payload":...}, then {"resolve":...} or {"reject":...};
// exit_installer prints {"exit":CODE} and ends with that code.
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>

#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "commands/registry.h"
#include "installer/endpoints.h"
#include "installer/kestrune/options.h"
#include "platform/processes.h"
#include "platform/utf8_path.h"
#include "support/http_client.h"

namespace {

using kinst::Json;

std::mutex g_out_mutex;

void print_line(const Json& line) {
  std::lock_guard lock(g_out_mutex);
  std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  std::cout.flush();
}

class PrintingApp final : public kinst::AppHandle {
 public:
  bool emit(std::string_view event, const Json& payload) override {
    print_line(Json{{"event", event}, {"payload", payload}});
    return true;
  }
  void exit(int code) override {
    print_line(Json{{"exit", code}});
    kinst::os::exit_process_now(code);
  }
};

class WaitingAnswer final : public kinst::AnswerChannel {
 public:
  void resolve(Json value) override { settle(Json{{"resolve", std::move(value)}}); }
  void reject(Json value) override { settle(Json{{"reject", std::move(value)}}); }
  Json wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return line_.has_value(); });
    return *line_;
  }

 private:
  void settle(Json line) {
    std::lock_guard lock(mutex_);
    line_ = std::move(line);
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Json> line_;
};

}  // namespace

int usage() {
  std::cerr << "usage: kinst-headless [--endpoints FILE] [--ca-file FILE] [--gateway-ports FIRST-LAST] "
               "[--detection-limits-scale N] [--proxy user] [--resolve HOST:PORT:ADDRESS]... NAME [ARGS-JSON]\n";
  return 2;
}

// Applies the test options to `settings`; false after printing why they are
// unusable.
bool apply_option(std::string_view option, const std::string& value, kinst::CommandSettings& settings,
                  bool& user_proxy) {
  if (option == "--ca-file") {
    settings.transport.ca_file = kinst::path_from_utf8(value);
    return true;
  }
  if (option == "--proxy" && value == "user") {
    user_proxy = true;
    return true;
  }
  if (option == "--resolve") {
    settings.transport.resolve.push_back(value);
    return true;
  }
  if (option == "--endpoints") {
    std::ifstream in(kinst::path_from_utf8(value), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto json = kinst::parse_json_keeping_duplicates(text.str());
    auto endpoints = json ? kinst::endpoints_from_json(*json) : std::unexpected(json.error());
    if (!in || !endpoints) {
      std::cerr << "unusable endpoints file " << value << ": " << (endpoints ? "" : endpoints.error()) << '\n';
      return false;
    }
    settings.endpoints = std::move(*endpoints);
    return true;
  }
  if (option == "--gateway-ports") {
    unsigned first = 0;
    unsigned last = 0;
    char dash = 0;
    std::istringstream in(value);
    if (!(in >> first >> dash >> last) || dash != '-' || !in.eof() || first == 0 || last < first || last > 65535) {
      std::cerr << "unusable gateway ports " << value << '\n';
      return false;
    }
    settings.gateway_ports = {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)};
    return true;
  }
  if (option == "--detection-limits-scale") {
    int scale = 0;
    std::istringstream in(value);
    if (!(in >> scale) || !in.eof() || scale < 1 || scale > 100) {
      std::cerr << "unusable detection limits scale " << value << '\n';
      return false;
    }
    settings.detection_limits_scale = scale;
    return true;
  }
  std::cerr << "unknown option " << option << '\n';
  return false;
}

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = kinst::os::program_arguments(argc, argv);
  const int count = static_cast<int>(arguments.size());
  std::vector<const char*> positional;
  static kinst::CommandSettings settings;  // read by tasks that may outlive main's frame
  bool user_proxy = false;
  for (int i = 1; i < count; ++i) {
    std::string_view arg = arguments[i];
    if (arg.starts_with("--")) {
      if (i + 1 >= count || !apply_option(arg, arguments[i + 1], settings, user_proxy)) return usage();
      ++i;
    } else {
      positional.push_back(arguments[i].c_str());
    }
  }
  settings.transport.no_proxy = settings.transport.ca_file.has_value() && !user_proxy;
  if (positional.empty() || positional.size() > 2) return usage();
  static PrintingApp app;  // outlives every task, which may still run at exit
  auto answer = std::make_shared<WaitingAnswer>();
  kinst::Call call{positional[0], Json::object(), answer};
  if (positional.size() == 2) {
    // Read as the window's shell reads the page's arguments: what nests too
    // deep is left out and the call refused.
    auto parsed = kinst::parse_json_pruned(positional[1], kinst::kJsonDepthLimit);
    if (!parsed) {
      std::cerr << "arguments are not JSON: " << parsed.error() << '\n';
      return 2;
    }
    if (parsed->first_pruned && !parsed->first_pruned->empty()) call.too_deep_argument = parsed->first_pruned->front();
    call.args = std::move(parsed->value);
  }
  std::string name = call.name;
  if (!kinst::invoke_handler_with(app, std::move(call), settings)) {
    print_line(Json{{"reject", kinst::command_not_found(name)}});
    kinst::os::exit_process_now(0);
  }
  print_line(answer->wait());
  // Tasks the command started may still run; the answer is all that counts.
  kinst::os::exit_process_now(0);
}
