/*
 * Runs a small sign-in demo over TLS on the loopback address with libsoup. create loads the
 * certificate, registers one handler and starts listening; the GLib main loop then drives each
 * request through on_request into handle, which logs it and picks a serve method by path. Those
 * methods read pages from disk, fill in templates and answer through the respond helpers. Sign-in
 * state lives in the client's cookie and not in the service: serve_callback sets it, serve_root
 * reads it back and serve_sign_out expires it.
 */
#include "demo_service.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "files.h"
#include "page_text.h"

namespace quorvin::demo {

namespace {

// A year, so that the sign-in outlives restarts of the application.
constexpr const char* kPersistentCookieAttributes = "; Max-Age=31536000; Path=/; Secure; SameSite=Lax";
// Where the page SDK is served; the demo pages import it from here.
constexpr std::string_view kSdkPrefix = "/sdk/";

void respond(SoupServerMessage* message, guint status, const std::string& content_type, const std::string& body) {
  soup_server_message_set_status(message, status, nullptr);
  // libsoup sends the response after the handler has returned, when body, often a temporary, is
  // already gone; hence SOUP_MEMORY_COPY.
  soup_server_message_set_response(message, content_type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
  // Pages depend on the cookie; a cached copy would show a stale sign-in state.
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control", "no-store");
}

void respond_html(SoupServerMessage* message, guint status, const std::string& body) {
  respond(message, status, "text/html; charset=utf-8", body);
}

void respond_json(SoupServerMessage* message, guint status, const nlohmann::json& body) {
  // The replace handler turns invalid UTF-8 into U+FFFD. The default one throws, and an echoed
  // request body can hold arbitrary bytes.
  respond(message, status, "application/json", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void add_cookie(SoupServerMessage* message, const std::string& cookie) {
  // Appended rather than replaced, because each cookie needs a header of its own:
  // /set-cookie?a=1&b=2 sends two.
  soup_message_headers_append(soup_server_message_get_response_headers(message), "Set-Cookie", cookie.c_str());
}

// The query's fields, decoded; empty when the request had none.
std::map<std::string, std::string> query_fields(const char* raw_query) {
  std::map<std::string, std::string> fields;
  if (!raw_query) return fields;
  // The table holds one value per name, the last one given: a=1&a=2 yields only 2. It owns its
  // strings, so they are copied into the map before it is released.
  ghash_table_ptr table(soup_form_decode(raw_query));
  GHashTableIter iter;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, table.get());
  while (g_hash_table_iter_next(&iter, &key, &value)) {
    fields.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
  }
  return fields;
}

// No Cookie header, no session cookie and a value that cleans down to nothing all give the empty
// string, which serve_root takes as signed out.
std::string signed_in_user(SoupServerMessage* message) {
  const char* header = soup_message_headers_get_list(soup_server_message_get_request_headers(message), "Cookie");
  if (!header) return {};
  auto value = cookie_value(header, kSessionCookie);
  return value ? user_name_from(*value) : std::string();
}

bool is_read_method(const char* method) { return std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0; }

}  // namespace

DemoService::DemoService(Options options, RequestLog log) : options_(std::move(options)), log_(std::move(log)) {}

// The request handler holds a raw pointer to this object, so the listening sockets are closed
// before the members are destroyed.
DemoService::~DemoService() {
  if (server_) soup_server_disconnect(server_.get());
}

Result<std::unique_ptr<DemoService>> DemoService::create(Options options, RequestLog log) {
  gerror_ptr error;
  gobject_ptr<GTlsCertificate> certificate(
      g_tls_certificate_new_from_files(options.cert_file.c_str(), options.key_file.c_str(), out_ptr(error)));
  if (!certificate) {
    return fail("cannot load certificate '" + options.cert_file + "' with key '" + options.key_file +
                "': " + error->message);
  }

  // options and log are moved from here on, so the code below must read service->options_. A later
  // failure destroys the service, and its destructor stops the server.
  std::unique_ptr<DemoService> service(new DemoService(std::move(options), std::move(log)));
  service->server_.reset(SOUP_SERVER(
      g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate.get(), "server-header", "quorvin-demo", nullptr)));
  // A null path makes this the default handler, leaving the routing to handle. The raw pointer
  // stays valid when the unique_ptr is moved to the caller, because the object itself stays where
  // it is.
  soup_server_add_handler(service->server_.get(), nullptr, &DemoService::on_request, service.get(), nullptr);

  // Loopback only: the demo must never be reachable from another machine.
  gobject_ptr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  gobject_ptr<GSocketAddress> address(
      g_inet_socket_address_new(loopback.get(), static_cast<guint16>(service->options_.port)));
  if (!soup_server_listen(service->server_.get(), address.get(), SOUP_SERVER_LISTEN_HTTPS, out_ptr(error))) {
    return fail("cannot listen on 127.0.0.1:" + std::to_string(service->options_.port) + ": " + error->message);
  }

  // Reads back the port really bound, since options_.port may be 0. The list and its URIs belong
  // to the caller and are freed here.
  GSList* uris = soup_server_get_uris(service->server_.get());
  if (uris) service->port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  // Catches an empty list, which leaves port_ at 0, and a URI without a port, which gives -1.
  if (service->port_ <= 0) return fail("cannot tell which port the server listens on");
  return service;
}

void DemoService::on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  static_cast<DemoService*>(self)->handle(message, path);
}

void DemoService::handle(SoupServerMessage* message, const char* path) {
  const char* method = soup_server_message_get_method(message);
  // Taken from the request line as it arrived, still percent-encoded, so that
  // tests see exactly what the client sent.
  const char* raw_query = g_uri_get_query(soup_server_message_get_uri(message));
  // Logged before routing, so that refused methods and unknown paths are recorded too.
  log_.record(method, path, raw_query);

  const std::string_view route(path);
  // Stands before the method check so that /echo also answers POST, PUT and the like; the routes
  // below it see GET and HEAD only.
  if (route == "/echo") return serve_echo(message, path, raw_query);
  if (!is_read_method(method)) {
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow", "GET, HEAD");
    return respond_json(message, SOUP_STATUS_METHOD_NOT_ALLOWED,
                        {{"error", std::string(method) + " is not allowed here"}});
  }
  // The empty prefix means no static folder and has to be ruled out first, since every path starts
  // with the empty string. Order settles overlaps: a static prefix of /sdk/ takes those paths from
  // the SDK folder.
  if (!options_.static_prefix.empty() && route.starts_with(options_.static_prefix)) {
    return serve_file(message, path, options_.static_dir, options_.static_prefix);
  }
  if (route.starts_with(kSdkPrefix)) return serve_file(message, path, options_.sdk_dir, kSdkPrefix);
  if (route == "/" && !options_.root_redirect.empty()) {
    soup_server_message_set_redirect(message, SOUP_STATUS_FOUND, options_.root_redirect.c_str());
    return;
  }
  if (route == "/") return serve_root(message);
  if (route == "/auth/callback") return serve_callback(message, raw_query);
  if (route == "/signin") return serve_page(message, "signin.html");
  if (route == "/signout") return serve_sign_out(message);
  if (route == "/playground") return serve_page(message, "playground.html");
  if (route == "/set-cookie") return serve_set_cookie(message, raw_query);
  serve_not_found(message, path);
}

Result<std::string> DemoService::read_page(const char* file_name) const {
  const std::string file = options_.pages_dir + "/" + file_name;
  gchar* contents = nullptr;
  gsize length = 0;
  gerror_ptr error;
  if (!g_file_get_contents(file.c_str(), &contents, &length, out_ptr(error))) {
    return fail("cannot read page '" + file + "': " + error->message);
  }
  gchar_ptr owned(contents);
  return std::string(contents, length);
}

void DemoService::serve_root(SoupServerMessage* message) {
  auto page = read_page("index.html");
  if (!page) return respond_html(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, html_escape(page.error()));
  const std::string user = signed_in_user(message);
  const bool signed_in = !user.empty();
  // fill_template inserts values verbatim, so the user name from the cookie is escaped here; the
  // other values are constants.
  respond_html(message, SOUP_STATUS_OK,
               fill_template(std::move(*page),
                             {{"signed_in", signed_in ? "true" : "false"},
                              {"user", html_escape(user)},
                              {"state_text", signed_in ? "Signed in as " + html_escape(user) : "Not signed in"},
                              {"action_href", signed_in ? "/signout" : "/signin"},
                              {"action_label", signed_in ? "Sign out" : "Sign in"}}));
}

// The code itself, cleaned by user_name_from, becomes the user name. The local error doubles as
// the outcome: when empty, the cookie is set and the status is 200; otherwise the same page is
// rendered with the failure text and status 400.
void DemoService::serve_callback(SoupServerMessage* message, const char* raw_query) {
  auto page = read_page("callback.html");
  if (!page) return respond_html(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, html_escape(page.error()));
  const auto fields = query_fields(raw_query);
  const auto code = fields.find("code");
  std::string user;
  std::string error;
  // An absent code and an empty one (?code=) both count as missing-code; unusable-code means there
  // was text but nothing in it could be kept.
  if (code == fields.end() || code->second.empty()) {
    error = "missing-code";
  } else {
    user = user_name_from(code->second);
    if (user.empty()) error = "unusable-code";
  }

  // Keeps no query apart from an empty one: /auth/callback gives has_query false and "(no query)",
  // while a bare trailing "?" gives true and an empty text.
  std::map<std::string, std::string> values{
      {"has_query", raw_query ? "true" : "false"},
      {"query", raw_query ? html_escape(raw_query) : ""},
      {"query_text", raw_query ? html_escape(raw_query) : "(no query)"},
      {"user", html_escape(user)},
      {"error", error},
  };
  if (error.empty()) {
    add_cookie(message, std::string(kSessionCookie) + "=" + user + kPersistentCookieAttributes);
    values["signed_in"] = "true";
    values["heading"] = "Signed in";
    values["message"] = "You are signed in as " + html_escape(user) + ".";
  } else {
    values["signed_in"] = "false";
    values["heading"] = "Sign-in failed";
    values["message"] = error == "missing-code" ? "Sign-in failed: the callback carries no code."
                                                : "Sign-in failed: the code holds no usable characters.";
  }
  respond_html(message, error.empty() ? SOUP_STATUS_OK : SOUP_STATUS_BAD_REQUEST,
               fill_template(std::move(*page), values));
}

void DemoService::serve_sign_out(SoupServerMessage* message) {
  // A browser replaces a stored cookie only if name and path match, so Path must stay the same as
  // in kPersistentCookieAttributes. Max-Age=0 then expires it.
  add_cookie(message, std::string(kSessionCookie) + "=; Max-Age=0; Path=/; Secure; SameSite=Lax");
  soup_server_message_set_redirect(message, SOUP_STATUS_SEE_OTHER, "/");
}

void DemoService::serve_set_cookie(SoupServerMessage* message, const char* raw_query) {
  nlohmann::json set = nlohmann::json::object();
  for (const auto& [raw_name, raw_value] : query_fields(raw_query)) {
    // Cookie names and values are kept to a plain alphabet, so that the header
    // needs no quoting and tests compare what they sent.
    const std::string name = user_name_from(raw_name);
    const std::string value = user_name_from(raw_value);
    // A name with nothing usable left is skipped, but an empty value is kept: ?a= sets a cookie
    // without a value.
    if (name.empty()) continue;
    add_cookie(message, name + "=" + value + kPersistentCookieAttributes);
    set[name] = value;
  }
  if (set.empty()) {
    return respond_json(message, SOUP_STATUS_BAD_REQUEST,
                        {{"error", "give at least one name=value pair in the query"}});
  }
  respond_json(message, SOUP_STATUS_OK, {{"set", set}});
}

void DemoService::serve_echo(SoupServerMessage* message, const char* path, const char* raw_query) {
  nlohmann::json headers = nlohmann::json::object();
  SoupMessageHeadersIter iter;
  const char* name = nullptr;
  const char* value = nullptr;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    // Header names are case-insensitive; lower case lets tests look them up.
    gchar_ptr lower(g_ascii_strdown(name, -1));
    // A new name starts out as null, so the string test tells a first header from a repeat:
    // X-Test: 1 and x-test: 2 become "x-test": "1, 2".
    auto& slot = headers[lower.get()];
    slot = slot.is_string() ? slot.get<std::string>() + ", " + value : std::string(value);
  }
  gbytes_ptr body_bytes(soup_message_body_flatten(soup_server_message_get_request_body(message)));
  gsize body_size = 0;
  // For an empty body the data pointer may be null, from which a std::string must not be built.
  const auto* body_data = static_cast<const char*>(g_bytes_get_data(body_bytes.get(), &body_size));
  std::string body(body_data ? body_data : "", body_size);

