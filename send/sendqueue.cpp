#include "send/sendqueue.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "app/cprofile.h"
#include "app/format.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "send/stowsettings.h"
#include "toolkit/ldicomds.h"

namespace {

// Deployment values of a destination that the settings do not name.
constexpr const char* kDefaultServerAE = "ARCHIVE";
constexpr const char* kDefaultServerIP = "127.0.0.1";
constexpr const char* kDefaultServerPort = "1100";
constexpr const char* kDefaultLocalAE = "ZUDERAZOZARIRU";

constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS jobs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " batch INTEGER NOT NULL,"
    " sop_instance_uid TEXT NOT NULL,"
    " file TEXT NOT NULL,"
    " destination INTEGER NOT NULL,"
    " ae TEXT NOT NULL, host TEXT NOT NULL, port INTEGER NOT NULL, local_ae TEXT NOT NULL,"
    " state TEXT NOT NULL,"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " last_status INTEGER NOT NULL DEFAULT -1,"
    " last_text TEXT NOT NULL DEFAULT '',"
    " queued_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS jobs_by_destination ON jobs (destination, state, id)",
    "CREATE TABLE IF NOT EXISTS outcomes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " at TEXT NOT NULL,"
    " job INTEGER NOT NULL,"
    " destination TEXT NOT NULL,"
    " sop_instance_uid TEXT NOT NULL,"
    " file TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " status INTEGER NOT NULL,"
    " text TEXT NOT NULL)",
};

// Each step brings a database from the version before it (PRAGMA user_version) to the next, so a
// queue written by an older station is kept with its jobs and history.
struct Migration {
    std::vector<const char*> statements;
};
const Migration kMigrations[] = {
    // 1: Storage Commitment, the Transaction UID a job waits for and until when (ms since epoch).
    {{"ALTER TABLE jobs ADD COLUMN commit_uid TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE jobs ADD COLUMN commit_due INTEGER NOT NULL DEFAULT 0",
      "CREATE INDEX IF NOT EXISTS jobs_by_commitment ON jobs (commit_uid)"}},
};

// SQLite's result codes that say the file itself is unusable.
constexpr const char* kCorruptCode = "11";
constexpr const char* kNotADatabaseCode = "26";

bool IsDamage(const QSqlError& e)
{
    return e.nativeErrorCode() == kCorruptCode || e.nativeErrorCode() == kNotADatabaseCode;
}

constexpr const char* kJobColumns =
    "id, batch, sop_instance_uid, file, destination, ae, host, port, local_ae, state, attempts, last_status,"
    " last_text, queued_at, updated_at, commit_uid";

// The states still to be sent, in SQL.
constexpr const char* kToSend = "('pending','failed-will-retry')";
constexpr const char* kNotFinished = "('pending','sending','failed-will-retry','failed','committing')";

QString Now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"); }
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QVariant& v) { return v.toString().toStdString(); }

JobState StateFromName(const std::string& name)
{
    for (JobState s : {JobState::Pending, JobState::Sending, JobState::Sent, JobState::Committing,
                       JobState::Committed, JobState::FailedWillRetry, JobState::Failed, JobState::Cancelled})
        if (name == JobStateName(s))
            return s;
    return JobState::Pending;
}

SendJob JobFrom(const QSqlQuery& q)
{
    SendJob job;
    job.nId = q.value(0).toLongLong();
    job.nBatch = q.value(1).toLongLong();
    job.strInstanceUID = S(q.value(2));
    job.strFile = S(q.value(3));
    job.dest.nIndex = q.value(4).toInt();
    job.dest.strAE = S(q.value(5));
    job.dest.strHost = S(q.value(6));
    job.dest.nPort = q.value(7).toInt();
    job.dest.strLocalAE = S(q.value(8));
    job.state = StateFromName(S(q.value(9)));
    job.nAttempts = q.value(10).toInt();
    job.nLastStatus = q.value(11).toInt();
    job.strLastText = S(q.value(12));
    job.strQueued = S(q.value(13));
    job.strUpdated = S(q.value(14));
    job.strCommitUID = S(q.value(15));
    return job;
}

