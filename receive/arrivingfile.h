#pragma once

#include <cstdint>
#include <memory>
#include <string>

class FilingQueue;
class DicomPrewrite;
struct DicomPixelArrival;

// The file of an ordinary-mode object, written while the object still arrives: on the filing
// thread, everything before the pixel value as soon as it is in, then the pixel value piece by
// piece as it comes, so that little is left to write after the last byte. The object's filing
// keeps the file only when it is what the save would have written, and saves as usual otherwise.
class ArrivingFile {
public:
    explicit ArrivingFile(std::shared_ptr<FilingQueue> pFiling);
    ~ArrivingFile();
    ArrivingFile(const ArrivingFile&) = delete;
    ArrivingFile& operator=(const ArrivingFile&) = delete;

    // On the event loop, at each arrival of the object under way, for the receive folder in use.
    void Arrive(const DicomPixelArrival& arrival, const std::string& strReceiveDir);
    // The object is whole: what was written of it, for its filing, which the filing thread runs
    // after the pieces handed over; null when nothing was begun.
    std::shared_ptr<DicomPrewrite> Take();
    // The object will not be filed: its file goes, on the filing thread.
    void Drop();

private:
    std::shared_ptr<FilingQueue> m_pFiling;
    std::shared_ptr<DicomPrewrite> m_pFile;  // of the object under way; null: none
    uint16_t m_nMessageID = 0;
    uint64_t m_nHandedOver = 0;  // offset in the data set up to which its pieces are handed over
    uint64_t m_nValueEnd = 0;
};
