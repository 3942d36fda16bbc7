#pragma once

#include "receive/filingreport.h"

#include <QObject>

#include <functional>
#include <memory>

class QThreadPool;

// The station's filing thread: received objects are read, edited, converted and saved there, one
// after the other in the order they were handed over, so that the event loop that serves every
// device never waits for a disk or a decoder. One thread keeps filings of the same name from
// racing each other, as they never did on the loop.
class FilingQueue : public QObject {
public:
    // How long the queue, going, waits for the filings handed over: longer than any one object
    // takes, short enough that a stuck disk does not hold the station's exit for ever.
    static constexpr int kShutdownWaitMs = 60000;

    // The one queue the receiving peers and their endpoints share, made on the event loop's
    // thread when the first needs it and gone with the last.
    static std::shared_ptr<FilingQueue> Shared();

    FilingQueue();
    // Waits for the filings handed over (kShutdownWaitMs at most); their outcomes are dropped.
    // Past the bound the thread is left to finish on its own, and nothing reaches this object.
    ~FilingQueue() override;

    // Runs work on the filing thread, then done with its outcome on this queue's thread, from
    // its event loop. An exception out of work becomes "out of resources" (0xA700).
    void Post(std::function<FilingOutcome()> work, std::function<void(FilingOutcome&)> done);

    // Runs work on the filing thread in its turn, with no outcome to come back; an exception out
    // of it is dropped.
    void Run(std::function<void()> work);

    // Called on the filing thread before each job: lets a test hold a filing while it watches
    // the event loop. Empty: none.
    void SetBeforeEachJob(std::function<void()> hook);

private:
    struct Relay;
    std::shared_ptr<Relay> m_pRelay;
    QThreadPool* m_pPool;
};
