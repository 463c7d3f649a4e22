// Import of preset files and packs, and the pack writer. Message thread.

#include "state/PresetLibrary.h"

#include <map>
#include <memory>
#include <set>

#include "state/SafeInput.h"
#include "state/StoredTrees.h"

namespace bv::presets
{

namespace
{
    // A pack is read only when it is a plain file no bigger than this.
    constexpr int64_t maxPackBytes = 4ll * 1024 * 1024 * 1024;

    // Shared by the extraction's read buffer and the output streams here, in bytes.
    constexpr int copyBufferBytes = 32768;

    // The extension alone decides, in any letter case; importFile treats every other file as a
    // pack.
    bool isPlainPresetFile (const juce::File& file)
    {
        return file.getFileExtension().equalsIgnoreCase (".vtpreset");
    }

    // Forwards to a file stream and remembers whether any write failed; JUCE's ZIP writer does not
    // look at the results of its own writes.
    class CheckedOutputStream final : public juce::OutputStream
    {
    public:
        // The stream is borrowed, so it must outlive this wrapper.
        explicit CheckedOutputStream (juce::FileOutputStream& targetStream) : target (targetStream) {}

        void flush() override { target.flush(); }
        bool setPosition (juce::int64 position) override { return target.setPosition (position); }
        juce::int64 getPosition() override { return target.getPosition(); }

        bool write (const void* data, size_t numBytes) override
        {
            const bool ok = target.write (data, numBytes);
            // The flag stays set once a write has failed: if the third write fails and the fourth
            // succeeds, hasFailed() still returns true.
            failed = failed || ! ok;
            return ok;
        }

        bool writeRepeatedByte (juce::uint8 byte, size_t numTimes) override
        {
            const bool ok = target.writeRepeatedByte (byte, numTimes);
            failed = failed || ! ok;
            return ok;
        }

        // The stream's own status is asked as well, because buffered data can fail on a flush
        // after the write itself returned true. Call this after flush().
        bool hasFailed() const noexcept { return failed || target.getStatus().failed(); }

    private:
        juce::FileOutputStream& target;
        bool failed = false;
    };

    // The new name comes from the file name, not from the "name" stored inside. No samples are
    // copied here. The entry is assigned last, so a failure leaves the caller's entry alone.
    juce::Result importPlainPreset (const juce::File& file, Entry& entry)
    {
        const auto notAPreset = juce::Result::fail (file.getFileName() + " is not a Vantoria preset.");
        juce::String text;

        if (! file.existsAsFile() || safe_input::readTextFile (file, safe_input::maxXmlBytes, text).failed())
            return notAPreset;

        auto tree = state::definedPresetParts (parse (text));

        if (! tree.isValid())
            return notAPreset;

        // With a "Bass" already in the library, importing "Bass.vtpreset" gives "Bass 2", so no
        // existing preset is overwritten.
        const auto name = freeName (file.getFileNameWithoutExtension());
        tree.setProperty ("name", name, nullptr);

        if (! writeFile (tree, userFileFor (name)))
            return juce::Result::fail ("Could not save the preset to " + userFolder().getFullPathName());

        entry = { name, userFileFor (name), -1 };
        return juce::Result::ok();
    }

    // A file name not yet taken by this import: "x.wav", then "x 2.wav", "x 3.wav" ...
    juce::String unusedName (const juce::String& leaf, const std::set<juce::String>& used)
    {
        if (used.count (leaf) == 0)
            return leaf;

        // The leaf is not an absolute path, hence the unchecked constructor; it serves only to
        // split "x.wav" into "x" and ".wav".
        const auto stem = juce::File::createFileWithoutCheckingPath (leaf).getFileNameWithoutExtension();
        const auto extension = leaf.substring (stem.length());

        for (int n = 2;; ++n)
        {
            const auto candidate = legalName (stem + " " + juce::String (n) + extension);

            if (used.count (candidate) == 0)
                return candidate;
        }
    }

    // The running state of one pack import. importPack calls copyEntry for each sample it takes
    // and records the target only after success; removeWritten relies on that record to undo the
    // import.
    struct Extraction
    {
        // Borrowed from importPack, which keeps the archive alive for as long as this object.
        juce::ZipFile& zip;
        juce::File folder;
        ImportLimits limits;
        // Runs on across all samples of the pack, for the check against maxBytesTotal.
        int64_t bytesWritten = 0;
        std::map<juce::String, juce::String> targetOfEntry; // entry name -> full path written
        std::set<juce::String> usedNames;                   // file names taken in the folder
        bool folderMade = false;                             // the folder did not exist before

        // Removes what this import wrote: an import that fails leaves nothing behind.
        void removeWritten()
        {
            for (const auto& [entryName, path] : targetOfEntry)
                juce::File (path).deleteFile();

            // A folder that was there before the import is kept, and only the files recorded above
            // are deleted from it.
            if (folderMade)
                folder.deleteRecursively();
        }

