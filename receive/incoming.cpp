#include "receive/incoming.h"

#include "receive/filing.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

int ClearUnacknowledged(const std::string& receiveDir)
{
    int removed = 0;
    std::error_code ec;
    const fs::path incoming = IncomingFolder(receiveDir);
    for (fs::directory_iterator it(incoming, ec), end; !ec && it != end; it.increment(ec))
        removed += static_cast<int>(fs::remove_all(it->path(), ec));
    return removed + RemoveCutShortSaves(receiveDir);
}

int RemoveCutShortSaves(const std::string& folder)
{
    int removed = 0;
    std::error_code ec;
    // The final names are only ever given by a rename, so a ".part" is never an object.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        if (it->is_regular_file(fileError) && it->path().extension() == ".part" && fs::remove(it->path(), fileError))
            ++removed;
    }
    return removed;
}