  respond_json(message, SOUP_STATUS_OK,
               {{"method", soup_server_message_get_method(message)},
                {"path", path},
                {"query", raw_query ? nlohmann::json(raw_query) : nlohmann::json(nullptr)},
                {"headers", headers},
                {"body", body}});
}

void DemoService::serve_page(SoupServerMessage* message, const char* file_name) {
  auto page = read_page(file_name);
  if (!page) return respond_html(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, html_escape(page.error()));
  respond_html(message, SOUP_STATUS_OK, *page);
}

void DemoService::serve_file(SoupServerMessage* message, const char* path, const std::string& folder,
                             std::string_view prefix) {
  // handle has already matched the prefix, so substr stays in range: "/sdk/a/b.js" with "/sdk/"
  // leaves "a/b.js".
  const std::string_view rest = std::string_view(path).substr(prefix.size());
  const auto file = file_below(folder, rest);
  std::error_code ignored;
  // The error_code overload returns false instead of throwing, so a missing file, a folder and a
  // path refused by file_below all end in the same 404.
  if (!file || !std::filesystem::is_regular_file(*file, ignored)) {
    return serve_not_found(message, path);
  }
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file->c_str(), &contents, &length, nullptr)) {
    return serve_not_found(message, path);
  }
  // Bypasses respond to hand the buffer over without a copy, so files go out without its no-store
  // header.
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  // The body takes the buffer over and frees it with g_free.
  soup_server_message_set_response(message, content_type_for(*file).c_str(), SOUP_MEMORY_TAKE, contents, length);
}

void DemoService::serve_not_found(SoupServerMessage* message, const char* path) {
  respond_html(message, SOUP_STATUS_NOT_FOUND,
               "<!doctype html><meta charset=\"utf-8\"><title>Not found</title>"
               "<p>Nothing here: " +
                   html_escape(path) + "</p><p><a href=\"/\">Home</a></p>");
}

}  // namespace quorvin::demo
