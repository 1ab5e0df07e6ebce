// The window host on Linux: GTK 3 with WebKitGTK.  The page is served from
// the carried assets under the app:// scheme and reaches native code only
// through the injected bridge.
#include <brotli/decode.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <variant>

#include "platform/os.h"
#include "platform/os_shell.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/csp.h"
#include "shell/opener.h"
#include "shell/webview.h"

namespace kinst::shell {
namespace {

constexpr const char* kScheme = "app";
constexpr const char* kHandlerName = "kinst";

class GtkHost;

class HostAppHandle final : public AppHandle {
 public:
  explicit HostAppHandle(GtkHost& host) : host_(host) {}
  bool emit(std::string_view event, const Json& payload) override;
  void exit(int code) override { os::exit_process_now(code); }

 private:
  GtkHost& host_;
};

class GtkHost final : public WebviewHost {
 public:
  GtkHost() : app_(*this) {}

  std::expected<void, std::string> build(AppContext context, CommandHandler handler,
                                         std::function<void()> on_destroyed, HostHooks hooks) override;
  void run_event_loop() override { gtk_main(); }

  bool post_event(std::string_view event, const Json& payload) {
    if (queue_.push_event(event, payload)) schedule_flush();
    return true;
  }
  void post_answer(std::uint64_t load, std::uint64_t id, bool ok, Json value) {
    if (queue_.push_answer(load, id, ok, std::move(value))) schedule_flush();
  }

 private:
  class PageAnswer final : public AnswerChannel {
   public:
    PageAnswer(GtkHost& host, std::uint64_t load, std::uint64_t id) : host_(host), load_(load), id_(id) {}
    void resolve(Json value) override { host_.post_answer(load_, id_, true, std::move(value)); }
    void reject(Json value) override { host_.post_answer(load_, id_, false, std::move(value)); }

   private:
    GtkHost& host_;
    std::uint64_t load_;
    std::uint64_t id_;
  };

  struct Delivery {
    GtkHost* host;
    Json batch;
  };

  void schedule_flush() {
    // g_idle_add is safe from any thread; the flush itself runs on the loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkHost::on_flush, this, nullptr);
  }

  static gboolean on_flush(gpointer self_ptr) {
    auto* self = static_cast<GtkHost*>(self_ptr);
    Json batch = self->queue_.take(self->load_.load());
    if (batch.empty() || !self->view_) return G_SOURCE_REMOVE;
    std::string script = dispatch_script(batch);
    auto* delivered = self->hooks_.delivered ? new Delivery{self, std::move(batch)} : nullptr;
    webkit_web_view_evaluate_javascript(self->view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, &GtkHost::on_evaluated, delivered);
    return G_SOURCE_REMOVE;
  }

  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    if (delivery) delivery->host->hooks_.delivered(delivery->batch);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    static_cast<GtkHost*>(self_ptr)->serve(request);
  }

