#pragma once

#include <cstdint>
#include <string>

// Flushing files and folders to stable storage, so that what the program has reported as kept
// survives a power cut. One switch for the whole process (on unless turned off: benchmarks and
// throw-away file systems turn it off); when off, every call is a no-op that succeeds.
void SetFileSync(bool on);
bool IsFileSync();

// The file's data and size on disk.
bool SyncFile(const std::string& path);
// The folder's entries (a file created in, renamed into or removed from it).
bool SyncFolder(const std::string& path);
// The folder that holds path.
bool SyncParentFolder(const std::string& path);
// When files are flushed, has the system begin writing that part of an open file to disk without
// waiting for it, so that the flush at the end has less to wait for. Only a hint: the flush still
// says whether the bytes are on disk.
void StartWriteBack(int fd, uint64_t offset, uint64_t length);
// Waits until the bytes written to the open file are on disk, not yet its size or name (on Linux
// sync_file_range, no journal commit; elsewhere the whole flush), so that the file may take its
// name before the one flush of both that follows (SyncData, SyncFolder).
bool WriteOut(int fd);
// The data and size of the open file on disk (fdatasync; the whole flush where there is none).
bool SyncData(int fd);
