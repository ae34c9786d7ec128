/*
 * Provides local HTTPS servers and a CONNECT proxy whose traffic tests can look at afterwards.
 * Certificates come from a test CA made once per process with the openssl command. The server runs
 * a GLib main loop on its own thread and shares a mutex-guarded State with the test; its
 * constructor returns once the port is known. The proxy works on plain sockets, with one thread
 * accepting and one per connection, and a pipe that wakes their polls at shutdown. Both
 * destructors join their threads before the data those threads use goes away.
 */
#include "update_server_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libsoup/soup.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>

#include "shell/glib_ptr.h"

namespace quorvin::testing {
namespace {

// HTTP header names ignore case. The casts matter because tolower() is undefined for the negative
// values a signed char can hold.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The command runs in a shell with its output dropped, so the exception carries the command itself
// as the only clue.
void run_or_throw(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("test PKI command failed: " + command);
  }
}

}  // namespace

// The initializer of a local static runs once, even with several threads calling. If a command
// throws, the static stays unset and the next call starts over in a new directory.
const TestPki& TestPki::get() {
  static const TestPki pki = [] {
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/quorvin-update-pki-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::filesystem::path dir = pattern;
    const std::string d = dir.string();
    // Clients accept certificates signed by this one only because it is marked as a CA that may
    // sign. -nodes leaves the key without a passphrase, so no later command stops to ask for one.
    run_or_throw("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/ca.key -out " +
                 d + "/ca.pem -days 2 -subj '/CN=Quorvin Updater Test CA'" +
                 " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    auto issue = [&](const std::string& name, const std::string& alt_names) {
      // Clients match the host against subjectAltName. The stream is a temporary, so the file is
      // written and closed at the end of this statement, before openssl reads it.
      std::ofstream(dir / (name + ".ext"))
          << "subjectAltName=" << alt_names << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
      run_or_throw("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/" + name +
                   ".key -out " + d + "/" + name + ".csr -subj /CN=" + name);
      run_or_throw("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
                   "/ca.key -CAcreateserial -out " + d + "/" + name + ".pem -days 2 -extfile " + d + "/" + name +
                   ".ext");
    };
    // Both certificates come from the same CA and differ in their names, so with the second one
    // the host name is what fails to match.
    issue("server", "DNS:localhost,IP:127.0.0.1");
    issue("wrong-host", "DNS:wrong-host.invalid");
    // The keys are worthless outside this run; remove them when it ends.
    static const std::filesystem::path to_remove = dir;
    // atexit() takes a plain function, so the lambda cannot capture and reads a static instead.
    // That static is built before the registration, and so is destroyed only after the handler has
    // run.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(to_remove, ignored);
    });
    TestPki result;
    result.ca_pem = dir / "ca.pem";
    result.server_cert = dir / "server.pem";
    result.server_key = dir / "server.key";
    result.wrong_host_cert = dir / "wrong-host.pem";
    result.wrong_host_key = dir / "wrong-host.key";
    return result;
  }();
  return pki;
}

// Keeps repeated headers in order of arrival, so a test can tell one from two; an absent header
// gives an empty list.
std::vector<std::string> SeenRequest::header_values(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) values.push_back(value);
  }
  return values;
}

// Used by the test's thread and the server's. The mutex guards answers, script and requests; the
// loop is declared after the context because it is created from it.
struct UpdateServer::State {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::mutex mutex;
  std::map<std::string, ScriptedAnswer> answers;
  // Once set, it answers all requests and the table of answers is not consulted.
  std::function<ScriptedAnswer(const SeenRequest&)> script;
  std::vector<SeenRequest> requests;

