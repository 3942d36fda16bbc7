/*
 * Checks how 16-bit pixels become 8-bit grays through a window of given width and level, how mouse
 * drags change that window, and how a layer's picture is rendered from it. Most gray values go
 * through Render, which converts a single pixel per table row. The remaining tests cover the table
 * size, pixel order, drag steps and the picture itself.
 */
#include "view/windowlevel.h"

#include <gtest/gtest.h>

namespace {

struct WindowCase {
    const char* name;
    int bits, width, level;
    uint16_t value;
    int expected;
};

uint8_t Render(const WindowCase& c)
{
    // Starts from a value that no case expects, so a conversion that writes nothing fails in every
    // row.
    uint8_t out = 0xAA;
    ApplyWindowLevel(&c.value, &out, 1, 1, c.bits, c.width, c.level);
    return out;
}

}  // namespace

TEST(WindowLevel, Table)
{
    // The window runs from level − width / 2 to level + width / 2 in whole numbers, and the ramp
    // between is cut down, not rounded. Width 400 at level 2048 gives 1848 to 2248, and 2247
    // yields 399 × 255 / 400 = 254. Widths of 1, 0 and -1 halve to 0 and become a step at the
    // level. Width -10 at level 100 puts the step at 105.
    const WindowCase cases[] = {
        {"14 bits, below lower", 14, 16383, 8192, 0, 0},
        {"14 bits, at lower", 14, 16383, 8192, 1, 0},
        {"14 bits, just above lower", 14, 16383, 8192, 2, 0},
        {"14 bits, centre", 14, 16383, 8192, 8192, 127},
        {"14 bits, below upper", 14, 16383, 8192, 16382, 254},
        {"14 bits, at upper", 14, 16383, 8192, 16383, 255},
        {"14 bits, beyond the table", 14, 16383, 8192, 20000, 255},
        {"12 bits, below lower", 12, 400, 2048, 1847, 0},
        {"12 bits, at lower", 12, 400, 2048, 1848, 0},
        {"12 bits, centre", 12, 400, 2048, 2048, 127},
        {"12 bits, below upper", 12, 400, 2048, 2247, 254},
        {"12 bits, at upper", 12, 400, 2048, 2248, 255},
        {"12 bits, above upper", 12, 400, 2048, 4095, 255},
        {"12 bits, beyond the table", 12, 400, 2048, 60000, 255},
        {"negative width, below", 14, -10, 100, 104, 0},
        {"negative width, from lower on", 14, -10, 100, 105, 255},
        {"negative width, far above", 14, -10, 100, 16000, 255},
        {"width 0 below level", 14, 0, 100, 99, 0},
        {"width 0 at level", 14, 0, 100, 100, 255},
        {"width 1 below level", 14, 1, 100, 99, 0},
        {"width 1 at level", 14, 1, 100, 100, 255},
        {"width -1 below level", 14, -1, 100, 99, 0},
        {"width -1 at level", 14, -1, 100, 100, 255},
        {"width 2 ramps", 14, 2, 100, 100, 127},
        {"huge window does not overflow", 16, 2147483647, 2147483647, 65535, 0},
    };
    for (const WindowCase& c : cases)
        EXPECT_EQ(Render(c), c.expected) << c.name;
}

TEST(WindowLevel, TableSizeFollowsBitsStored)
{
    EXPECT_EQ(BuildWindowLevelTable(14, 16383, 8192).size(), 16384u);
    EXPECT_EQ(BuildWindowLevelTable(12, 400, 2048).size(), 4096u);
    EXPECT_EQ(BuildWindowLevelTable(0, 1, 0).size(), 2u);       // never a table of one entry
    EXPECT_EQ(BuildWindowLevelTable(40, 1, 0).size(), 65536u);  // never beyond 16 bits
}

TEST(WindowLevel, ConvertsEveryPixelInRowOrder)
{
    const uint16_t source[] = {1847, 2048, 2248, 0, 4095, 2047};
    uint8_t target[6] = {};
    ApplyWindowLevel(source, target, 3, 2, 12, 400, 2048);
    // The last pixel lies 199 above the lower edge of 1848, and 199 × 255 / 400 is cut down to
    // 126.
    const uint8_t expected[] = {0, 127, 255, 0, 255, 126};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(target[i], expected[i]) << i;
}

TEST(WindowLevel, DragStep)
{
    struct StepCase {
        const char* name;
        int bits, dX, dY;
        bool ctrl;
        int dWidth, dLevel;
    } const cases[] = {
        {"14 bits, 10 up", 14, 0, 10, false, 50, 0},
        {"14 bits, 10 up with Ctrl", 14, 0, 10, true, 150, 0},
        {"12 bits, 4 right", 12, 4, 0, false, 0, 4},
        {"15 bits, 3 left", 15, -3, 0, false, 0, -30},
        {"15 bits, down and right with Ctrl", 15, 2, -1, true, -30, 60},
        {"16 bits uses 5", 16, 1, 1, false, 5, 5},
    };
    for (const StepCase& c : cases) {
        int width = 1000, level = 500;
        StepWindowLevel(c.bits, c.dX, c.dY, c.ctrl, &width, &level);
        EXPECT_EQ(width - 1000, c.dWidth) << c.name;
        EXPECT_EQ(level - 500, c.dLevel) << c.name;
    }
    int width = 3, level = 0;  // no lower limit: the window may pass through 0 and below
    StepWindowLevel(14, -5, -2, false, &width, &level);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(level, -25);
}

TEST(WindowLevel, LayerPictureIsGrayOfReducedSize)
{
    const uint16_t reduced[] = {0, 8192, 16383, 8192, 0, 16383};
    QImage picture;
    ASSERT_TRUE(RenderLayerPicture(reduced, 3, 2, 14, 16383, 8192, &picture));
    EXPECT_EQ(picture.size(), QSize(3, 2));
    // Picture coordinates are column, then row: (1, 0) is the second source value and (2, 1) the
    // sixth.
    EXPECT_EQ(picture.pixel(1, 0), qRgb(127, 127, 127));
    EXPECT_EQ(picture.pixel(2, 1), qRgb(255, 255, 255));
    // A null source is refused, and the picture from the first call keeps its size.
    EXPECT_FALSE(RenderLayerPicture(nullptr, 3, 2, 14, 16383, 8192, &picture));
    EXPECT_EQ(picture.size(), QSize(3, 2));
}
