// Runs one page command without a window and prints, as JSON lines, every
// event it sends and then its answer:
//   kinst-headless NAME [ARGS-JSON]
// Lines: {"event":NAME,"payload":...}, then {"resolve":...} or {"reject":...};
// exit_installer prints {"exit":CODE} and ends with that code.
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>

#include "commands.h"
#include "platform/os.h"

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

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: kinst-headless NAME [ARGS-JSON]\n";
    return 2;
  }
  Json args = Json::object();
  if (argc == 3) {
    auto parsed = kinst::parse_json_keeping_duplicates(argv[2]);
    if (!parsed) {
      std::cerr << "arguments are not JSON: " << parsed.error() << '\n';
      return 2;
    }
    args = std::move(*parsed);
  }
  static PrintingApp app;  // outlives every task, which may still run at exit
  auto answer = std::make_shared<WaitingAnswer>();
  kinst::Call call{argv[1], std::move(args), answer};
  std::string name = call.name;
  if (!kinst::invoke_handler(app, std::move(call))) {
    print_line(Json{{"reject", kinst::command_not_found(name)}});
    kinst::os::exit_process_now(0);
  }
  print_line(answer->wait());
  // Tasks the command started may still run; the answer is all that counts.
  kinst::os::exit_process_now(0);
}
