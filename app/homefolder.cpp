#include "app/homefolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Each missing folder on the way is made private to the user: the receive folders hold patient data.
bool MakeFolders(const std::filesystem::path& folder, std::string* error)
{
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
#ifdef _WIN32
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        *error = ec.message();
        return false;
    }
    return true;
#else
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = partial.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
#endif
}

}  // namespace

std::string HomeFolder()
{
#ifdef _WIN32
    const std::string base = Environment("LOCALAPPDATA");
    return base.empty() ? std::string() : (std::filesystem::path(base) / "plavex").string();
#else
    std::filesystem::path base = Environment("XDG_DATA_HOME");
    if (base.empty() || base.is_relative()) {
        const std::string home = Environment("HOME");
        if (home.empty()) return {};
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return (base / "plavex").string();
#endif
}

bool EnterHomeFolder(std::string* error)
{
    const std::string folder = HomeFolder();
    if (folder.empty()) {
        *error = "neither XDG_DATA_HOME nor HOME is set";
        return false;
    }
    if (!MakeFolders(folder, error)) return false;
    std::error_code ec;
    std::filesystem::current_path(folder, ec);
    if (ec) {
        *error = folder + ": " + ec.message();
        return false;
    }
    return true;
}