std::vector<SendJob> Jobs(QSqlQuery& q)
{
    std::vector<SendJob> out;
    if (q.exec())
        while (q.next())
            out.push_back(JobFrom(q));
    return out;
}

} // namespace

std::string SendDestination::Address() const { return Format("%s@%s:%d", strAE.c_str(), strHost.c_str(), nPort); }

const char* JobStateName(JobState state)
{
    switch (state) {
    case JobState::Pending: return "pending";
    case JobState::Sending: return "sending";
    case JobState::Sent: return "sent";
    case JobState::Committing: return "committing";
    case JobState::Committed: return "committed";
    case JobState::FailedWillRetry: return "failed-will-retry";
    case JobState::Failed: return "failed";
    case JobState::Cancelled: return "cancelled";
    }
    return "pending";
}

SendQueue::SendQueue()
{
    static std::atomic<int> s_nNext{0};
    m_strConnection = Format("plavex-send-queue-%d", ++s_nNext);
}

SendQueue::~SendQueue() { Close(); }

void SendQueue::Close()
{
    if (!QSqlDatabase::contains(Q(m_strConnection)))
        return;
    QSqlDatabase::database(Q(m_strConnection), false).close();
    QSqlDatabase::removeDatabase(Q(m_strConnection));
}

bool SendQueue::Open(const std::string& path, std::string* error, bool* damaged)
{
    if (damaged)
        *damaged = false;
    // Opened before (a failed attempt, then the fallback): one connection name, used afresh.
    Close();
    std::error_code ec;
    if (path != ":memory:") {
        // A fresh installation has no SavePath yet; the queue must not wait for the first image.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
            if (error)
                *error = "it is not a file";
            if (damaged)
                *damaged = true;
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", Q(m_strConnection));
    db.setDatabaseName(Q(path));
    // Another connection (a save, the send thread, --queue) may hold the write lock briefly.
    db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
    if (!db.open()) {
        if (error)
            *error = LastError(nullptr);
        return false;
    }
    QSqlQuery q(db);
    // WAL: readers never block the writer; synchronous FULL: a commit is on disk when it returns.
    bool ok = q.exec("PRAGMA journal_mode=WAL") && q.exec("PRAGMA synchronous=FULL");
    for (const char* sql : kSchema)
        ok = ok && q.exec(sql);
    if (!ok) {
        if (damaged)
            *damaged = IsDamage(q.lastError());
        if (error)
            *error = LastError(&q);
        db.close();
        return false;
    }
    if (!Migrate()) {
        if (error)
            *error = "it cannot be brought up to date: " + LastError(nullptr);
        return false;
    }
    return true;
}

bool SendQueue::Check(std::string* error, bool* damaged)
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    std::string problems;
    bool unusable = false;
    if (!q.exec("PRAGMA quick_check")) {
        // A lock or an I/O error says nothing of the file itself.
        problems = LastError(&q);
        unusable = IsDamage(q.lastError());
    } else {
        // "ok" alone, or one line for each problem found.
        while (q.next())
            if (const std::string line = S(q.value(0)); line != "ok")
                problems += (problems.empty() ? "" : "; ") + line;
        unusable = !problems.empty();
    }
    if (damaged)
        *damaged = unusable;
    if (problems.empty())
        return true;
    if (error)
        *error = problems;
    return false;
}

bool SendQueue::Migrate()
{
    QSqlDatabase db = QSqlDatabase::database(Q(m_strConnection), false);
    QSqlQuery q(db);
    // The version is read under the write lock: another connection opening the same old database
    // migrates first or finds it done, never both.
    if (!q.exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = q.exec("PRAGMA user_version") && q.next();
    const int from = ok ? q.value(0).toInt() : 0;
    const int to = static_cast<int>(std::size(kMigrations));
    for (int version = from; ok && version < to; ++version) {
        for (const char* sql : kMigrations[version].statements)
            ok = ok && q.exec(sql);
        ok = ok && q.exec(QString("PRAGMA user_version = %1").arg(version + 1));
    }
    if (ok && q.exec("COMMIT"))
        return true;
    q.exec("ROLLBACK");
    return false;
}

std::string SendQueue::LastError(const QSqlQuery* query) const
{
    const QSqlError e = query ? query->lastError() : QSqlDatabase::database(Q(m_strConnection), false).lastError();
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return text.isEmpty() ? std::string("unknown reason") : text.toStdString();
}

bool SendQueue::IsOpen() const
{
    return QSqlDatabase::contains(Q(m_strConnection)) && QSqlDatabase::database(Q(m_strConnection), false).isOpen();
}

bool SendQueue::Exec(const char* sql)
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    return q.exec(sql);
}

