#include <gtest/gtest.h>

#include <deque>

#include <juce_graphics/juce_graphics.h>

#include "BinaryData.h"
#include "state/EmbeddedResources.h"

namespace res = bv::resources;

TEST (EmbeddedResources, ThePhotographComesFirstAndLooksUpByName)
{
    ASSERT_GE (res::count(), 1);
    EXPECT_STREQ (res::name (0), "valve_12ax7_png");
    EXPECT_STREQ (res::originalFilename (0), "valve_12ax7.png");

    const auto photo = res::named ("valve_12ax7_png");
    EXPECT_NE (photo.bytes, nullptr);
    EXPECT_EQ (photo.size, static_cast<size_t> (BinaryData::valve_12ax7_pngSize));
    EXPECT_EQ (res::data (0).bytes, photo.bytes);

    for (const char* unknown : { (const char*) nullptr, "", "valve_12ax7.png", "nothing" })
    {
        const auto none = res::named (unknown);
        EXPECT_EQ (none.bytes, nullptr);
        EXPECT_EQ (none.size, 0u);
    }

    for (int index : { -1, res::count() })
    {
        EXPECT_EQ (res::name (index), nullptr);
        EXPECT_EQ (res::originalFilename (index), nullptr);
        EXPECT_EQ (res::data (index).size, 0u);
    }
}

TEST (EmbeddedResources, GeneratedLookupUsesTheThirtyOneHash)
{
    // getNamedResource keys on h = 31 h + c over signed bytes, and on nothing else. Raising one
    // character by 1 and lowering the next by 31 keeps h: "valve_12ax7_qOg" hashes as
    // "valve_12ax7_png" does (387630874), so it finds the photograph; a name one character away
    // with a different hash finds nothing.
    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("valve_12ax7_png", size), BinaryData::valve_12ax7_png);
    EXPECT_EQ (size, BinaryData::valve_12ax7_pngSize);

    size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("valve_12ax7_qOg", size), BinaryData::valve_12ax7_png)
        << "same hash, same bytes";
    EXPECT_EQ (size, BinaryData::valve_12ax7_pngSize);

    for (const char* other : { "valve_12ax7_pnh", "valve_12ax7_pn", "no such resource", "" })
    {
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (other, size), nullptr) << other;
        EXPECT_EQ (size, 0) << other;
    }
}

namespace
{
// The valve view's background removal: a 4-connected flood fill from every border pixel over
// pixels whose smallest channel is above 237.
std::vector<bool> backgroundMask (const juce::Image& image)
{
    const int w = image.getWidth(), h = image.getHeight();
    std::vector<bool> mask (static_cast<size_t> (w * h), false);
    std::deque<std::pair<int, int>> todo;

    auto nearWhite = [&] (int x, int y) {
        const auto c = image.getPixelAt (x, y);
        return std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) > 237;
    };
    auto push = [&] (int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h || mask[static_cast<size_t> (y * w + x)] || ! nearWhite (x, y))
            return;
        mask[static_cast<size_t> (y * w + x)] = true;
        todo.emplace_back (x, y);
    };

    for (int x = 0; x < w; ++x)
    {
        push (x, 0);
        push (x, h - 1);
    }
    for (int y = 0; y < h; ++y)
    {
        push (0, y);
        push (w - 1, y);
    }

    while (! todo.empty())
    {
        const auto [x, y] = todo.front();
        todo.pop_front();
        push (x + 1, y);
        push (x - 1, y);
        push (x, y + 1);
        push (x, y - 1);
    }

    return mask;
}
}

TEST (EmbeddedResources, ValvePhotographIsA360By800PaletteImageOnARemovableBackground)
{
    const auto photo = res::named ("valve_12ax7_png");
    ASSERT_GT (photo.size, 33u);

    // PNG header: IHDR width, height, bit depth 8, colour type 3 (palette).
    const auto* bytes = reinterpret_cast<const unsigned char*> (photo.bytes);
    auto be32 = [&] (int at) { return (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]; };
    EXPECT_EQ (be32 (16), 360);
    EXPECT_EQ (be32 (20), 800);
    EXPECT_EQ (bytes[24], 8);
    EXPECT_EQ (bytes[25], 3);

    const auto image = juce::ImageFileFormat::loadFrom (photo.bytes, photo.size);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 360);
    ASSERT_EQ (image.getHeight(), 800);

    const auto mask = backgroundMask (image);
    auto isBackground = [&] (int x, int y) { return static_cast<bool> (mask[static_cast<size_t> (y * 360 + x)]); };

    // Corners and the sides beside the glass are background; the glass, the plates, the getter
    // and the pins are not, and the clear glass inside the outline is not eaten by the fill.
    for (auto [x, y] : { std::pair { 0, 0 }, { 359, 0 }, { 0, 799 }, { 359, 799 }, { 30, 400 }, { 330, 400 } })
        EXPECT_TRUE (isBackground (x, y)) << x << "," << y;

    for (auto [x, y] : { std::pair { 180, 330 }, { 110, 330 }, { 250, 330 }, { 180, 80 }, { 90, 600 },
                         { 270, 600 }, { 102, 700 } })
        EXPECT_FALSE (isBackground (x, y)) << x << "," << y;

    const auto count = std::count (mask.begin(), mask.end(), true);
    const double fraction = static_cast<double> (count) / static_cast<double> (mask.size());
    EXPECT_GT (fraction, 0.3);
    EXPECT_LT (fraction, 0.7);

    // Below the glass only the nine pins stand out of the background, each a few pixels wide.
    int pinColumns = 0;
    for (int x = 0; x < 360; ++x)
        pinColumns += isBackground (x, 740) ? 0 : 1;
    EXPECT_GT (pinColumns, 9 * 3);
    EXPECT_LT (pinColumns, 9 * 9);
}
