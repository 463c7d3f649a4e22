// The gallery's shared pieces: the sheet and the picture writer.

#include "tools/ui-gallery/Gallery.h"

#include "ui/controls/Palette.h"
#include "ui/controls/Snapshot.h"

#include <iostream>

namespace gallery
{
namespace
{
// Raised only by the image overload of write, which the other writers go through, so one lost
// picture counts once.
int failures = 0;
}

int failureCount() { return failures; }

void write (const juce::Image& image, const juce::File& folder, const char* name)
{
    const auto file = folder.getChildFile (name);
    // The folder is created on demand; failing to create it counts the same as failing to write
    // the picture.
    if (folder.createDirectory() && bv::snapshot::writePng (image, file))
    {
        std::cout << file.getFullPathName() << "\n";
        return;
    }
    std::cerr << "could not write " << file.getFullPathName() << "\n";
    ++failures;
}

void write (juce::Component& component, const juce::File& folder, const char* name)
{
    write (bv::snapshot::render (component), folder, name);
}

void writeSmall (const juce::Image& image, const juce::File& folder, const char* name)
{
    write (image, folder, name);
    const auto file = folder.getChildFile (name);
    // With no file at this path there is nothing to convert, and write has already counted the
    // failure.
    if (! file.existsAsFile())
        return;
    // The converted copy goes beside the original under its own name, "a.png" to "a.palette.png",
    // so convert never writes over its own input.
    const auto palette = file.getSiblingFile (file.getFileNameWithoutExtension() + ".palette.png");
    juce::ChildProcess convert;
    const juce::StringArray arguments { "convert", file.getFullPathName(), "-dither", "None", "-colors", "128",
                                        "-strip", "-define", "png:exclude-chunks=date,time",
                                        "-define", "png:compression-level=9", "PNG8:" + palette.getFullPathName() };
    // The order matters: the exit code means something only once the process has finished, which
    // may take up to 60 seconds, and the original is replaced only by a copy that is not empty.
    if (convert.start (arguments, juce::ChildProcess::wantStdErr) && convert.waitForProcessToFinish (60000)
        && convert.getExitCode() == 0 && palette.getSize() > 0 && palette.moveFileTo (file))
        return;
    // A failed conversion removes any partial copy and does not add to failures.
    palette.deleteFile();
    std::cout << "  (kept in full colour: ImageMagick's convert did not run)\n";
}

void writeSmall (juce::Component& component, const juce::File& folder, const char* name)
{
    writeSmall (bv::snapshot::render (component), folder, name);
}

Sheet::Sheet (int width, int height) { setSize (width, height); }

void Sheet::paint (juce::Graphics& g)
{
    g.fillAll (bv::colours::background);
    g.setFont (bv::labelFont (9.5f, false));
    g.setColour (bv::colours::textDim);
    for (const auto& [text, area] : notes)
        g.drawText (text, area, juce::Justification::centredTop, true);
}

void Sheet::note (const juce::String& text, juce::Rectangle<int> under)
{
    // The caption keeps the piece's x and width and starts 4 pixels below it. A piece at y 12 with
    // height 330 ends at 342, so its caption covers 346 to 360. The rectangle is a copy: place the
    // piece first, as moving it later leaves the caption behind.
    notes.push_back ({ text, under.withY (under.getBottom() + 4).withHeight (14) });
}
} // namespace gallery
