#include "toolkit/ldicomloadstream.h"

#include <dcmtk/dcmdata/dcistrmf.h>

namespace {

class LoadLaterFactory : public DcmInputStreamFactory {
public:
    LoadLaterFactory(std::shared_ptr<DicomLoadStream::Source> source, size_t offset)
        : m_source(std::move(source)), m_offset(offset) {}

    DcmInputStream* create() const override {
        auto* stream = new DcmInputBufferStream();
        if (m_source->data && m_offset < m_source->length)
            stream->setBuffer(m_source->data + m_offset, offile_off_t(m_source->length - m_offset));
        stream->setEos();
        return stream;
    }
    DcmInputStreamFactory* clone() const override { return new LoadLaterFactory(m_source, m_offset); }
    // Asked only to tell temporary files apart, which these are not.
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

private:
    std::shared_ptr<DicomLoadStream::Source> m_source;
    size_t m_offset;
};

}  // namespace

DicomLoadStream::DicomLoadStream(const unsigned char* data, size_t length, const char* file)
    : m_source(std::make_shared<Source>(Source{data, length, nullptr})), m_file(file) {
    if (length > 0)
        setBuffer(data, offile_off_t(length));
    setEos();
}

DicomLoadStream::DicomLoadStream(std::shared_ptr<const std::vector<unsigned char>> bytes)
    : m_source(std::make_shared<Source>(Source{bytes->data(), bytes->size(), bytes})), m_file(nullptr) {
    if (!bytes->empty())
        setBuffer(bytes->data(), offile_off_t(bytes->size()));
    setEos();
}

DicomLoadStream::~DicomLoadStream() {
    if (m_source->owner)
        return;
    m_source->data = nullptr;
    m_source->length = 0;
}

DcmInputStreamFactory* DicomLoadStream::newFactory() const {
    if (m_file)
        return new DcmInputFileStreamFactory(m_file, tell());
    return new LoadLaterFactory(m_source, size_t(tell()));
}
