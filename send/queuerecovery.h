#pragma once

#include <ctime>
#include <string>
#include <vector>

class SendQueue;
struct StationSettings;

// Opens the station's send queue for its owner (the send thread, `plavex --queue`). A queue that
// cannot be opened as a database or fails SQLite's check is moved aside with its -wal and -shm as
// "sendqueue.db.damaged-<YYYYMMDD-HHMMSS>", a new one is started and every outbox entry is queued
// again for every archive: an image may go twice, none is lost. notice: what was found and done,
// "" when the queue was sound. False when no queue on disk could be opened.
bool OpenStationQueue(const StationSettings& settings, SendQueue& queue, std::string* notice,
                      std::time_t now = std::time(nullptr));

// Saved images in "<SavePath>/outbox/<SOP Instance UID>/" that the queue does not know are
// queued for every archive; those every archive has are added to doneAgain. The count queued.
int QueueOutbox(const StationSettings& settings, SendQueue& queue, std::vector<std::string>* doneAgain);
