#include "plugins/path_plugin.h"

#include <glib.h>

#include <filesystem>

#include "bridge/command_args.h"
#include "shell/application.h"

namespace quorvin {
namespace fs = std::filesystem;

namespace {

std::string lexically_normal(const std::string& path) {
  if (path.empty()) return ".";
  std::string normal = fs::path(path).lexically_normal().string();
  // "a/b/" keeps its meaning as a directory, but pages expect "a/b".
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal.empty() ? "." : normal;
}

std::optional<std::string> user_dir(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  return dir ? std::optional<std::string>(dir) : std::nullopt;
}

}  // namespace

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
  if (name == "font") return (fs::path(g_get_user_data_dir()) / "fonts").string();
  if (name == "executable") return (fs::path(g_get_home_dir()) / ".local" / "bin").string();
  return std::nullopt;
}

namespace {

void basename(const Invocation& call) {
  auto path = arg<std::string>(call, "path");
  if (!path) return call.reject(path.error());
  auto ext = optional_arg<std::string>(call, "ext");
  if (!ext) return call.reject(ext.error());
  std::string name = fs::path(lexically_normal(*path)).filename().string();
  if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext)) {
    name.resize(name.size() - (*ext)->size());
  }
  call.resolve(name);
}

void dirname(const Invocation& call) {
  auto path = arg<std::string>(call, "path");
  if (!path) return call.reject(path.error());
  std::string parent = fs::path(lexically_normal(*path)).parent_path().string();
  call.resolve(parent.empty() ? "." : parent);
}

void extname(const Invocation& call) {
  auto path = arg<std::string>(call, "path");
  if (!path) return call.reject(path.error());
  std::string ext = fs::path(lexically_normal(*path)).extension().string();
  if (ext.empty()) return call.reject("the path `" + *path + "` has no extension");
  call.resolve(ext.substr(1));
}

void is_absolute(const Invocation& call) {
  auto path = arg<std::string>(call, "path");
  if (!path) return call.reject(path.error());
  call.resolve(fs::path(*path).is_absolute());
}

void join(const Invocation& call) {
  auto paths = arg<std::vector<std::string>>(call, "paths");
  if (!paths) return call.reject(paths.error());
  // Parts are glued with "/" and then normalised: "/b" after "a" means "a/b".
  std::string joined;
  for (const auto& part : *paths) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  call.resolve(lexically_normal(joined));
}

void normalize(const Invocation& call) {
  auto path = arg<std::string>(call, "path");
  if (!path) return call.reject(path.error());
  call.resolve(lexically_normal(*path));
}

void resolve(const Invocation& call) {
  auto paths = arg<std::vector<std::string>>(call, "paths");
  if (!paths) return call.reject(paths.error());
  fs::path resolved = fs::current_path();
  for (const auto& part : *paths) {
    if (!part.empty()) resolved /= part;  // an absolute part starts over
  }
  call.resolve(lexically_normal(resolved.string()));
}

void resolve_directory(const Invocation& call) {
  auto directory = arg<std::string>(call, "directory");
  if (!directory) return call.reject(directory.error());
  auto path = optional_arg<std::string>(call, "path");
  if (!path) return call.reject(path.error());
  auto base = resolve_base_directory(*directory, call.app->context().config.identifier);
  if (!base) return call.reject("unknown or unavailable base directory `" + *directory + "`");
  if (*path && fs::path(**path).is_absolute()) return call.reject("the path `" + **path + "` must be relative");
  fs::path result = *base;
  if (*path && !(*path)->empty()) result /= **path;
  std::string normal = lexically_normal(result.string());
  // A relative path may not climb out of its base directory.
  if (normal != *base && !normal.starts_with(*base + "/")) {
    return call.reject("the path `" + **path + "` leaves the base directory");
  }
  call.resolve(normal);
}

class CorePathPlugin : public Plugin {
 public:
  std::string name() const override { return "path"; }
  const CommandTable& commands() const override {
    static const CommandTable table = {
        {"basename", basename}, {"dirname", dirname},
        {"extname", extname},   {"is_absolute", is_absolute},
        {"join", join},         {"normalize", normalize},
        {"resolve", resolve},   {"resolve_directory", resolve_directory},
    };
    return table;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_core_path_plugin() { return std::make_unique<CorePathPlugin>(); }

}  // namespace quorvin
