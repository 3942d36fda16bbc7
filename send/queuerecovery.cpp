#include "send/queuerecovery.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "app/format.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "send/sendqueue.h"

namespace fs = std::filesystem;

namespace {

// Opens the queue as it stands. A failure that is not damage (a lock held past the busy time-out,
// an I/O error) is tried again a few times before it is named. notice: "" when it is sound.
bool OpenAsItStands(const std::string& path, SendQueue& queue, std::string* notice, std::string& reason,
                    bool& damaged)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        damaged = false;
        if (queue.Open(path, &reason, &damaged) && queue.Check(&reason, &damaged)) {
            if (notice)
                notice->clear();
            return true;
        }
        if (damaged || attempt == kAttempts)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace

bool OpenStationQueue(const StationSettings& settings, SendQueue& queue, std::string* notice, std::time_t now)
{
    const std::string path = SendQueuePath(settings);
    std::string reason;
    bool damaged = false;
    if (OpenAsItStands(path, queue, notice, reason, damaged))
        return true;
    if (!damaged) {
        if (notice)
            *notice = "Send queue " + path + " cannot be opened: " + reason;
        return false;
    }
    queue.Close();
    const std::string aside = path + ".damaged-" + TimeStamp(now);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) {
        if (notice)
            *notice = "Send queue " + path + " is damaged (" + reason + ") and cannot be moved aside: " + ec.message();
        return false;
    }
    for (const char* companion : {"-wal", "-shm"}) {
        std::error_code companionError;
        if (fs::exists(path + companion, companionError))
            fs::rename(path + companion, aside + companion, companionError);
    }
    std::string error;
    if (!queue.Open(path, &error)) {
        if (notice)
            *notice = "Send queue " + path + " was damaged (" + reason + "), kept as " + aside +
                      "; a new one cannot be started: " + error;
        return false;
    }
    const int queued = QueueOutbox(settings, queue, nullptr);
    if (notice)
        *notice = Format("Send queue %s was damaged (%s): kept as %s; a new queue was started and %d outbox "
                         "image(s) queued again for every archive",
                         path.c_str(), reason.c_str(), aside.c_str(), queued);
    return true;
}

bool InspectStationQueue(const StationSettings& settings, SendQueue& queue, std::string* notice)
{
    const std::string path = SendQueuePath(settings);
    std::string reason;
    bool damaged = false;
    if (OpenAsItStands(path, queue, notice, reason, damaged))
        return true;
    if (notice)
        *notice = damaged ? "Send queue " + path + " is damaged (" + reason +
                                "): the station will keep it aside and start a new one at its next start"
                          : "Send queue " + path + " cannot be read now: " + reason;
    return false;
}

int QueueOutbox(const StationSettings& settings, SendQueue& queue, std::vector<std::string>* doneAgain)
{
    int queued = 0;
    // Read once, when the first entry needs them: every archive's settings, each from the ini.
    std::optional<std::vector<SendDestination>> destinations;
    std::error_code ec;
    for (fs::directory_iterator entry(JoinPath(settings.SaveRoot(), "outbox"), ec), end; !ec && entry != end;
         entry.increment(ec)) {
        std::error_code fileError;
        if (!entry->is_directory(fileError))
            continue;
        // The saved image lies in the entry itself; its received images below it.
        for (fs::directory_iterator file(entry->path(), fileError), none; !fileError && file != none;
             file.increment(fileError)) {
            const std::string path = file->path().string();
            if (!file->is_regular_file(fileError) || file->path().extension() == ".part")
                continue;
            const int64_t batch = queue.LatestBatch(path);
            if (batch == 0) {
                if (!destinations)
                    destinations = ReadDestinations(settings);
                queued += queue.Enqueue(path, entry->path().filename().string(), *destinations) != 0 ? 1 : 0;
            }
            else if (doneAgain && queue.IsBatchDone(batch))
                doneAgain->push_back(path);
        }
    }
    return queued;
}
