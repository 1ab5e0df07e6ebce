// The installer's window with test-only commands, for the window tests and
// the start-up benchmark.  Never shipped: the installer's own entry has none
// of this.
//   kinst-window-harness [--assets=test|bare|page] [--bench] [--walk=SCRIPT]...
//                        [--port-reservations=DIR]
// --bench ends the process as soon as the first get_installer_info answer
// has run in the page.
// --walk runs the SCRIPTs (in order, as one script) in the page after the
// bridge and plays every remote address with one loopback HTTPS service: the
// account service the real login_tovrel signs in against, the model service
// under "/v1" (whose address replaces the product's in the install requests)
// and the download sites.  The Kestrune gateway gets a block of loopback
// ports reserved in DIR (the driver's temporary folder; default the
// system's).  The first line on standard output says where:
//   {"walk": {"service": URL, "gatewayPorts": [FIRST, LAST]}}
// Every answer to a command the wizard calls is written as one line
//   {"answered": {"command", "request", "ok", "value"}}
// without secrets: the sign-in's request is left out, an install request's
// API key is written as its SHA-256 ("apiKeySha256").
// Test-only commands: window_test_report {results} writes {"report": results}
// and window_test_checkpoint {name, data} writes {"checkpoint": {name, data}};
// both answer with the next line the driver writes on standard input (read
// as JSON, else null), so the driver acts (a screenshot, a port freed) while
// the page waits.  window_test_clipboard answers the clipboard's text.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include <gtk/gtk.h>

#include "commands/registry.h"
#include "commands/task_runtime.h"
#include "installer/endpoints.h"
#include "platform/processes.h"
#include "shell/carried_installer.h"
#include "shell/run.h"
#include "shell/webview.h"
#include "shell/webview2_guarantee.h"
#include "support/http_client.h"
#include "support/loopback_ports.h"
#include "support/loopback_server.h"
#include "platform/sha256.h"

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

// The settings the commands get: the product's, or the walk's services.
kinst::CommandSettings g_settings;

// The walk's remote world.  The account service signs in only the name and
// password the walk types, sets a session cookie and hands out a token, and
// gives the user record (whose display name differs from the typed name) only
// to a request that carries both: the page shows that name only when the real
// command went the whole way.  The model service accepts the Codex check's
// request shape (422 for the empty probe); every other address is a path of
// the same service that no one should ask for.
void start_walk_services(const std::filesystem::path& port_reservations) {
  using kinst::testing::LoopbackServer;
  using kinst::testing::Step;
  static LoopbackServer service(LoopbackServer::Scheme::Https);  // lives until the process ends
  static kinst::testing::PortBlock ports(port_reservations);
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
  service.script("/v1/responses", {Step::answer(422)});
  service.script("/hermes/pyproject.toml", {Step::ok("[project]\nversion = \"0.4.1\"\n")});
  kinst::Endpoints& e = g_settings.endpoints;
  e.account_base_url = service.base_url();
  e.node_site_url = service.url("/node");
  e.github_api_url = service.url("/github-api");
  e.git_site_url = service.url("/git-site");
  e.npm_mirror_registry = service.base_url();
  e.hermes_install_script_url = service.url("/hermes/install.ps1");
  e.hermes_pyproject_url = service.url("/hermes/pyproject.toml");
  e.python_builds_mirror_url = service.url("/python-builds");
  e.hermes_repository_zip_url = service.url("/hermes/main.zip");
  e.python_package_index_url = service.url("/pypi/simple");
  g_settings.transport = kinst::http::TransportSettings{.ca_file = service.ca_file(), .no_proxy = true};
  const auto first = ports.first();
  g_settings.gateway_ports = {first, static_cast<std::uint16_t>(first + 20)};
  write_line(Json{{"walk", {{"service", service.base_url()},
                            {"gatewayPorts", {g_settings.gateway_ports.first, g_settings.gateway_ports.last}}}}});
}

bool is_install_command(const std::string& name) {
  return name == "install_kestrune" || name == "install_hermes" || name == "install_codex";
}

// An install request as the page sent it, for the output: the key as its
// digest.  The command itself gets the walk's model service in place of the
// product's address, which the page was built with.
Json install_request_for_output(const Json& request) {
  Json shown = request;
  if (shown.contains("apiKey") && shown["apiKey"].is_string()) {
    shown["apiKeySha256"] = kinst::sha256_hex(shown["apiKey"].get<std::string>());
    shown.erase("apiKey");
  }
  return shown;
}

void point_at_walk_model_service(Json& args) {
  if (!args.contains("request") || !args["request"].is_object()) return;
  Json& request = args["request"];
  if (request.value("baseUrl", Json()) == Json(kinst::default_endpoints().account_base_url + "/v1")) {
    request["baseUrl"] = g_settings.endpoints.account_base_url + "/v1";
  }
}

// Answers the call with the driver's next line on standard input.
bool answer_with_driver_line(const std::shared_ptr<kinst::AnswerChannel>& answer) {
  return kinst::spawn_task([answer] {
    std::string line;
    std::getline(std::cin, line);
    Json reply = Json::parse(line, nullptr, false);
    answer->resolve(reply.is_discarded() ? Json(nullptr) : std::move(reply));
  });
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
    return answer_with_driver_line(call.answer);
  }
  if (call.name == "window_test_clipboard") {
    // What the system's clipboard holds, read as another program would.  The
    // handler runs on the window's thread, where GTK may be asked.
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    call.answer->resolve(text ? Json(std::string(text)) : Json(nullptr));
    g_free(text);
    return true;
  }
  if (call.name == "window_test_checkpoint") {
    write_line(Json{{"checkpoint", {{"name", call.args.value("name", Json())}, {"data", call.args.value("data", Json())}}}});
    return answer_with_driver_line(call.answer);
  }
  if (bench && call.name == "get_installer_info") call.answer = std::make_shared<Flagging>(call.answer);
  if (walk && call.name != "get_installer_info") {
    Json shown;
    if (call.name == "detect_environment") shown = call.args.value("request", Json());
    if (call.name == "install_environment_dependencies") shown = call.args.value("dependencies", Json());
    if (is_install_command(call.name)) {
      shown = install_request_for_output(call.args.value("request", Json()));
      point_at_walk_model_service(call.args);
    }
    call.answer = std::make_shared<Tapping>(call.name, std::move(shown), call.answer);
  }
  return kinst::invoke_handler_with(app, std::move(call), g_settings);
}

}  // namespace

int main(int argc, char** argv) {
  const kinst::shell::AssetSet* assets = &kinst_asset_set_windowtest();
  bool bench = false;
  std::string walk_script;
  std::filesystem::path port_reservations = std::filesystem::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--assets=bare") assets = &kinst_asset_set_bare();
    else if (arg == "--assets=page") assets = &kinst_asset_set_page();
    else if (arg == "--assets=test") assets = &kinst_asset_set_windowtest();
    else if (arg == "--bench") bench = true;
    else if (arg.starts_with("--port-reservations=")) port_reservations = arg.substr(20);
    else if (arg.starts_with("--walk=")) {
      auto text = read_text_file(arg.substr(7));
      if (!text || text->empty()) {
        std::cerr << "cannot read the walk script " << arg.substr(7) << "\n";
        return 2;
      }
      walk_script += *text + "\n";
    } else {
      std::cerr << "usage: kinst-window-harness [--assets=test|bare|page] [--bench] [--walk=SCRIPT]... "
                   "[--port-reservations=DIR]\n";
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
    start_walk_services(port_reservations);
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
