// The window host on Linux: GTK 3 with WebKitGTK.  Only the engine's glue
// lives here: the page session decides what the page is served and what
// its messages do.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/system.h"
#include "shell/page_session.h"
#include "shell/webview.h"

namespace kinst::shell {
namespace {

// Pages come from the carried assets under this scheme, and post through
// the script message handler of this name.
constexpr const char* kScheme = "app";
constexpr const char* kHandlerName = "kinst";
// The origin the session treats as the page's own, and the expression the bridge script posts
// through; its last name must match kHandlerName and the signal detail connected in build.
constexpr PageSite kSite{"app://localhost", "window.webkit.messageHandlers.kinst"};

// Implements WebviewHost for the program that starts the window, and PageHost privately for the
// PageSession, which calls back through it to schedule flushes, destroy the window and open
// addresses.
class GtkHost final : public WebviewHost, private PageHost {
 public:
  std::expected<void, std::string> build(AppContext context, CommandHandler handler,
                                         std::function<void()> on_destroyed, HostHooks hooks) override;
  void run_event_loop() override { gtk_main(); }

 private:
  // Carries a batch's messages across the asynchronous script evaluation so they can be reported
  // once the engine finishes; on_flush allocates it and on_evaluated frees it.
  struct Delivery {
    GtkHost* host;
    Json messages;
  };

  void schedule_flush() override {
    // g_idle_add is safe from any thread; the flush itself runs on the loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkHost::on_flush, this, nullptr);
  }

  void destroy_window() override {
    // window_ is null until build creates it, so a destroy request before then does nothing.
    if (window_) gtk_widget_destroy(window_);
  }

  std::expected<void, std::string> open_with_system(const std::string& url) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    // A failed launch that left no GError still gives the page some text for its rejection.
    std::string message = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return std::unexpected(std::move(message));
  }

  // Idle callback that takes what is queued for the current document and starts evaluating its
  // script; it always returns G_SOURCE_REMOVE, so each scheduled flush runs once and a later push
  // must schedule another.
  static gboolean on_flush(gpointer self_ptr) {
    auto* self = static_cast<GtkHost*>(self_ptr);
    // Without a view nothing can run; the messages stay queued for a later flush.
    if (!self->view_) return G_SOURCE_REMOVE;
    auto batch = self->session_->take_batch();
    if (!batch) return G_SOURCE_REMOVE;
    // Ownership of the Delivery passes to the evaluation's callback.
    auto* delivery = new Delivery{self, std::move(batch->messages)};
    webkit_web_view_evaluate_javascript(self->view_, batch->script.c_str(), static_cast<gssize>(batch->script.size()),
                                        nullptr, nullptr, nullptr, &GtkHost::on_evaluated, delivery);
    return G_SOURCE_REMOVE;
  }

  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    // Takes back ownership from on_flush, so the Delivery is freed however the evaluation ended.
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    // Reported even when the script failed, because the error is discarded: batch_ran means the
    // evaluation finished, not that it succeeded.
    delivery->host->session_->batch_ran(delivery->messages);
  }

  // Answers every app: request from the carried assets through the session; a null URI is passed
  // on as an empty address.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkHost*>(self_ptr);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    finish(request, self->session_->serve(uri ? uri : ""));
  }

  // Wraps the body in a memory stream of known length, then copies the status and every header
  // onto the response.
  static void finish(WebKitURISchemeRequest* request, const PageResponse& page) {
    GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Setting the headers replaces all of them, the content type included,
    // so the type is set again afterwards: style sheets in strict mode are
    // refused without it.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    // content_type() reads the first header, so it requires a non-empty header list with
    // Content-Type first, as every response the session builds has.
    const std::string content_type(page.content_type());
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The local references are released only after the request has been finished with the
    // response.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Receives what the page posts through the kinst handler; values that are not strings are
  // dropped.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
    auto* self = static_cast<GtkHost*>(self_ptr);
    // The message's document is the view's current one.
    const char* current = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    // Without a view or a current address the origin cannot be checked, so the message is dropped.
    if (!current) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    self->session_->message_received(current, message);
  }

  // Refuses every new-window request and every navigation the session rejects; TRUE means the
  // decision was made here, and FALSE leaves other decisions, such as responses, to the engine's
  // default.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr) {
    auto* self = static_cast<GtkHost*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!uri || !self->session_->allows_navigation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // Returning no view refuses any popup that still reaches the create signal.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // A committed load means a new document owns the view, so the session moves to a new load number
  // and answers owed to the old document are not delivered to it.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkHost*>(self_ptr)->session_->document_started();
  }

  // After the renderer ends the page can no longer take over a close; FALSE leaves the engine's
  // own handling in place.
  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self_ptr) {
    static_cast<GtkHost*>(self_ptr)->session_->page_gone();
    return FALSE;
  }

  // TRUE stops the delete event, so the window stays open while the page handles the close; FALSE
  // lets GTK destroy the window.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    return static_cast<GtkHost*>(self_ptr)->session_->close_requested() ? TRUE : FALSE;
  }

  // Only the callback given to build runs here.
  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<GtkHost*>(self_ptr);
    if (self->on_destroyed_) self->on_destroyed_();
  }

  // Emplaced in build, because it needs the context and the handler; empty before that.
  std::optional<PageSession> session_;
  std::function<void()> on_destroyed_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// An application folder under an XDG base directory: the base, a slash, then the application id.
