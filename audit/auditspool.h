#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// The messages still to go to the collector, on disk so that neither a collector that is down
// nor a restart of the station loses them: one file per message in one folder, named by a
// growing number, oldest first. Bounded: past kMaxMessages the oldest are dropped. One thread
// uses it.
class AuditSpool {
public:
    static constexpr std::size_t kMaxMessages = 10000;

    // Makes the folder when missing and takes up what an earlier run left there.
    explicit AuditSpool(std::string folder, std::size_t maxMessages = kMaxMessages);

    // Writes one message; the count of oldest ones dropped to make room (0 mostly). False in
    // written when the folder cannot be written (the message is lost).
    std::size_t Add(const std::string& message, bool& written);
    // The oldest message waiting, its bytes read from disk.
    std::optional<std::string> Oldest();
    // The oldest is delivered: its file goes.
    void RemoveOldest();

    std::size_t Count() const { return m_numbers.size(); }
    const std::string& Folder() const { return m_strFolder; }

private:
    std::string PathOf(std::uint64_t number) const;

    std::string m_strFolder;
    std::size_t m_nMax;
    std::deque<std::uint64_t> m_numbers;  // of the files waiting, oldest first
    std::uint64_t m_nNext = 1;
};
