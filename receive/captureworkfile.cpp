#include "receive/captureworkfile.h"

#include "toolkit/lfilesync.h"

CaptureWorkFile::CaptureWorkFile(std::FILE* pFile) : m_pFile(pFile)
{
    if (m_pFile)
        std::setvbuf(m_pFile, nullptr, _IONBF, 0);  // the pieces are large already
}

CaptureWorkFile::~CaptureWorkFile()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

void CaptureWorkFile::Write(const void* pPiece, size_t nLength)
{
    if (!m_pFile || Failed())
        return;
    if (std::fwrite(pPiece, 1, nLength, m_pFile) != nLength) {
        m_bFailed = true;
        return;
    }
    StartWriteBack(fileno(m_pFile), m_nWritten, nLength);
    m_nWritten += nLength;
}

void CaptureWorkFile::Close()
{
    if (m_pFile && std::fclose(m_pFile) != 0)
        m_bFailed = true;
    m_pFile = nullptr;
}