  ~State() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Runs on the server's thread for each request: logs it, takes the answer from the script, the
  // table or a 404, and fills in the message, which libsoup sends afterwards.
  static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* state = static_cast<State*>(data);
    SeenRequest request;
    request.method = soup_server_message_get_method(message);
    GUri* uri = soup_server_message_get_uri(message);
    request.path = g_uri_get_path(uri);
    // The query is null when the URL has none, and a std::string must not be assigned from null.
    if (const char* query = g_uri_get_query(uri)) request.query = query;
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(message),
        [](const char* name, const char* value, gpointer list) {
          static_cast<SeenRequest*>(list)->headers.emplace_back(name, value);
        },
        &request);

    ScriptedAnswer answer;
    {
      // The script runs under this lock too, so it must not call answer(), answer_with(),
      // requests() or paths_seen(), which would deadlock. url() takes no lock and may be used.
      std::lock_guard lock(state->mutex);
      state->requests.push_back(request);
      if (state->script) {
        answer = state->script(request);
      } else if (auto found = state->answers.find(request.path); found != state->answers.end()) {
        answer = found->second;
      } else {
        answer = ScriptedAnswer{404, "no such path", "text/plain", {}, false};
      }
    }

    soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* response_headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : answer.headers)
      soup_message_headers_append(response_headers, name.c_str(), value.c_str());
    if (answer.chunked) {
      soup_message_headers_set_encoding(response_headers, SOUP_ENCODING_CHUNKED);
      if (!answer.content_type.empty())
        soup_message_headers_set_content_type(response_headers, answer.content_type.c_str(), nullptr);
      SoupMessageBody* body = soup_server_message_get_response_body(message);
      // Two pieces, so that the client sees the body arrive in parts.
      std::size_t half = answer.body.size() / 2;
      // The half rounds down: 5 bytes go as 2 and 3, a single byte as one piece. The data is
      // copied because `answer` is gone before it is sent.
      if (half > 0) soup_message_body_append(body, SOUP_MEMORY_COPY, answer.body.data(), half);
      if (answer.body.size() > half) {
        soup_message_body_append(body, SOUP_MEMORY_COPY, answer.body.data() + half, answer.body.size() - half);
      }
      soup_message_body_complete(body);
    } else if (!answer.body.empty()) {
      soup_server_message_set_response(message, answer.content_type.empty() ? nullptr : answer.content_type.c_str(),
                                       SOUP_MEMORY_COPY, answer.body.data(), answer.body.size());
    }
  }
};

// The libsoup objects are made, used and released on the new thread, with its context as the
// thread default so that the listening socket is served by this loop. The promise brings back the
// port or an error; it may live on this stack because the constructor waits for it.
UpdateServer::UpdateServer(Options options) : state_(std::make_shared<State>()) {
  std::promise<int> ready;
  auto port = ready.get_future();
  thread_ = std::thread([this, options, &ready] {
    g_main_context_push_thread_default(state_->context);
    gerror_ptr error;
    gobject_ptr<GTlsCertificate> certificate(
        g_tls_certificate_new_from_files(options.cert.c_str(), options.key.c_str(), out_ptr(error)));
    if (!certificate) {
      ready.set_exception(std::make_exception_ptr(std::runtime_error(error->message)));
      g_main_context_pop_thread_default(state_->context);
      return;
    }
    gobject_ptr<SoupServer> server(
        SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate.get(), nullptr)));
    soup_server_add_handler(server.get(), nullptr, &State::handle, state_.get(), nullptr);
    // Port 0 lets the system choose a free one, so servers can run side by side.
    if (!soup_server_listen_local(
            server.get(), 0,
            static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY),
            out_ptr(error))) {
      ready.set_exception(std::make_exception_ptr(std::runtime_error(error->message)));
      g_main_context_pop_thread_default(state_->context);
      return;
    }
    // The caller owns the list and its URIs, so the port is read before both are freed.
    GSList* uris = soup_server_get_uris(server.get());
    int listening_port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    ready.set_value(listening_port);
    g_main_loop_run(state_->loop);
    soup_server_disconnect(server.get());
    server.reset();
    // Let the server's pending sources finish before the context goes away.
    while (g_main_context_iteration(state_->context, FALSE)) {
    }
    g_main_context_pop_thread_default(state_->context);
  });
  // get() rethrows an error from the thread. The destructor does not run after a throwing
  // constructor, and destroying an unjoined std::thread ends the program, hence the join here.
  try {
    port_ = port.get();
  } catch (...) {
    thread_.join();
    throw;
  }
}

UpdateServer::~UpdateServer() {
  // Quitting from a source of the server's own context works even when the
  // loop has not started running yet.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop, nullptr);
  g_source_attach(quit, state_->context);
  g_source_unref(quit);
  // The handler holds a bare pointer to the state, so the thread has to end before the state is
  // released.
  thread_.join();
}

// Replaces an earlier answer for the same path; a query plays no part in the match.
void UpdateServer::answer(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->answers[path] = std::move(answer);
}

