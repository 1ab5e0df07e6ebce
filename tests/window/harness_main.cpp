// The installer's window with test-only commands, for the window test and
// the start-up benchmark.  Never shipped: the installer's own entry has none
// of this.
//   kinst-window-harness [--assets=test|bare|page] [--bench]
// --bench ends the process as soon as the first get_installer_info answer
// has run in the page.
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "carried_installer.h"
#include "commands.h"
#include "platform/os.h"
#include "run.h"
#include "shell/webview.h"
#include "task_runtime.h"
#include "webview2_guarantee.h"

const kinst::shell::AssetSet& kinst_asset_set_windowtest();
const kinst::shell::AssetSet& kinst_asset_set_bare();
const kinst::shell::AssetSet& kinst_asset_set_page();

namespace {

using kinst::Json;

std::atomic<bool> g_info_answered{false};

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

bool test_handler(bool bench, kinst::AppHandle& app, kinst::Call call) {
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
    std::cout << Json{{"report", call.args.value("results", Json())}}.dump() << std::endl;
    auto answer = call.answer;
    // Answered once the driver says so (after its screenshot).
    return kinst::spawn_task([answer] {
      std::string line;
      std::getline(std::cin, line);
      answer->resolve(Json(nullptr));
    });
  }
  if (bench && call.name == "get_installer_info") call.answer = std::make_shared<Flagging>(call.answer);
  return kinst::invoke_handler(app, std::move(call));
}

}  // namespace

int main(int argc, char** argv) {
  const kinst::shell::AssetSet* assets = &kinst_asset_set_windowtest();
  bool bench = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--assets=bare") assets = &kinst_asset_set_bare();
    else if (arg == "--assets=page") assets = &kinst_asset_set_page();
    else if (arg == "--assets=test") assets = &kinst_asset_set_windowtest();
    else if (arg == "--bench") bench = true;
    else {
      std::cerr << "usage: kinst-window-harness [--assets=test|bare|page] [--bench]\n";
      return 2;
    }
  }
  kinst::RealRuntimeGuaranteeSystem system(kinst::shell::runtime_version, kinst::shell::show_error_box,
                                           kinst::carried_webview2_installer());
  if (!kinst::ensure_webview2_runtime(system)) return 0;
  kinst::shell::HostHooks hooks;
  if (bench) {
    hooks.delivered = [](const Json&) {
      if (g_info_answered) kinst::os::exit_process_now(0);
    };
  }
  int code = kinst::run_shell(
      kinst::shell::webview_host(), [assets] { return kinst::build_app_context(*assets); },
      [bench](kinst::AppHandle& app, kinst::Call call) { return test_handler(bench, app, std::move(call)); },
      kinst::exit_on_window_destroyed, std::cerr, hooks);
  kinst::os::exit_process_now(code);
}
