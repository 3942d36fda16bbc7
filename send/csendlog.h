#pragma once

#include <ctime>
#include <string>

// Outcomes of one file, as RecordResult receives them.
enum : int { RESULT_SENT = 1, RESULT_FAILED = 2, RESULT_CANCELLED = 3, RESULT_COMMITTED = 4 };

// The day's send log "<working directory>/Log/YYYYMMDD.log" in INI form: section "Send",
// "SendFail", "SendCancel" or "SendCommitted" (an archive committed it), key = local time "HHMMSS", value = the file's full path. A second
// outcome of the same kind in the same second gets the key "HHMMSS_2" (then _3 ...) instead of
// replacing the first; the archive of each line is named under the same key in the section of
// the same name with "Archive" appended ("SendArchive" ...), so readers of the old form keep
// working.
class DailySendLog {
public:
    explicit DailySendLog(std::string workDir);

    // Writes one outcome at the given time; creates the "Log" folder when it is missing.
    // False when the line could not be written.
    bool Write(int result, const std::string& path, std::time_t now, const std::string& archive = {}) const;

    // The log file and the key for a moment (date 0 and time -1 when the clock cannot be
    // turned into local time).
    std::string LogPath(std::time_t now) const;
    static std::string TimeKey(std::time_t now);
    static const char* Section(int result);

private:
    std::string m_strWorkDir;
};
