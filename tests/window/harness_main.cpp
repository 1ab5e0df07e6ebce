// The installer's window with test-only commands, for the window tests and
// the start-up benchmark.  Never shipped: the installer's own entry has none
// of this.
//   kinst-window-harness [--assets=test|bare|page] [--bench] [--walk=SCRIPT]
// --bench ends the process as soon as the first get_installer_info answer
// has run in the page.
// --walk runs SCRIPT in the page after the bridge, starts a loopback HTTPS
// account service for the real login_tovrel to sign in against, and writes
// every detect_environment and login_tovrel answer to standard output as one
// line {"answered": {"command", "request", "ok", "value"}} (the sign-in's
// request is left out: it holds the password).
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "commands/registry.h"
#include "commands/task_runtime.h"
#include "installer/endpoints.h"
#include "platform/processes.h"
#include "shell/carried_installer.h"
#include "shell/run.h"
#include "shell/webview.h"
#include "shell/webview2_guarantee.h"
#include "support/http_client.h"
#include "support/loopback_server.h"

const kinst::shell::AssetSet& kinst_asset_set_windowtest();
const kinst::shell::AssetSet& kinst_asset_set_bare();
const kinst::shell::AssetSet& kinst_asset_set_page();

namespace {

using kinst::Json;

std::atomic<bool> g_info_answered{false};
std::mutex g_stdout_mutex;

void write_line(const Json& line) {
  std::lock_guard lock(g_stdout_mutex);
  std::cout << line.dump() << std::endl;
}

class Flagging final : public kinst::AnswerChannel {
 public:
  explicit Flagging(std::shared_ptr<kinst::AnswerChannel> inner) : inner_(std::move(inner)) {}
  void resolve(Json value) override {
    inner_->resolve(std::move(value));
    g_info_answered = true;
  }
  void reject(Json value) override {
    inner_->reject(std::move(value));
    g_info_answered = true;
  }

 private:
  std::shared_ptr<kinst::AnswerChannel> inner_;
};

// Passes an answer on after writing it out, with the call it answers.
class Tapping final : public kinst::AnswerChannel {
 public:
  Tapping(std::string command, Json request, std::shared_ptr<kinst::AnswerChannel> inner)
      : command_(std::move(command)), request_(std::move(request)), inner_(std::move(inner)) {}
  void resolve(Json value) override {
    write(true, value);
    inner_->resolve(std::move(value));
  }
  void reject(Json value) override {
    write(false, value);
    inner_->reject(std::move(value));
  }

 private:
  void write(bool ok, const Json& value) {
    write_line(Json{{"answered", {{"command", command_}, {"request", request_}, {"ok", ok}, {"value", value}}}});
  }
  std::string command_;
  Json request_;
  std::shared_ptr<kinst::AnswerChannel> inner_;
};

// The walk's account service.  It signs in only the name and password the
// walk types, sets a session cookie and hands out a token, and gives the
// user record (whose display name differs from the typed name) only to a
// request that carries both: the page shows that name only when the real
// command went the whole way.
// The settings the commands get: the product's, or the walk's service.
kinst::CommandSettings g_settings;

void start_walk_account_service() {
  using kinst::testing::LoopbackServer;
  using kinst::testing::Step;
  static LoopbackServer service(LoopbackServer::Scheme::Https);  // lives until the process ends
  service.script("/api/user/login",
                 {Step::ok(R"({"success":true,"data":{"access_token":"walk-token",)"
                           R"("user":{"id":7,"username":"walk-tester"}}})")
                      .with_header("Set-Cookie", "kairn_session=walk-session; Path=/; Secure; HttpOnly")
                      .requiring_body(R"({"password":"walk-password","username":"walk-tester"})")});
  service.script("/api/user/self",
                 {Step::ok(R"({"success":true,"data":{"id":7,"display_name":"Walk Tester","username":"walk-tester",)"
                           R"("quota":500000,"used_quota":125000}})")
                      .requiring_header("cookie", "kairn_session=walk-session")
                      .requiring_header("authorization", "Bearer walk-token")
                      .requiring_header("new-api-user", "7")});
  g_settings.endpoints.account_base_url = service.base_url();
  g_settings.transport = kinst::http::TransportSettings{service.ca_file(), true};
}

std::optional<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool test_handler(bool bench, bool walk, kinst::AppHandle& app, kinst::Call call) {
  if (call.name == "window_test_emit_then_answer") {
    // From a worker thread, as installer progress is sent: the event must
    // reach the page before the answer that follows it.
    auto answer = call.answer;
    return kinst::spawn_task([&app, answer] {
      app.emit("window-test-event", Json{{"seq", 1}});
      answer->resolve(Json("answered"));
    });
  }
  if (call.name == "window_test_report") {
    write_line(Json{{"report", call.args.value("results", Json())}});
    auto answer = call.answer;
    // Answered once the driver says so (after its screenshot).
    return kinst::spawn_task([answer] {
      std::string line;
      std::getline(std::cin, line);
      answer->resolve(Json(nullptr));
    });
  }
  if (bench && call.name == "get_installer_info") call.answer = std::make_shared<Flagging>(call.answer);
  if (walk && call.name == "detect_environment") {
    call.answer = std::make_shared<Tapping>(call.name, call.args.value("request", Json()), call.answer);
  }
  if (walk && call.name == "login_tovrel") call.answer = std::make_shared<Tapping>(call.name, Json(), call.answer);
  return kinst::invoke_handler_with(app, std::move(call), g_settings);
}

}  // namespace

int main(int argc, char** argv) {
  const kinst::shell::AssetSet* assets = &kinst_asset_set_windowtest();
  bool bench = false;
  std::string walk_script;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--assets=bare") assets = &kinst_asset_set_bare();
    else if (arg == "--assets=page") assets = &kinst_asset_set_page();
    else if (arg == "--assets=test") assets = &kinst_asset_set_windowtest();
    else if (arg == "--bench") bench = true;
    else if (arg.starts_with("--walk=")) {
      auto text = read_text_file(arg.substr(7));
      if (!text || text->empty()) {
        std::cerr << "cannot read the walk script " << arg.substr(7) << "\n";
        return 2;
      }
      walk_script = std::move(*text);
    } else {
      std::cerr << "usage: kinst-window-harness [--assets=test|bare|page] [--bench] [--walk=SCRIPT]\n";
      return 2;
    }
  }
  kinst::RealRuntimeGuaranteeSystem system(kinst::shell::runtime_version, kinst::shell::show_error_box,
                                           kinst::carried_webview2_installer());
  if (!kinst::ensure_webview2_runtime(system)) return 0;
  kinst::shell::HostHooks hooks;
  const bool walk = !walk_script.empty();
  if (walk) {
    hooks.page_script = std::move(walk_script);
    start_walk_account_service();
  }
  if (bench) {
    hooks.delivered = [](const Json&) {
      if (g_info_answered) kinst::os::exit_process_now(0);
    };
  }
  int code = kinst::run_shell(
      kinst::shell::webview_host(), [assets] { return kinst::build_app_context(*assets); },
      [bench, walk](kinst::AppHandle& app, kinst::Call call) {
        return test_handler(bench, walk, app, std::move(call));
      },
      kinst::exit_on_window_destroyed, std::cerr, hooks);
  kinst::os::exit_process_now(code);
}