int64_t SendQueue::Enqueue(const std::string& file, const std::string& instanceUID,
                           const std::vector<SendDestination>& destinations)
{
    if (destinations.empty() || !IsOpen())
        return 0;
    QSqlDatabase db = QSqlDatabase::database(Q(m_strConnection), false);
    if (!db.transaction())
        return 0;
    const QString now = Now();
    int64_t batch = 0;
    QSqlQuery q(db);
    q.prepare("INSERT INTO jobs (batch, sop_instance_uid, file, destination, ae, host, port, local_ae, state,"
              " queued_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?)");
    for (const SendDestination& d : destinations) {
        q.addBindValue(QVariant::fromValue<qlonglong>(batch));
        q.addBindValue(Q(instanceUID));
        q.addBindValue(Q(file));
        q.addBindValue(d.nIndex);
        q.addBindValue(Q(d.strAE));
        q.addBindValue(Q(d.strHost));
        q.addBindValue(d.nPort);
        q.addBindValue(Q(d.strLocalAE));
        q.addBindValue(now);
        q.addBindValue(now);
        if (!q.exec()) {
            db.rollback();
            return 0;
        }
        if (batch == 0) {
            // The batch is named after its first job.
            batch = q.lastInsertId().toLongLong();
            QSqlQuery u(db);
            u.prepare("UPDATE jobs SET batch = ? WHERE id = ?");
            u.addBindValue(QVariant::fromValue<qlonglong>(batch));
            u.addBindValue(QVariant::fromValue<qlonglong>(batch));
            if (!u.exec()) {
                db.rollback();
                return 0;
            }
        }
    }
    return db.commit() ? batch : 0;
}

int SendQueue::ResumeInterrupted()
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare("UPDATE jobs SET state = 'pending', updated_at = ? WHERE state = 'sending'");
    q.addBindValue(Now());
    return q.exec() ? q.numRowsAffected() : 0;
}

std::optional<SendJob> SendQueue::NextFor(int destination) const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare(QString("SELECT %1 FROM jobs WHERE destination = ? AND state IN %2 ORDER BY id LIMIT 1")
                  .arg(kJobColumns, kToSend));
    q.addBindValue(destination);
    std::vector<SendJob> jobs = Jobs(q);
    if (jobs.empty())
        return std::nullopt;
    return jobs.front();
}

std::optional<SendJob> SendQueue::Job(int64_t id) const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare(QString("SELECT %1 FROM jobs WHERE id = ?").arg(kJobColumns));
    q.addBindValue(QVariant::fromValue<qlonglong>(id));
    std::vector<SendJob> jobs = Jobs(q);
    if (jobs.empty())
        return std::nullopt;
    return jobs.front();
}

std::vector<SendJob> SendQueue::Unfinished() const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare(QString("SELECT %1 FROM jobs WHERE state IN %2 ORDER BY id").arg(kJobColumns, kNotFinished));
    return Jobs(q);
}

int SendQueue::CountToSend(int destination) const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare(QString("SELECT COUNT(*) FROM jobs WHERE state IN ('pending','sending','failed-will-retry')"
                      " AND (? = 0 OR destination = ?)"));
    q.addBindValue(destination);
    q.addBindValue(destination);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

bool SendQueue::HasUnfinished(const std::string& file) const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare(QString("SELECT COUNT(*) FROM jobs WHERE file = ? AND state IN %1").arg(kNotFinished));
    q.addBindValue(Q(file));
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

int64_t SendQueue::LatestBatch(const std::string& file) const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare("SELECT MAX(batch) FROM jobs WHERE file = ?");
    q.addBindValue(Q(file));
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

