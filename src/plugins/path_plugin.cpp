/*
 * Answers page commands that take paths apart, join them or place them under a well-known
 * directory. Most commands pass their text through one normalising helper, so they agree on
 * trailing slashes and on "." for an empty path. That work is on text alone; the disk is not
 * consulted, so symbolic links are not followed and results need not exist. Base directories come
 * from GLib or are built from its answers, and a command that resolves one also checks that the
 * result stays beneath it.
 */
#include "plugins/path_plugin.h"

#include <glib.h>

#include <filesystem>

#include "bridge/command_args.h"
#include "shell/application.h"

namespace quorvin {
namespace fs = std::filesystem;

namespace {

// Gives "." for both "" and "a/..", and "b" for "a/../b/". The size test below keeps the root "/"
// from losing its only character.
std::string lexically_normal(const std::string& path) {
  if (path.empty()) return ".";
  std::string normal = fs::path(path).lexically_normal().string();
  // "a/b/" keeps its meaning as a directory, but pages expect "a/b".
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal.empty() ? "." : normal;
}

// GLib returns null for a folder the user has not configured, and a string cannot be built from
// null.
std::optional<std::string> user_dir(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  return dir ? std::optional<std::string>(dir) : std::nullopt;
}

}  // namespace

// With the data directory "/d" and the identifier "demo", "appData" gives "/d/demo", "appLog"
// gives "/d/demo/logs" and "data" gives "/d". The local variants are the same directories as the
// plain ones. Nothing is created here.
std::optional<std::string> resolve_base_directory(std::string_view name, std::string_view identifier) {
  const std::string id(identifier);
  const auto under = [&id](const char* base) { return (fs::path(base) / id).string(); };
  if (name == "appData" || name == "appLocalData") return under(g_get_user_data_dir());
  if (name == "appConfig") return under(g_get_user_config_dir());
  if (name == "appCache") return under(g_get_user_cache_dir());
  if (name == "appLog") return (fs::path(g_get_user_data_dir()) / id / "logs").string();
  if (name == "data" || name == "localData") return std::string(g_get_user_data_dir());
  if (name == "config") return std::string(g_get_user_config_dir());
  if (name == "cache") return std::string(g_get_user_cache_dir());
  if (name == "home") return std::string(g_get_home_dir());
  if (name == "temp") return std::string(g_get_tmp_dir());
  if (name == "runtime") return std::string(g_get_user_runtime_dir());
  if (name == "desktop") return user_dir(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return user_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return user_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return user_dir(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return user_dir(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return user_dir(G_USER_DIRECTORY_VIDEOS);
  if (name == "public") return user_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return user_dir(G_USER_DIRECTORY_TEMPLATES);
  // GLib has no call for this one or the next, so both are built from fixed subdirectories.
  if (name == "font") return (fs::path(g_get_user_data_dir()) / "fonts").string();
  if (name == "executable") return (fs::path(g_get_home_dir()) / ".local" / "bin").string();
  return std::nullopt;
}

namespace {

// The arguments of the commands, each read in the order listed.
struct PathArgs {
  std::string path;
  std::optional<std::string> ext;  // `basename` only
};
struct PathsArgs {
  std::vector<std::string> paths;
};
struct DirectoryArgs {
  std::string directory;
  std::optional<std::string> path;
};

// A command on one `path`.
template <class Run>
CommandHandler on_path(Run run) {
  return with_args({required("path", &PathArgs::path)}, std::move(run));
}

// A command on a list of `paths`.
template <class Run>
CommandHandler on_paths(Run run) {
  return with_args({required("paths", &PathsArgs::paths)}, std::move(run));
}

CommandHandler basename() {
  return with_args({required("path", &PathArgs::path), optional("ext", &PathArgs::ext)},
                   [](const Invocation& call, const PathArgs& args) {
                     std::string name = fs::path(lexically_normal(args.path)).filename().string();
                     const auto& ext = args.ext;
                     // The suffix is compared as plain text, dot included: "report.txt" with
                     // ".txt" gives "report", but with "txt" gives "report.". The name must be
                     // longer than the suffix, so ".txt" with ".txt" stays whole rather than
                     // becoming empty.
                     if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
                       name.resize(name.size() - ext->size());
                     }
                     call.resolve(name);
                   });
}

// "a/b/" gives "a", because the trailing slash goes first. A bare "a" has no parent and gives ".";
// "/" gives "/".
void dirname(const Invocation& call, const PathArgs& args) {
  std::string parent = fs::path(lexically_normal(args.path)).parent_path().string();
  call.resolve(parent.empty() ? "." : parent);
}

// Only the last extension counts, without its dot: "a.tar.gz" gives "gz". A leading dot does not
// start one, so ".profile" is rejected, while "a." resolves to an empty string.
void extname(const Invocation& call, const PathArgs& args) {
  std::string ext = fs::path(lexically_normal(args.path)).extension().string();
  if (ext.empty()) return call.reject("the path `" + args.path + "` has no extension");
  call.resolve(ext.substr(1));
}

void is_absolute(const Invocation& call, const PathArgs& args) { call.resolve(fs::path(args.path).is_absolute()); }

// For example "a", "", "/b", "../c" become "a//b/../c" and then "a/c". No parts at all give ".".
void join(const Invocation& call, const PathsArgs& args) {
  // Parts are glued with "/" and then normalised: "/b" after "a" means "a/b".
  std::string joined;
  for (const auto& part : args.paths) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  call.resolve(lexically_normal(joined));
}

void normalize(const Invocation& call, const PathArgs& args) { call.resolve(lexically_normal(args.path)); }

// Starts from the process's working directory, so the result is absolute. Unlike `join`, "a",
// "/b", "c" give "/b/c".
void resolve(const Invocation& call, const PathsArgs& args) {
  fs::path resolved = fs::current_path();
  for (const auto& part : args.paths) {
    if (!part.empty()) resolved /= part;  // an absolute part starts over
  }
  call.resolve(lexically_normal(resolved.string()));
}

void resolve_directory(const Invocation& call, const DirectoryArgs& args) {
  const auto& path = args.path;
  auto base = resolve_base_directory(args.directory, call.app->context().config.identifier);
  if (!base) return call.reject("unknown or unavailable base directory `" + args.directory + "`");
  // Appending an absolute path would replace the base instead of extending it.
  if (path && fs::path(*path).is_absolute()) return call.reject("the path `" + *path + "` must be relative");
  fs::path result = *base;
  if (path && !path->empty()) result /= *path;
  // Normalised before the comparison so that ".." steps take effect first: under "/d/demo",
  // "x/../y" passes as "/d/demo/y" and "../other" fails as "/d/other". The slash in the prefix
  // test matters too, since "/d/demo2" also begins with "/d/demo".
  std::string normal = lexically_normal(result.string());
  // A relative path may not climb out of its base directory.
  if (normal != *base && !normal.starts_with(*base + "/")) {
    return call.reject("the path `" + *path + "` leaves the base directory");
  }
  call.resolve(normal);
}

class CorePathPlugin : public Plugin {
 public:
  std::string name() const override { return "path"; }
  const CommandTable& commands() const override {
    // Built on the first call and shared from then on; the handlers keep no state, so one table
    // serves every instance.
    static const CommandTable table = {
        {"basename", basename()},
        {"dirname", on_path(dirname)},
        {"extname", on_path(extname)},
        {"is_absolute", on_path(is_absolute)},
        {"join", on_paths(join)},
        {"normalize", on_path(normalize)},
        {"resolve", on_paths(resolve)},
        {"resolve_directory",
         with_args({required("directory", &DirectoryArgs::directory), optional("path", &DirectoryArgs::path)},
                   resolve_directory)},
    };
    return table;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_core_path_plugin() { return std::make_unique<CorePathPlugin>(); }

}  // namespace quorvin