void UpdateServer::answer_with(std::function<ScriptedAnswer(const SeenRequest&)> script) {
  std::lock_guard lock(state_->mutex);
  state_->script = std::move(script);
}

std::string UpdateServer::url(const std::string& path_and_query) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

std::vector<SeenRequest> UpdateServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// The lock is taken inside requests(); taking it here as well would deadlock.
std::vector<std::string> UpdateServer::paths_seen() const {
  std::vector<std::string> paths;
  for (const auto& request : requests()) paths.push_back(request.path);
  return paths;
}

// Binds to port 0, reads back the number and closes the socket without ever listening, so that
// connecting to the port is refused.
int closed_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) close(fd);
  if (!bound) throw std::runtime_error("cannot bind a loopback port");
  return ntohs(address.sin_port);
}

ConnectProxy::ConnectProxy() {
  if (pipe(wake_pipe_) != 0) throw std::runtime_error("pipe failed");
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
    throw std::runtime_error("proxy could not listen");
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order counts: wake the polls, join the acceptor so that no tunnel is added, join the
// tunnels, and only then close the descriptors they poll.
ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  // Never read: once written, every poll on it returns at once.
  [[maybe_unused]] auto written = write(wake_pipe_[1], "x", 1);
  acceptor_.join();
  std::vector<std::thread> tunnels;
  {
    // The joins happen outside this lock, because serve() needs it to record its target and would
    // otherwise never finish.
    std::lock_guard lock(mutex_);
    tunnels.swap(tunnels_);
  }
  for (auto& tunnel : tunnels) tunnel.join();
  close(listener_);
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
}

// Refused targets are listed too. Each is recorded before the reply goes out, so a client that has
// its reply finds its target here.
std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::accept_loop() {
  while (!stopping_) {
    // Waiting on the pipe as well lets the destructor end this loop, which a plain accept() would
    // not notice.
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) return;
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    tunnels_.emplace_back([this, client] { serve(client); });
  }
}

// Owns the client socket and closes it on each way out. Only loopback targets are connected; after
// the reply, bytes are copied both ways unread, TLS included.
void ConnectProxy::serve(int client) {
  std::string request;
  char buffer[16384];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = read(client, buffer, sizeof buffer);
    if (n <= 0) {
      close(client);
      return;
    }
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // "CONNECT 127.0.0.1:443 HTTP/1.1"
  std::string target;
  // In the example the space after the target is at 21, so 21 - 8 = 13 characters are taken.
  // Another method leaves the target empty, which ends in the 403.
  if (request.starts_with("CONNECT ")) target = request.substr(8, request.find(' ', 8) - 8);
  auto colon = target.rfind(':');
  int upstream = -1;
  if (colon != std::string::npos &&
      (target.substr(0, colon) == "127.0.0.1" || target.substr(0, colon) == "localhost")) {
    upstream = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(target.substr(colon + 1).c_str())));
    if (connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(upstream);
      upstream = -1;
    }
  }
  {
    std::lock_guard lock(mutex_);
    targets_.push_back(target);
  }
  if (upstream < 0) {
    const char refusal[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    [[maybe_unused]] auto written = write(client, refusal, sizeof refusal - 1);
    close(client);
    return;
  }
  const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  [[maybe_unused]] auto written = write(client, established, sizeof established - 1);
  // Anything the client sent after the request head belongs to the tunnel.
  std::string rest = request.substr(request.find("\r\n\r\n") + 4);
  if (!rest.empty()) written = write(upstream, rest.data(), rest.size());

  while (true) {
    pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 3, -1) <= 0 || (fds[2].revents & POLLIN)) break;
    bool closed = false;
    for (int i = 0; i < 2 && !closed; ++i) {
      // Hang-ups and errors go to read() as well, which reports them; skipped, they would make
      // poll() return at once again and again.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        closed = true;
        break;
      }
      int destination = i == 0 ? upstream : client;
      ssize_t offset = 0;
      // write() may take only part of the data: if 10000 of 16384 bytes go out, the next round
      // sends 6384 from offset 10000.
      while (offset < n) {
        ssize_t sent = write(destination, buffer + offset, static_cast<std::size_t>(n - offset));
        if (sent <= 0) {
          closed = true;
          break;
        }
        offset += sent;
      }
    }
    if (closed) break;
  }
  close(client);
  close(upstream);
}

}  // namespace quorvin::testing
