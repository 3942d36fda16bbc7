// Faults the reliability runs found in the dataset layer, each replayed where it lives. Memory
// faults among them show as failures in the sanitizer build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "toolkit/ldicomds.h"

namespace {

std::string Seed(const char* name)
{
    return (std::filesystem::path(PLAVEX_SOURCE_TREE) / "tests" / "fuzz" / "corpus" / "fuzz_dataset" / name).string();
}

}  // namespace

// Saving replaces (0002,0010) and the media storage UIDs; a handle the caller holds to one of
// them must be dropped without reading the freed element (the stitched image's save did this).
TEST(DatasetRegressions, SavingWhileHoldingHandlesToMetaElements)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "plavex-dataset-regressions";
    std::filesystem::create_directories(dir);
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(Seed("explicit-le.dcm")), 0);
    for (uint32_t tag : {0x00020002u, 0x00020003u, 0x00020010u, 0x00020012u})
        ASSERT_NE(ds.FindFirstElement(nullptr, tag), nullptr);
    for (unsigned option : {LDicomDS::SAVE_EXPLICIT_LE, LDicomDS::SAVE_IMPLICIT_LE, LDicomDS::SAVE_EXPLICIT_LE}) {
        ASSERT_EQ(ds.SaveDS((dir / "saved.dcm").string(), option), 0) << option;
        DicomElement* syntax = ds.FindFirstElement(nullptr, 0x00020010);
        ASSERT_NE(syntax, nullptr);
        EXPECT_EQ(ds.GetStringValue(syntax), option == LDicomDS::SAVE_IMPLICIT_LE ? "1.2.840.10008.1.2"
                                                                                  : "1.2.840.10008.1.2.1");
    }
    LDicomDS back;
    EXPECT_EQ(back.LoadDS((dir / "saved.dcm").string()), 0);
    std::filesystem::remove_all(dir);
}