std::string user_folder(const char* base) {
  return std::string(base) + "/" + std::string(kApplicationId);
}

// Injected into the top frame only, at document start, so the bridge exists before any of the
// page's own scripts run.
void add_document_start_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Order matters here: the session must exist before the scheme, the message handler and the
// scripts are registered, because all of them call into it, and the view is wired completely
// before the start page loads.
std::expected<void, std::string> GtkHost::build(AppContext context, CommandHandler handler,
                                                std::function<void()> on_destroyed, HostHooks hooks) {
  // Returns an error instead of aborting when there is no display, so the caller can report the
  // failure.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open a display"));
  const auto config = context.window;
  // The session calls back into this host through PageHost, so the host must outlive it;
  // webview_host never destroys the host.
  session_.emplace(kSite, context.assets, config.page, std::move(handler), static_cast<PageHost&>(*this),
                   std::move(hooks));
  on_destroyed_ = std::move(on_destroyed);

  std::string data_dir = user_folder(g_get_user_data_dir());
  std::string cache_dir = user_folder(g_get_user_cache_dir());
  // Site data and cache go to the application's own folders.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Every request on the app: scheme goes to on_scheme_request, with this host as user data.
  webkit_web_context_register_uri_scheme(web_context, kScheme, &GtkHost::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Registered as secure and CORS-enabled, so the engine treats app: pages like a secure origin
  // and allows cross-origin requests to the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name must match the one the bridge posts to through kSite; the signal detail below repeats
  // it.
  if (!webkit_user_content_manager_register_script_message_handler(content, kHandlerName)) {
    return std::unexpected(std::string("cannot register the bridge's message handler"));
  }
  g_signal_connect(content, "script-message-received::kinst", G_CALLBACK(&GtkHost::on_script_message), this);
  for (const auto& script : session_->document_start_scripts()) add_document_start_script(content, script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, nullptr));
  // The view now holds what it needs of the context and the content manager, so the local
  // references are dropped.
  g_object_unref(web_context);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Scripts cannot open windows on their own, and the developer tools are off.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The colour channels run from 0 to 255 and GdkRGBA takes 0.0 to 1.0, so red 255 becomes 1.0 and
  // 128 becomes about 0.502.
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
  // The window's own background is painted in the page colour too, so the area shown before the
  // page draws matches it.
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

  // The start page loads last, after every signal is connected, so the first commit and the first
  // messages reach the session.
  webkit_web_view_load_uri(view_, session_->start_url().c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

}  // namespace

// The first call creates the only host; every later call returns that same object.
WebviewHost& webview_host() {
  static GtkHost* host = new GtkHost();  // lives until the process ends; never destroyed under live threads
  return *host;
}

// WebKitGTK paints the page's background itself from the first frame.
void prepare_process_for_web_view() {}

// The WebKitGTK version in use at run time, as major.minor.micro; on this platform it always has a
// value.
std::optional<std::string> runtime_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// Needs no built host; when no display can be opened it falls back to the platform's own error
// report.
void show_error_box(std::string_view text, std::string_view caption) {
  if (!gtk_init_check(nullptr, nullptr)) {
    os::show_error_message_box(text, caption);  // no display: standard error
    return;
  }
  std::string body(text);
  // Passing the text as the argument to "%s" keeps any '%' in it from being read as a format
  // directive.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Blocks in the dialog's own loop until the user dismisses it.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace kinst::shell