  static void finish(WebKitURISchemeRequest* request, guint status, std::string_view type, std::string body,
                     const std::string* csp) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    const std::string content_type(type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // Setting the headers replaces all of them, the content type included,
    // so the type is set again afterwards: style sheets in strict mode are
    // refused without it.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const AssetEntry* entry = (uri && is_page_origin(uri) && path) ? resolve_asset(context_.assets, path) : nullptr;
    if (!entry) {
      finish(request, 404, "text/plain", "not found", nullptr);
      return;
    }
    auto stored = stored_bytes(context_.assets, *entry);
    std::string body(static_cast<std::size_t>(entry->size), '\0');
    std::size_t decoded = body.size();
    if (BrotliDecoderDecompress(stored.size(), stored.data(), &decoded, reinterpret_cast<uint8_t*>(body.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != body.size()) {
      finish(request, 500, "text/plain", "asset damaged", nullptr);
      return;
    }
    auto type = content_type_for(entry->path);
    if (type == "text/html") {
      try {
        auto page = prepare_page(body, fresh_nonce);
        finish(request, 200, type, std::move(page.html), &page.content_security_policy);
      } catch (const std::exception&) {
        finish(request, 500, "text/plain", "page unavailable", nullptr);
      }
      return;
    }
    finish(request, 200, type, std::move(body), nullptr);
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
    auto* self = static_cast<GtkHost*>(self_ptr);
    // Only the page's own origin may talk to native code.
    const char* current = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (!current || !is_page_origin(current)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    try {
      self->handle_message(message);
    } catch (...) {
      // Nothing may unwind into WebKit; a call that threw stays unanswered.
    }
  }

  void handle_message(std::string_view text) {
    auto parsed = parse_page_message(text);
    if (!parsed) return;
    const std::uint64_t load = load_.load();
    if (auto* invoke = std::get_if<InvokeMessage>(&*parsed)) {
      auto answer = std::make_shared<OnceAnswer>(std::make_shared<PageAnswer>(*this, load, invoke->id));
      hand_over_invoke(std::move(*invoke), app_, handler_, std::move(answer));
    } else if (auto* destroy = std::get_if<DestroyMessage>(&*parsed)) {
      (void)destroy;
      if (window_) gtk_widget_destroy(window_);
    } else if (auto* open = std::get_if<OpenUrlMessage>(&*parsed)) {
      open_url(load, open->id, open->url);
    } else if (auto* close = std::get_if<CloseHandlersMessage>(&*parsed)) {
      page_handles_close_ = close->active;
    }
  }

  void open_url(std::uint64_t load, std::uint64_t id, const std::string& url) {
    if (!opener_allows(url)) {
      post_answer(load, id, false, Json("Not allowed to open url " + url));
      return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "no handler";
      if (error) g_error_free(error);
      post_answer(load, id, false, Json(message));
      return;
    }
    post_answer(load, id, true, Json(nullptr));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!uri || !is_page_origin(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<GtkHost*>(self_ptr);
    if (event == WEBKIT_LOAD_COMMITTED) {
      // A new document: answers owed to the old one have nowhere to go.
      self->load_.fetch_add(1);
      self->page_handles_close_ = false;
    }
  }

  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self_ptr) {
    static_cast<GtkHost*>(self_ptr)->page_handles_close_ = false;
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<GtkHost*>(self_ptr);
    // The page decides; a page that registered no handler (or is gone)
    // cannot, so the window closes as usual.
    if (!self->page_handles_close_) return FALSE;
    if (self->queue_.push_close_requested()) self->schedule_flush();
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<GtkHost*>(self_ptr);
    if (self->on_destroyed_) self->on_destroyed_();
  }

  AppContext context_;
  CommandHandler handler_;
  std::function<void()> on_destroyed_;
  HostHooks hooks_;
  HostAppHandle app_;
  OutboundQueue queue_;
  std::atomic<std::uint64_t> load_{0};
  bool page_handles_close_ = false;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

bool HostAppHandle::emit(std::string_view event, const Json& payload) { return host_.post_event(event, payload); }

std::string user_folder(const char* base) {
  return std::string(base) + "/" + std::string(kApplicationId);
}

std::expected<void, std::string> GtkHost::build(AppContext context, CommandHandler handler,
                                                std::function<void()> on_destroyed, HostHooks hooks) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open a display"));
  context_ = std::move(context);
  handler_ = std::move(handler);
  on_destroyed_ = std::move(on_destroyed);
  hooks_ = std::move(hooks);
  const auto& config = context_.window;

  std::string data_dir = user_folder(g_get_user_data_dir());
  std::string cache_dir = user_folder(g_get_user_cache_dir());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web_context, kScheme, &GtkHost::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler(content, kHandlerName)) {
    return std::unexpected(std::string("cannot register the bridge's message handler"));
  }
  g_signal_connect(content, "script-message-received::kinst", G_CALLBACK(&GtkHost::on_script_message), this);
  std::string script(bridge_script());
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  if (!hooks_.page_script.empty()) {
    WebKitUserScript* driver = webkit_user_script_new(hooks_.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, driver);
    webkit_user_script_unref(driver);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, nullptr));
  g_object_unref(web_context);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  GdkRGBA background{config.background.red / 255.0, config.background.green / 255.0, config.background.blue / 255.0,
                     config.background.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkHost::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkHost::on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkHost::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkHost::on_web_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(config.title).c_str());
  gtk_widget_set_name(window_, std::string(config.label).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
  if (config.centred) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  GtkCssProvider* css = gtk_css_provider_new();
  char css_text[96];
  g_snprintf(css_text, sizeof css_text, "window { background-color: rgb(%u,%u,%u); }", config.background.red,
             config.background.green, config.background.blue);
  gtk_css_provider_load_from_data(css, css_text, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkHost::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkHost::on_destroy), this);

  std::string start = std::string(kPageOrigin) + "/" + std::string(config.page);
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

}  // namespace

WebviewHost& webview_host() {
  static GtkHost* host = new GtkHost();  // lives until the process ends; never destroyed under live threads
  return *host;
}

std::optional<std::string> runtime_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

void show_error_box(std::string_view text, std::string_view caption) {
  if (!gtk_init_check(nullptr, nullptr)) {
    os::show_error_message_box(text, caption);  // no display: standard error
    return;
  }
  std::string body(text);
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace kinst::shell