bool SendQueue::IsBatchDone(int64_t batch) const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare("SELECT COUNT(*), SUM(state IN ('sent','committed')) FROM jobs WHERE batch = ?");
    q.addBindValue(QVariant::fromValue<qlonglong>(batch));
    return q.exec() && q.next() && q.value(0).toInt() > 0 && q.value(0).toInt() == q.value(1).toInt();
}

int SendQueue::HighestDestinationToSend() const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare(QString("SELECT MAX(destination) FROM jobs WHERE state IN %1").arg(kNotFinished));
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

bool SendQueue::MarkSending(int64_t id)
{
    // Not worth a wait for the disk: a crash that loses this mark leaves the job pending, which is
    // what reopening makes of a job left sending anyway. The next synchronous commit takes it along.
    Exec("PRAGMA synchronous=NORMAL");
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare("UPDATE jobs SET state = 'sending', attempts = attempts + 1, updated_at = ? WHERE id = ?");
    q.addBindValue(Now());
    q.addBindValue(QVariant::fromValue<qlonglong>(id));
    const bool ok = q.exec() && q.numRowsAffected() == 1;
    Exec("PRAGMA synchronous=FULL");
    return ok;
}

bool SendQueue::Record(int64_t id, JobState state, int status, const std::string& text, const char* outcome)
{
    return Write(id, nullptr, state, status, text, outcome) == 1;
}

int SendQueue::RecordCommitment(int64_t id, const std::string& transactionUID, JobState state, int status,
                                const std::string& text, const char* outcome)
{
    return Write(id, &transactionUID, state, status, text, outcome);
}

int SendQueue::Write(int64_t id, const std::string* transactionUID, JobState state, int status,
                     const std::string& text, const char* outcome)
{
    const std::optional<SendJob> job = Job(id);
    if (!job)
        return transactionUID ? 0 : -1;
    QSqlDatabase db = QSqlDatabase::database(Q(m_strConnection), false);
    if (!db.transaction())
        return -1;
    const QString now = Now();
    QSqlQuery u(db);
    u.prepare(QString("UPDATE jobs SET state = ?, last_status = ?, last_text = ?, updated_at = ? WHERE id = ?%1")
                  .arg(transactionUID ? " AND state = 'committing' AND commit_uid = ?" : ""));
    u.addBindValue(JobStateName(state));
    u.addBindValue(status);
    u.addBindValue(Q(text));
    u.addBindValue(now);
    u.addBindValue(QVariant::fromValue<qlonglong>(id));
    if (transactionUID)
        u.addBindValue(Q(*transactionUID));
    if (!u.exec()) {
        db.rollback();
        return -1;
    }
    if (u.numRowsAffected() != 1) {
        // Expired and being sent again, or reported before: this report no longer concerns it.
        db.rollback();
        return 0;
    }
    QSqlQuery a(db);
    a.prepare("INSERT INTO outcomes (at, job, destination, sop_instance_uid, file, outcome, status, text)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    a.addBindValue(now);
    a.addBindValue(QVariant::fromValue<qlonglong>(id));
    a.addBindValue(Q(job->dest.Address()));
    a.addBindValue(Q(job->strInstanceUID));
    a.addBindValue(Q(job->strFile));
    a.addBindValue(outcome ? outcome : JobStateName(state));
    a.addBindValue(status);
    a.addBindValue(Q(text));
    if (!a.exec()) {
        db.rollback();
        return -1;
    }
    return db.commit() ? 1 : -1;
}

bool SendQueue::RecordCommitting(int64_t id, int status, const std::string& transactionUID, int64_t dueMs)
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare("UPDATE jobs SET commit_uid = ?, commit_due = ? WHERE id = ?");
    q.addBindValue(Q(transactionUID));
    q.addBindValue(QVariant::fromValue<qlonglong>(dueMs));
    q.addBindValue(QVariant::fromValue<qlonglong>(id));
    return q.exec() && q.numRowsAffected() == 1 &&
           Record(id, JobState::Committing, status, "Stored; waiting for the commitment report");
}

std::vector<SendJob> SendQueue::AwaitingCommitment(const std::string& transactionUID) const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare(QString("SELECT %1 FROM jobs WHERE commit_uid = ? AND state = 'committing' ORDER BY id").arg(kJobColumns));
    q.addBindValue(Q(transactionUID));
    return Jobs(q);
}

