#pragma once

#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testimage.h"
#include "toolkit/lbase.h"

// Starts the toolkit as the application does, once for the test program.
class DatasetEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (unsigned flag : {1u, 2u, 4u, 8u, 0x200u})
            LBase::LoadLibraries(flag);
    }
    void TearDown() override {
        for (unsigned flag : {0x200u, 1u, 2u, 4u, 8u})
            LBase::UnloadLibraries(flag);
    }
};

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class DatasetTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (m_dir.path() + "/" + name.c_str()).toStdString(); }
    // Writes the fixture and, unless syntax is "native", its copy compressed by the
    // DICOM tools; returns the file to load, empty on failure.
    std::string MakeFile(const TestImage& sample, const std::string& syntax) const {
        const std::string native = Path("native.dcm");
        if (WriteTestImage(native, sample).empty())
            return std::string();
        if (syntax == "native")
            return native;
        const std::string out = Path(syntax + ".dcm");
        return CompressTestImage(native, out, syntax) ? out : std::string();
    }
    QTemporaryDir m_dir;
};
