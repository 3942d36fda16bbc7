#include "receive/filingqueue.h"

#include "receive/sharedwhileheld.h"

#include "app/format.h"
#include "app/stationevents.h"
#include "toolkit/ul/dimse.h"

#include <QThreadPool>

#include <cstdio>
#include <exception>
#include <mutex>

// What a job needs of its queue, kept by the job: the queue may be gone when a job ends.
struct FilingQueue::Relay {
    std::mutex mutex;
    FilingQueue* pQueue = nullptr; // null once the queue no longer takes outcomes
    std::function<void()> beforeEachJob;
};

std::shared_ptr<FilingQueue> FilingQueue::Shared() { return SharedWhileHeld<FilingQueue>(); }

FilingQueue::FilingQueue() : m_pRelay(std::make_shared<Relay>()), m_pPool(new QThreadPool)
{
    m_pRelay->pQueue = this;
    m_pPool->setMaxThreadCount(1);
}

FilingQueue::~FilingQueue()
{
    const bool bDone = m_pPool->waitForDone(kShutdownWaitMs);
    {
        std::lock_guard<std::mutex> lock(m_pRelay->mutex);
        m_pRelay->pQueue = nullptr;
    }
    if (bDone) {
        delete m_pPool;
        return;
    }
    // Deleting the pool would wait for it. The devices were not answered, and the work folder
    // that holds their objects is emptied at the next start.
    std::fprintf(stderr, "plavex: a received object is still being filed after %d s; not waiting longer\n",
                 kShutdownWaitMs / 1000);
}

void FilingQueue::Post(std::function<FilingOutcome()> work, std::function<void(FilingOutcome&)> done)
{
    const std::shared_ptr<Relay> pRelay = m_pRelay;
    m_pPool->start([pRelay, work, done] {
        std::function<void()> beforeEachJob;
        {
            std::lock_guard<std::mutex> lock(pRelay->mutex);
            beforeEachJob = pRelay->beforeEachJob;
        }
        if (beforeEachJob)
            beforeEachJob();
        auto pOutcome = std::make_shared<FilingOutcome>();
        try {
            *pOutcome = work();
        } catch (const std::exception& error) {
            pOutcome->nStatus = ul::STATUS_OUT_OF_RESOURCES;
            pOutcome->report.Notify(Format("=> [Error: Cannot File Object] %s", error.what()), RECEIVE_CODE_NONE, 0);
        }
        // Under the lock: the queue cannot go between the look and the post, and once it goes
        // its pending posts go with it.
        std::lock_guard<std::mutex> lock(pRelay->mutex);
        if (pRelay->pQueue)
            QMetaObject::invokeMethod(pRelay->pQueue, [pOutcome, done] { done(*pOutcome); }, Qt::QueuedConnection);
    });
}

void FilingQueue::Run(std::function<void()> work)
{
    m_pPool->start([work] {
        try {
            work();
        } catch (const std::exception&) {
            // The object's filing, which comes after, finds what this left undone.
        }
    });
}

void FilingQueue::SetBeforeEachJob(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_pRelay->mutex);
    m_pRelay->beforeEachJob = std::move(hook);
}
