// A stand-in gateway really listens, so that the product's bind tests and
// connection probes meet a real port; it ends on request and never lingers.
#include "standin/agent_gateway.h"

#include <asio.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/utf8_path.h"

namespace standin {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kinst::Json;

namespace {

// Stands in for the agent's gateway commands. run_gateway writes a running-<pid>.json record
// holding its pid and port into the state folder, optionally listens on loopback, and loops until
// a stop-request file appears or its life runs out, then removes its record. print_gateway_status
// and stop_gateways learn what runs only from those records. stop_gateways writes the request and
// waits for the records to go. call_script runs the lines of a start script as programs, and
// install_self copies the running executable to a target path.
fs::path stop_request(const fs::path& state) { return state / "stop-request"; }

bool stop_requested(const fs::path& state) {
  std::error_code ec;
  return fs::exists(stop_request(state), ec);
}

// A folder that cannot be read yields an empty list, so a missing state folder reads as nothing
// running. Records that do not parse as JSON are skipped.
std::vector<Json> running(const fs::path& state) {
  std::vector<Json> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(state, ec)) {
    const std::string name = kinst::path_to_utf8(entry.path().filename());
    if (name.rfind("running-", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Json value = Json::parse(text.str(), nullptr, false);
    if (!value.is_discarded()) out.push_back(value);
  }
  return out;
}

}  // namespace

int run_gateway(const Json& spec, const std::vector<std::string>& args, const fs::path& state) {
  int port = 0;
  // The bound keeps a trailing "--port" with no value from being read. When "--port" appears more
  // than once, the last one wins, and a "port" in the spec overrides both.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--port") port = std::stoi(args[i + 1]);
  }
  port = spec.value("port", port);
  // Without "lifeMs" the gateway ends by itself after two minutes, so it cannot linger even if no
  // stop ever comes.
  const auto life = std::chrono::milliseconds(spec.value("lifeMs", 120'000));
  const auto started = Clock::now();
  fs::create_directories(state);
  const fs::path record = state / ("running-" + std::to_string(kinst::os::current_process_id()) + ".json");
  std::ofstream(record, std::ios::binary) << Json{{"pid", kinst::os::current_process_id()}, {"port", port}}.dump();

  const auto listen_at = started + std::chrono::milliseconds(spec.value("delayMs", 0));
  const bool listens = spec.value("listen", true);
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  int code = 0;
  while (!stop_requested(state) && Clock::now() - started < life) {
    // The acceptor is opened at most once, after "delayMs" (default 0). If opening, binding or
    // listening fails, the loop ends with code 1, but the record is still removed below.
    if (listens && !acceptor.is_open() && Clock::now() >= listen_at) {
      std::error_code ec;
      acceptor.open(asio::ip::tcp::v4(), ec);
      if (!ec) acceptor.bind({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
      if (!ec) acceptor.listen(128, ec);
      if (!ec) acceptor.non_blocking(true, ec);
      if (ec) {
        std::fprintf(stderr, "gateway: cannot listen on %d\n", port);
        code = 1;
        break;
      }
    }
    if (acceptor.is_open()) {
      // Connections are taken and closed at once: a probe needs no more.
      for (;;) {
        std::error_code ec;
        asio::ip::tcp::socket peer(io);
        // In non-blocking mode this returns an error as soon as no connection is waiting, which
        // ends the inner loop until the next 20 ms pass.
        acceptor.accept(peer, ec);
        if (ec) break;
        // Reset rather than closed: a closing server side would keep the
        // port in TIME_WAIT, and a bind without address reuse would fail.
        peer.set_option(asio::socket_base::linger(true, 0), ec);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::error_code ignored;
  acceptor.close(ignored);
  // A stopper reads the records while it waits for them to go, and Windows
  // refuses to remove a file that another process has open: a record left
  // behind would make every later stop wait for a gateway that has ended.
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  // Removal is retried every 10 ms for up to five seconds, and then given up.
  for (;;) {
    std::error_code ec;
    fs::remove(record, ec);
    if (!ec || Clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return code;
}

// With several records, only the first one the folder listing returns is reported.
void print_gateway_status(const fs::path& state) {
  const auto gateways = running(state);
  if (gateways.empty()) {
    std::printf("%s\n", Json{{"running", false}, {"status", "stopped"}}.dump().c_str());
    return;
  }
  const Json status = {{"gateway", {{"port", gateways.front()["port"]}, {"status", "running"}}},
                       {"rpc", {{"ok", true}}}};
  std::printf("%s\n", status.dump(2).c_str());
}

int stop_gateways(const fs::path& state) {
  // The folder is created so the request can be written even when no gateway ever ran.
  fs::create_directories(state);
  std::ofstream(stop_request(state), std::ios::binary) << "stop";
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!running(state).empty() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::error_code ec;
  // The request is removed so that a gateway started later does not end at once. Exit code 0 means
  // that no record remained.
  fs::remove(stop_request(state), ec);
  const bool stopped = running(state).empty();
  std::printf("%s\n", Json{{"ok", stopped}}.dump().c_str());
  return stopped ? 0 : 1;
}

// Only the argument after "call" is used, as the script path. Each line runs as one program, and
// the result is the exit code of the last line. A line that is not a quoted program, or a program
// that fails to start, returns 1 at once. For example, the line "C:\a b\k.exe" run 100%% runs C:\a
// b\k.exe with the args run and 100%.
int call_script(const std::vector<std::string>& args) {
  std::size_t at = 0;
  while (at < args.size() && args[at] != "call") ++at;
  if (at + 1 >= args.size()) return 1;
  std::ifstream in(kinst::path_from_utf8(args[at + 1]), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "The system cannot find the path specified.\n");
    return 1;
  }
  std::string line;
  int code = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == "@echo off") continue;
    // "%%" is one "%"; then the quoted program and blank-separated words.
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      text += line[i];
      if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
    }
    if (text.empty() || text.front() != '"') return 1;
    const auto close = text.find('"', 1);
    if (close == std::string::npos) return 1;
    kinst::os::ProcessSpec spec;
    spec.program = kinst::path_from_utf8(text.substr(1, close - 1));
    std::istringstream words(text.substr(close + 1));
    for (std::string word; words >> word;) spec.args.push_back(word);
    spec.capture_output = false;
    auto child = kinst::os::start_process(spec);
    if (!child) return 1;
    auto exited = child->wait_until(Clock::now() + std::chrono::hours(24));
    // A wait that yields no exit code counts as 1.
    code = (exited && *exited) ? **exited : 1;
  }
  return code;
}

void install_self(const fs::path& target) {
  auto self = kinst::os::current_executable_path();
  if (!self) return;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // Any old target is removed first. All errors are ignored, so a failed copy leaves the target
  // absent.
  fs::remove(target, ec);
  fs::copy_file(*self, target, fs::copy_options::overwrite_existing, ec);
  fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
}

}  // namespace standin