        // Copies one entry into the sample folder. Returns false on any failure, after removing
        // what it wrote of this entry.
        bool copyEntry (int index, const juce::File& target)
        {
            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

            // childOf gives an empty File for a name it refuses, and that ends up here.
            if (in == nullptr || target == juce::File())
                return false;

            // The folder is made when the first sample needs it, so a pack without samples leaves
            // no empty folder behind.
            if (! folder.isDirectory())
            {
                if (! folder.createDirectory().wasOk())
                    return false;

                folderMade = true;
            }

            // Never write through a link or over a folder that happens to sit at the target.
            if ((target.exists() || target.isSymbolicLink()) && ! target.deleteFile())
                return false;

            bool ok = true;

            {
                // The stream lives in its own block so that the file is closed before a failed
                // target is deleted below.
                juce::FileOutputStream out (target, copyBufferBytes);

                if (! out.openedOk())
                    return false;

                juce::HeapBlock<char> buffer (copyBufferBytes);
                int64_t entryBytes = 0;

                for (;;)
                {
                    const int got = in->read (buffer.get(), copyBufferBytes);

                    if (got < 0)
                    {
                        ok = false;
                        break;
                    }

                    if (got == 0)
                        break;

                    // The bytes are counted before they are written, so nothing beyond a cap
                    // reaches the disk. With a cap of 50000, a first block of 32768 is written,
                    // and a full second one makes 65536 and stops the copy.
                    entryBytes += got;
                    bytesWritten += got;

                    // The caps count what is actually written: sizes in the archive may lie.
                    if (entryBytes > limits.maxBytesPerSample || bytesWritten > limits.maxBytesTotal
                        || ! out.write (buffer.get(), static_cast<size_t> (got)))
                    {
                        ok = false;
                        break;
                    }
                }

                // A damaged entry ends early without an error from the stream (JUCE's inflater
                // reports a data error as the end): what came out must be the size the archive
                // gave, or the sample is cut short.
                const auto* entry = zip.getEntry (index);
                ok = ok && entry != nullptr && entryBytes == entry->uncompressedSize;

                // The last bytes may still sit in the stream's buffer; the status is meaningful
                // only once they have been pushed out.
                out.flush();
                ok = ok && out.getStatus().wasOk();
            }

            if (! ok)
                target.deleteFile();

            return ok;
        }
    };

    // Reads and checks the packed preset first, then extracts the samples it refers to, and writes
    // the preset file last. Entries of the archive that no sample slot names are ignored. A failed
    // extraction or a failed preset write undoes the samples already copied.
    juce::Result importPack (const juce::File& file, Entry& entry, const ImportLimits& limits)
    {
        const auto notAnExport = juce::Result::fail (file.getFileName() + " is not a Vantoria export.");

        if (! safe_input::isBoundedRegularFile (file, maxPackBytes))
            return notAnExport;

        juce::ZipFile zip (file);
        // Without such an entry the index is -1, for which getEntry returns null. Letter case
        // matters in the name.
        const int presetIndex = zip.getIndexOfFileName (packPresetName, false);
        const auto* presetEntry = zip.getEntry (presetIndex);

        if (presetEntry == nullptr || presetEntry->isSymbolicLink)
            return notAnExport;

        juce::String text;

        {
            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (presetIndex));

            if (in == nullptr)
                return notAnExport;

            juce::MemoryBlock data;

            // Reading stops one byte past the cap, which is enough to tell an oversized preset
            // from one exactly at the limit without unpacking it all.
            if (in->readIntoMemoryBlock (data, static_cast<ssize_t> (safe_input::maxXmlBytes + 1))
                > static_cast<size_t> (safe_input::maxXmlBytes))
                return notAnExport;

            text = safe_input::utf8Text (data.getData(), data.getSize());
        }

        auto tree = state::definedPresetParts (parse (text));

        if (! tree.isValid())
            return notAnExport;

        // The name chosen here serves both the preset file and the sample folder, and freeName has
        // checked both places.
        const auto name = freeName (tree.hasProperty ("name") ? tree.getProperty ("name").toString()
                                                              : file.getFileNameWithoutExtension());
        Extraction extraction { zip, safe_input::childOf (userFolder().getChildFile ("Samples"), name), limits };

        if (extraction.folder == juce::File())
            return juce::Result::fail ("Could not save the preset to " + userFolder().getFullPathName());

