#include "view/cbasebitmap.h"

#include <gtest/gtest.h>

TEST(BaseBitmap, RasterKeepsRowsTopDownWithPaddedStride)
{
    const uint8_t raster[] = {1, 2, 3, 4, 5, 6};  // 3 × 2, no padding
    CBaseBitmap bitmap;
    uint8_t* bits = bitmap.CreateFromBytes(raster, 3, 2);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bitmap.GetWidth(), 3);
    EXPECT_EQ(bitmap.GetHeight(), 2);
    EXPECT_EQ(bitmap.GetBitDepth(), 8);
    EXPECT_EQ(bitmap.GetBytesPerPixel(), 1);
    EXPECT_EQ(bitmap.GetStride(), 4);
    EXPECT_EQ(bitmap.GetPadding(), 1);
    EXPECT_EQ(bitmap.GetImageSize(), 8);
    EXPECT_EQ(bitmap.GetColorCount(), 256);
    EXPECT_EQ(bitmap.IsCreated(), 1);
    EXPECT_EQ(bitmap.IsPaletteDevice(), 0);
    const uint8_t expected[] = {1, 2, 3, 0, 4, 5, 6, 0};  // padding left 0
    EXPECT_EQ(std::vector<uint8_t>(bits, bits + 8), std::vector<uint8_t>(expected, expected + 8));
    ASSERT_EQ(bitmap.GetColorTable().size(), 256);
    EXPECT_EQ(bitmap.GetColorTable()[200], qRgb(200, 200, 200));
    EXPECT_EQ(bitmap.GetBitmap().pixel(2, 0), qRgb(3, 3, 3));  // top row shown on top

    bitmap.Release();
    EXPECT_EQ(bitmap.GetBits(), nullptr);
    EXPECT_EQ(bitmap.GetStride(), 0);
    EXPECT_TRUE(bitmap.GetBitmap().isNull());
}

TEST(BaseBitmap, RefusesWhatCannotBeMade)
{
    CBaseBitmap bitmap;
    EXPECT_EQ(bitmap.CreateFromBytes(nullptr, 3, 2), nullptr);
    const uint8_t one = 7;
    EXPECT_EQ(bitmap.CreateFromBytes(&one, 0, 1), nullptr);
    EXPECT_FALSE(bitmap.Attach(QImage()));
}

TEST(CopyBitmapAsDib24, ReplacesTargetWithOwningCopyOfSameSize)
{
    CBaseBitmap gray;
    const uint8_t raster[] = {10, 20, 30, 40, 50, 60};
    ASSERT_NE(gray.CreateFromBytes(raster, 3, 2), nullptr);
    QImage target(7, 9, QImage::Format_RGB32);
    target.fill(Qt::red);
    ASSERT_TRUE(CopyBitmapAsDib24(gray.GetBitmap(), &target));
    EXPECT_EQ(target.size(), QSize(3, 2));
    EXPECT_EQ(target.format(), QImage::Format_RGB888);
    EXPECT_EQ(target.bytesPerLine(), 12);  // ((3 × 3 + 3) & ~3)
    EXPECT_EQ(target.pixel(1, 1), qRgb(50, 50, 50));
    gray.GetBits()[0] = 99;  // the copy does not follow its source
    EXPECT_EQ(target.pixel(0, 0), qRgb(10, 10, 10));
}

TEST(CopyBitmapAsDib24, ReusedTargetNeverWritesIntoAnotherCopy)
{
    CBaseBitmap gray;
    const uint8_t raster[] = {10, 20, 30, 40, 50, 60};
    ASSERT_NE(gray.CreateFromBytes(raster, 3, 2), nullptr);
    QImage target(3, 2, QImage::Format_RGB888);  // same size: its pixels are reused
    target.fill(Qt::green);
    const QImage kept = target;  // a layer copy sharing those pixels
    ASSERT_TRUE(CopyBitmapAsDib24(gray.GetBitmap(), &target));
    EXPECT_EQ(target.pixel(2, 1), qRgb(60, 60, 60));
    EXPECT_EQ(kept.pixel(2, 1), qRgb(0, 255, 0));
}

TEST(CopyBitmapAsDib24, NullSourceLeavesTargetAlone)
{
    QImage target(4, 4, QImage::Format_RGB888);
    target.fill(Qt::blue);
    EXPECT_FALSE(CopyBitmapAsDib24(QImage(), &target));
    EXPECT_EQ(target.size(), QSize(4, 4));
    EXPECT_EQ(target.pixel(0, 0), qRgb(0, 0, 255));
}