int SendQueue::CountAwaitingCommitment() const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    return q.exec("SELECT COUNT(*) FROM jobs WHERE state = 'committing'") && q.next() ? q.value(0).toInt() : 0;
}

std::vector<SendJob> SendQueue::CommitmentsDue(int64_t nowMs) const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare(QString("SELECT %1 FROM jobs WHERE state = 'committing' AND commit_due <= ? ORDER BY id").arg(kJobColumns));
    q.addBindValue(QVariant::fromValue<qlonglong>(nowMs));
    return Jobs(q);
}

namespace {

std::vector<SendOutcome> Outcomes(QSqlQuery& q)
{
    std::vector<SendOutcome> out;
    if (q.exec())
        while (q.next())
            out.push_back({q.value(0).toLongLong(), q.value(1).toLongLong(), S(q.value(2)), S(q.value(3)),
                           S(q.value(4)), S(q.value(5)), S(q.value(6)), q.value(7).toInt(), S(q.value(8))});
    return out;
}

constexpr const char* kOutcomeColumns = "id, job, at, destination, sop_instance_uid, file, outcome, status, text";

} // namespace

std::vector<SendOutcome> SendQueue::LastOutcomes(int count) const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare(QString("SELECT %1 FROM outcomes ORDER BY id DESC LIMIT ?").arg(kOutcomeColumns));
    q.addBindValue(count);
    std::vector<SendOutcome> out = Outcomes(q);
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<SendOutcome> SendQueue::OutcomesAfter(int64_t id) const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    q.prepare(QString("SELECT %1 FROM outcomes WHERE id > ? ORDER BY id").arg(kOutcomeColumns));
    q.addBindValue(QVariant::fromValue<qlonglong>(id));
    return Outcomes(q);
}

int64_t SendQueue::LastOutcomeId() const
{
    QSqlQuery q(QSqlDatabase::database(Q(m_strConnection), false));
    return q.exec("SELECT MAX(id) FROM outcomes") && q.next() ? q.value(0).toLongLong() : 0;
}

std::string SendQueuePath(const StationSettings& settings) { return JoinPath(settings.SaveRoot(), "sendqueue.db"); }

SendDestination ReadDestination(const StationSettings& settings, int index)
{
    const CProfile ini(settings.strIniPath);
    const std::string section = Format("DSEND_%d", index);
    SendDestination d;
    d.nIndex = index;
    d.strAE = ini.GetString(section, "ServerAE", kDefaultServerAE);
    d.strHost = ini.GetString(section, "ServerIP", kDefaultServerIP);
    d.nPort = std::atoi(ini.GetString(section, "ServerPort", kDefaultServerPort).c_str());
    d.strLocalAE = ini.GetString(section, "LocalAE", kDefaultLocalAE);
    d.bTls = ini.GetInt(section, "TLS", 0) != 0;
    ApplyStowAddress(settings, d);
    return d;
}

std::vector<SendDestination> ReadDestinations(const StationSettings& settings)
{
    const int count = std::max(1, CProfile(settings.strIniPath).GetInt("DSEND", "Cnt", 1));
    std::vector<SendDestination> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(ReadDestination(settings, i));
    return out;
}

std::string ReadInstanceUID(const std::string& file)
{
    LDicomDS ds;
    // The UID is all that is wanted: the pixel data is left in the file.
    if (file.empty() || ds.LoadDSValuesOnUse(file) != 0)
        return {};
    DicomElement* e = ds.FindFirstElement(nullptr, 0x00080018);
    return e ? ds.GetStringValue(e, 0, 1) : std::string();
}

bool QueueForSending(const StationSettings& settings, const std::string& file, const std::string& instanceUID, std::string* error)
{
    const std::string uid = instanceUID.empty() ? ReadInstanceUID(file) : instanceUID;
    SendQueue queue;
    if (!queue.Open(SendQueuePath(settings), error))
        return false;
    if (queue.Enqueue(file, uid, ReadDestinations(settings)) == 0) {
        if (error)
            *error = "the send queue could not be written";
        return false;
    }
    return true;
}