        for (const auto& ref : kSampleRefs)
        {
            auto node = tree.getChildWithName (ref.node);
            // A node the preset lacks yields an empty string, so the slot is skipped before
            // anything is set on it.
            const auto stored = node.getProperty (ref.attribute).toString();

            if (stored.isEmpty())
                continue;

            // The slot is emptied up front, so each skip below leaves it empty. A path that does
            // not start with "samples/" is thus dropped and never reaches the saved preset.
            node.setProperty (ref.attribute, juce::String(), nullptr);

            if (! stored.startsWith (packSamplesFolder))
                continue;

            const int index = zip.getIndexOfFileName (stored, false);
            const auto* sampleEntry = zip.getEntry (index);

            // A missing entry, a link, or a name that cleans to nothing: the slot stays empty.
            if (sampleEntry == nullptr || sampleEntry->isSymbolicLink)
                continue;

            // Two slots may name the same entry; the second reuses the extracted file instead of
            // copying it again.
            if (const auto done = extraction.targetOfEntry.find (stored); done != extraction.targetOfEntry.end())
            {
                node.setProperty (ref.attribute, done->second, nullptr);
                continue;
            }

            // Only the part after the last slash is used: "samples/../../x.wav" becomes "x.wav",
            // which lands in this preset's own folder.
            const auto leaf = legalName (stored.fromLastOccurrenceOf ("/", false, false));

            if (leaf.isEmpty())
                continue;

            const auto fileName = unusedName (leaf, extraction.usedNames);
            const auto target = safe_input::childOf (extraction.folder, fileName);

            // One sample that cannot be copied fails the whole import, so no preset is saved with
            // part of its sound missing.
            if (! extraction.copyEntry (index, target))
            {
                extraction.removeWritten();
                return juce::Result::fail ("Could not extract " + stored);
            }

            // Recorded only now, since copyEntry has already removed its own file when it fails.
            extraction.usedNames.insert (fileName);
            extraction.targetOfEntry[stored] = target.getFullPathName();
            node.setProperty (ref.attribute, target.getFullPathName(), nullptr);
        }

        tree.setProperty ("name", name, nullptr);

        // Written last, so the preset shows up in the user's list only when its samples are in
        // place.
        if (! writeFile (tree, userFileFor (name)))
        {
            extraction.removeWritten();
            return juce::Result::fail ("Could not save the preset to " + userFolder().getFullPathName());
        }

        entry = { name, userFileFor (name), -1 };
        return juce::Result::ok();
    }
}

juce::Result importFile (const juce::File& file, Entry& entry, const ImportLimits& limits)
{
    return isPlainPresetFile (file) ? importPlainPreset (file, entry) : importPack (file, entry, limits);
}

juce::Result writePack (const juce::ValueTree& preset, const juce::File& target)
{
    constexpr int compressionLevel = 6;
    const auto cannotWrite = juce::Result::fail ("Could not write " + target.getFullPathName());

    // The paths are rewritten in a copy; the caller's tree keeps pointing at the files on disk.
    auto copy = preset.createCopy();
    juce::ZipFile::Builder builder;
    juce::StringArray missing;

    for (const auto& ref : kSampleRefs)
    {
        auto node = copy.getChildWithName (ref.node);
        const auto stored = node.getProperty (ref.attribute).toString();

        if (stored.isEmpty())
            continue;

        const auto file = resolveSamplePath (stored);

        if (file == juce::File())
        {
            // The loop goes on after a missing file, so the message can list them all at once.
            missing.add (stored);
            continue;
        }

        // The stream is opened here, so a link is read through to the audio it points at (JUCE's
        // addFile would store the link's text instead).
        auto in = std::make_unique<juce::FileInputStream> (file);

        if (! in->openedOk())
            return cannotWrite;

        const auto entryName = juce::String (packSamplesFolder) + ref.prefix + file.getFileName();
        // The builder takes ownership of the stream, hence release(). It reads the stream only in
        // writeToStream, so the sample stays open until then.
        builder.addEntry (in.release(), compressionLevel, entryName, file.getLastModificationTime());
        // The attribute now holds the exact entry name, such as "samples/Kick A - boom.wav", which
        // importPack looks up unchanged. The prefix differs per slot, so equal file names from
        // different folders do not collide.
        node.setProperty (ref.attribute, entryName, nullptr);
    }

    if (! missing.isEmpty())
        return juce::Result::fail ("These sample files could not be found:\n" + missing.joinIntoString ("\n"));

    if (! copy.isValid())
        return juce::Result::fail ("Could not write the preset.");

    // The preset is turned into text after the loop, when its sample attributes already name pack
    // entries.
    const auto text = toFileText (copy);
    auto presetStream = std::make_unique<juce::MemoryInputStream> (text.toRawUTF8(), text.getNumBytesAsUTF8(), true);
    builder.addEntry (presetStream.release(), compressionLevel, packPresetName, juce::Time::getCurrentTime());

    const juce::TemporaryFile temporary (target);
    bool ok = false;

    {
        // The block closes the temporary file before it replaces the target. On failure the
        // TemporaryFile object deletes it when it goes out of scope.
        juce::FileOutputStream out (temporary.getFile(), copyBufferBytes);

        if (out.openedOk())
        {
            CheckedOutputStream checked (out);
            ok = builder.writeToStream (checked, nullptr);
            checked.flush();
            // The builder's own result is not enough, so the wrapper is asked too, after the
            // flush.
            ok = ok && ! checked.hasFailed();
        }
    }

    if (! ok || ! temporary.overwriteTargetFileWithTemporary())
        return cannotWrite;

    return juce::Result::ok();
}

} // namespace bv::presets
