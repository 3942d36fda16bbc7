#pragma once

#include <ctime>
#include <string>
#include <vector>

class SendQueue;
struct StationSettings;

// Opens the station's send queue for the send thread at start-up. A queue that SQLite finds
// corrupt or not a database (or a directory in its place) is moved aside with its -wal and -shm as
// "sendqueue.db.damaged-<YYYYMMDD-HHMMSS>", a new one is started and every outbox entry is queued
// again for every archive: an image may go twice, none is lost. notice: what was found and done,
// "" when the queue was sound. A locked queue is named and left as it is. False when no queue on
// disk could be opened.
bool OpenStationQueue(const StationSettings& settings, SendQueue& queue, std::string* notice,
                      std::time_t now = std::time(nullptr));
// The same for a reader (`plavex --queue`, which may run beside the station): what is found is
// named, nothing is moved or rebuilt.
bool InspectStationQueue(const StationSettings& settings, SendQueue& queue, std::string* notice);

// Saved images in "<SavePath>/outbox/<SOP Instance UID>/" that the queue does not know are
// queued for every archive; those every archive has are added to doneAgain. The count queued.
int QueueOutbox(const StationSettings& settings, SendQueue& queue, std::vector<std::string>* doneAgain);
